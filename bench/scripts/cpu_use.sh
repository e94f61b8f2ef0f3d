#!/usr/bin/env bash
# CPU use of the real dizirar8 and of the X server that shows it, as percentages of
# one core over a run of the show in a private Xvfb.
#
# usage: cpu_use.sh [-b BINARY] [-s WIDTHxHEIGHT] [-t SECONDS]
#   defaults: build/src/dizirar8, 1920x1080, 30 s
set -euo pipefail
source "$(dirname "$0")/common.sh"

binary="$DEFAULT_BINARY"
size="1920x1080"
seconds=30
while getopts "b:s:t:h" opt; do
    case "$opt" in
        b) binary="$OPTARG" ;;
        s) size="$OPTARG" ;;
        t) seconds="$OPTARG" ;;
        *) sed -n '2,7s/^# \{0,1\}//p' "$0"; exit 2 ;;
    esac
done
[ -x "$binary" ] || die "no program at $binary (build it, or pass -b)"
[[ "$size" =~ ^[0-9]+x[0-9]+$ ]] || die "size must be WIDTHxHEIGHT, not $size"
need_tools Xvfb xdotool xwininfo

start_xvfb "$size"
"$binary" >"$WORK/show.out" 2>"$WORK/show.err" &
SHOW_PID=$!
wait_for_window

# Measure from the window's appearance, so that start-up is not averaged in.
tick=$(getconf CLK_TCK)
show_start=$(cpu_ticks "$SHOW_PID")
xvfb_start=$(cpu_ticks "$XVFB_PID")
wall_start=$(now_ns)
sleep "$seconds"
kill -0 "$SHOW_PID" 2>/dev/null || die "dizirar8 ended during the run: $(cat "$WORK/show.err")"
show_end=$(cpu_ticks "$SHOW_PID")
xvfb_end=$(cpu_ticks "$XVFB_PID")
wall_end=$(now_ns)

xdotool key a
status=0
wait "$SHOW_PID" || status=$?
SHOW_PID=""
[ "$status" -eq 0 ] || die "dizirar8 ended with status $status after the key"

awk -v tick="$tick" -v s0="$show_start" -v s1="$show_end" -v x0="$xvfb_start" -v x1="$xvfb_end" \
    -v w0="$wall_start" -v w1="$wall_end" -v size="$size" 'BEGIN {
    wall = (w1 - w0) / 1e9
    show = (s1 - s0) / tick
    xvfb = (x1 - x0) / tick
    printf "cpu_use: %s over %.1f s wall: dizirar8 %.2f s CPU = %.1f%% of one core, Xvfb %.2f s CPU = %.1f%% of one core\n",
        size, wall, show, 100 * show / wall, xvfb, 100 * xvfb / wall
}'
