#!/usr/bin/env bash
# The show's peak resident memory (VmHWM) on X11 at each size, each run in a private
# Xvfb, read a few seconds into the show; the median of the runs, and where the last
# run's memory is at that moment, mapping by mapping (the largest first). With -b, the
# same for another binary, run after each run of the first, for a comparison side by side.
#
# usage: peak_memory.sh [-b OTHER_BINARY] [-s "SIZE..."] [-n RUNS] [-t SECONDS] [-m MAPPINGS]
#   defaults: build/src/dizirar8, "1920x1080 3840x2160 7680x4320", 3 runs, 4 s, 12 mappings
set -euo pipefail
source "$(dirname "$0")/common.sh"

binary="$DEFAULT_BINARY"
other=""
sizes="1920x1080 3840x2160 7680x4320"
runs=3
seconds=4
mappings=12
while getopts "b:s:n:t:m:h" opt; do
    case "$opt" in
        b) other="$OPTARG" ;;
        s) sizes="$OPTARG" ;;
        n) runs="$OPTARG" ;;
        t) seconds="$OPTARG" ;;
        m) mappings="$OPTARG" ;;
        *) usage ;;
    esac
done
need_program "$binary"
[ -z "$other" ] || need_program "$other"
need_tools Xvfb xdotool xwininfo

# run BINARY SIZE SMAPS: one show; sets PEAK (kB) and leaves its mappings in SMAPS.
run() {
    start_xvfb "$2"
    "$1" >"$WORK/show.out" 2>"$WORK/show.err" &
    SHOW_PID=$!
    wait_for_window
    sleep "$seconds"
    kill -0 "$SHOW_PID" 2>/dev/null || die "$1 ended during the run: $(cat "$WORK/show.err")"
    PEAK=$(peak_rss_kb "$SHOW_PID")
    cp "/proc/$SHOW_PID/smaps" "$3"
    kill -TERM "$SHOW_PID"
    wait "$SHOW_PID" 2>/dev/null || true
    SHOW_PID=""
    cleanup
}

# breakdown SMAPS: Rss by mapping, summed over a file's mappings, the largest first.
breakdown() {
    awk '
        /^[0-9a-f]+-[0-9a-f]+ / { name = (NF >= 6) ? $6 : "[anon]"; sub(/.*\//, "", name); next }
        /^Rss:/ { rss[name] += $2 }
        END { for (n in rss) if (rss[n] > 0) printf "%d %s\n", rss[n], n }' "$1" |
        sort -rn | head -n "$mappings" | awk '{ printf "%s %d kB; ", $2, $1 }'
    echo
}

LAST_SMAPS="$(mktemp /tmp/dizirar8-smaps-XXXXXX)"
OTHER_SMAPS="$(mktemp /tmp/dizirar8-smaps-XXXXXX)"
trap 'cleanup; rm -f "$LAST_SMAPS" "$OTHER_SMAPS"' EXIT
for size in $sizes; do
    need_size "$size"
    peaks=()
    other_peaks=()
    for _ in $(seq "$runs"); do
        run "$binary" "$size" "$LAST_SMAPS"
        peaks+=("$PEAK")
        if [ -n "$other" ]; then
            run "$other" "$size" "$OTHER_SMAPS"
            other_peaks+=("$PEAK")
        fi
    done
    summarise 0 "${peaks[@]}"
    printf "peak_memory: %s dizirar8 median %.2f MB of %d runs (%s kB)\n" "$size" "$(echo "$MEDIAN / 1024" | bc -l)" \
        "$COUNT" "${peaks[*]}"
    printf "  by mapping: "
    breakdown "$LAST_SMAPS"
    if [ -n "$other" ]; then
        summarise 0 "${other_peaks[@]}"
        printf "peak_memory: %s %s median %.2f MB of %d runs (%s kB)\n" "$size" "$other" \
            "$(echo "$MEDIAN / 1024" | bc -l)" "$COUNT" "${other_peaks[*]}"
        printf "  by mapping: "
        breakdown "$OTHER_SMAPS"
    fi
done
