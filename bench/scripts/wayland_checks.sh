#!/usr/bin/env bash
# Two checks of the show on a private headless sway (pixman renderer), each over a
# number of runs in a row. First, SIGTERM while sway is stopped (SIGSTOP), so that the
# show is still waiting for its first answer: the time from the signal to the end of
# the process, median and maximum, and how it ended; fails if any run takes longer than
# the limit or ends otherwise than by the signal or with status 0. Second, the
# two-output check of the end-to-end tests (TwoOutputsTest.EachOutputShowsOneOfThe-
# ShowsBuffersWhole: the show stopped SECONDS into its run, its picture buffers read
# from its memory and each output's capture found among them) repeated RUNS times;
# fails unless every run passes. As root, sway and the show run as the unprivileged
# user dizirar8-test, made when missing.
#
# usage: wayland_checks.sh [-b BINARY] [-e E2E_BINARY] [-n RUNS] [-t SECONDS] [-l LIMIT_MS]
#   defaults: build/src/dizirar8, build/tests/e2e/e2e_wayland_tests, 20 runs, 20 s, 50 ms
set -euo pipefail
source "$(dirname "$0")/common.sh"

binary="$DEFAULT_BINARY"
e2e="$REPO_ROOT/build/tests/e2e/e2e_wayland_tests"
runs=20
seconds=20
limit_ms=50
while getopts "b:e:n:t:l:h" opt; do
    case "$opt" in
        b) binary="$OPTARG" ;;
        e) e2e="$OPTARG" ;;
        n) runs="$OPTARG" ;;
        t) seconds="$OPTARG" ;;
        l) limit_ms="$OPTARG" ;;
        *) usage ;;
    esac
done
need_program "$binary"
[ -x "$e2e" ] || die "no end-to-end tests at $e2e (build them, or pass -e)"
need_tools sway swaymsg grim

# shellcheck source=bench/scripts/sway.sh
. "$(dirname "$0")/sway.sh"
cleanup_sway() {
    [ -n "$SHOW_PID" ] && kill -9 "$SHOW_PID" 2>/dev/null
    stop_sway
    cleanup
}
trap cleanup_sway EXIT

start_sway
kill -STOP "$SWAY_PID"
latencies=()
for run in $(seq "$runs"); do
    env -i PATH="$PATH" XDG_RUNTIME_DIR="$SWAY_DIR/runtime" WAYLAND_DISPLAY="$WAYLAND_NAME" "${as_user[@]}" \
        "$binary" >/dev/null 2>"$SWAY_DIR/show.err" &
    SHOW_PID=$!
    # 100 to 999 ms: the connection made, the first answer awaited.
    delay_ms=$((100 + RANDOM % 900))
    sleep "$(printf '0.%03d' "$delay_ms")"
    kill -0 "$SHOW_PID" 2>/dev/null || die "run $run: dizirar8 ended before the signal: $(cat "$SWAY_DIR/show.err")"
    start=$(now_ns)
    kill -TERM "$SHOW_PID"
    status=0
    wait "$SHOW_PID" || status=$?
    end=$(now_ns)
    SHOW_PID=""
    # 143: killed by SIGTERM, as a request to end is answered.
    [ "$status" -eq 0 ] || [ "$status" -eq 143 ] ||
        die "run $run: dizirar8 ended with status $status: $(cat "$SWAY_DIR/show.err")"
    [ ! -s "$SWAY_DIR/show.err" ] || die "run $run: dizirar8 said: $(cat "$SWAY_DIR/show.err")"
    latencies+=($(((end - start) / 1000000)))
    echo "run $run: SIGTERM at ${delay_ms} ms with sway stopped, ended after ${latencies[-1]} ms, status $status" >&2
done
kill -CONT "$SWAY_PID"

summarise "$limit_ms" "${latencies[@]}"
echo "SIGTERM with the compositor stopped: median ${MEDIAN} ms, max ${MAX} ms over $runs runs (limit ${limit_ms} ms)"
((OVER == 0)) || die "a run took ${MAX} ms, more than ${limit_ms} ms"

passed=0
for run in $(seq "$runs"); do
    if E2E_WAYLAND_MOMENT_S="$seconds" "$e2e" --gtest_filter='TwoOutputsTest.EachOutputShowsOneOfTheShowsBuffersWhole' \
        >"$SWAY_DIR/check.log" 2>&1; then
        passed=$((passed + 1))
        echo "check $run: passed; $(grep -m1 'whole-layout' "$SWAY_DIR/check.log" || true)" >&2
    else
        echo "check $run: FAILED" >&2
        grep -E 'Failure|differs|mostly' "$SWAY_DIR/check.log" >&2 || true
    fi
done
echo "two-output check at ${seconds} s: ${passed} of ${runs} runs in a row passed"
((passed == runs)) || exit 1
