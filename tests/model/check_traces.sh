#!/bin/sh
# Renders traces of the show for a few seeds and checks each against the
# independent model; also makes sure the model rejects a damaged trace.
# Usage: check_traces.sh PATH/TO/dizirar8-render
set -u

render=${1:?usage: check_traces.sh PATH/TO/dizirar8-render}
here=$(cd "$(dirname "$0")" && pwd)
model="$here/trace_model.py"
work=$(mktemp -d "${TMPDIR:-/tmp}/dizirar8-model.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT INT TERM
status=0

python3 "$model" --self-test || status=1

for run in 1:1 2:1 3:1 7:3; do
    seed=${run%%:*}
    passes=${run##*:}
    trace="$work/seed$seed.trace"
    if ! "$render" --seed "$seed" --passes "$passes" --trace "$trace"; then
        echo "check_traces: dizirar8-render failed for seed $seed" >&2
        status=1
        continue
    fi
    printf 'seed %s, %s pass(es): ' "$seed" "$passes"
    if ! python3 "$model" "$trace"; then
        status=1
        continue
    fi
    # The summary's pass count must match what was asked for.
    python3 "$model" "$trace" | grep -q " $passes passes)" || {
        echo "check_traces: seed $seed: the model counted the wrong number of passes" >&2
        status=1
    }
done

# A model that accepts anything proves nothing: damage the seed-1 trace in a few
# ways and expect each to be refused.
good="$work/seed1.trace"
if [ -f "$good" ]; then
    lines=$(wc -l <"$good")
    # One coordinate off in its last digit (the first stem of the first vine).
    awk '!done && /^line / { $2 = $2 "1"; done = 1 } { print }' "$good" >"$work/bad-number"
    # One outline colour changed (the first petal's, which is not olive, becomes olive).
    awk '!done && /^circle / && $5 != "808000" { $5 = "808000"; done = 1 } { print }' "$good" >"$work/bad-colour"
    # A missing wait.
    awk '!done && $0 == "timeout" { done = 1; next } { print }' "$good" >"$work/bad-wait"
    # Cut off in the middle of the pass.
    head -n $((lines / 2)) "$good" >"$work/bad-cut"
    # An extra line after the closing pumps.
    { cat "$good"; echo pump; } >"$work/bad-tail"
    for bad in bad-number bad-colour bad-wait bad-cut bad-tail; do
        if python3 "$model" "$work/$bad" >/dev/null; then
            echo "check_traces: the model accepted a damaged trace ($bad)" >&2
            status=1
        fi
    done
fi

exit $status
