#!/usr/bin/env bash
# CPU use of the real dizirar8 and of the X server that shows it, as percentages of
# one core over a run of the show in a private Xvfb (the scheduler's nanoseconds, not
# clock ticks, which are too coarse for a few tenths of a percent), and the show's
# peak resident memory; with -c, side by side over the same seconds, a lean hack of
# the leading screen-saver framework (deco -root) on a second Xvfb of the same size,
# and on a third bench_push_floor: the show's waits and a small push before each,
# nothing drawn, the least a program showing the show this way costs on this machine;
# then the show's sum with its server against each of theirs.
#
# usage: cpu_use.sh [-b BINARY] [-s WIDTHxHEIGHT] [-t SECONDS] [-c]
#   defaults: build/src/dizirar8, 1920x1080, 30 s; -c needs Debian's xscreensaver-data
set -euo pipefail
source "$(dirname "$0")/common.sh"

binary="$DEFAULT_BINARY"
size="1920x1080"
seconds=30
compare=""
deco=/usr/libexec/xscreensaver/deco
while getopts "b:s:t:ch" opt; do
    case "$opt" in
        b) binary="$OPTARG" ;;
        s) size="$OPTARG" ;;
        t) seconds="$OPTARG" ;;
        c) compare=1 ;;
        *) usage ;;
    esac
done
need_program "$binary"
need_size "$size"
need_tools Xvfb xdotool xwininfo
floor="$REPO_ROOT/build/bench/bench_push_floor"
[ -z "$compare" ] || [ -x "$deco" ] || die "no $deco (Debian package xscreensaver-data)"
[ -z "$compare" ] || [ -x "$floor" ] || die "no $floor (build the benchmarks)"

start_xvfb "$size"
if [ -n "$compare" ]; then
    start_another_xvfb "$size" other
    other_server=$SERVER_PID
    DISPLAY=$SERVER_DISPLAY "$deco" -root >"$WORK/deco.out" 2>"$WORK/deco.err" &
    deco_pid=$!
    OTHER_PIDS+=("$deco_pid")
    start_another_xvfb "$size" floor
    floor_server=$SERVER_PID
    DISPLAY=$SERVER_DISPLAY "$floor" >"$WORK/floor.out" 2>"$WORK/floor.err" &
    floor_pid=$!
    OTHER_PIDS+=("$floor_pid")
fi
"$binary" >"$WORK/show.out" 2>"$WORK/show.err" &
SHOW_PID=$!
wait_for_window

# Measure from the window's appearance, so that start-up is not averaged in.
tick=1000000000
show_start=$(cpu_ns "$SHOW_PID") show_runs=$(cpu_runs "$SHOW_PID")
xvfb_start=$(cpu_ns "$XVFB_PID") xvfb_runs=$(cpu_runs "$XVFB_PID")
if [ -n "$compare" ]; then
    deco_start=$(cpu_ns "$deco_pid") deco_runs=$(cpu_runs "$deco_pid")
    other_start=$(cpu_ns "$other_server") other_runs=$(cpu_runs "$other_server")
    floor_start=$(cpu_ns "$floor_pid") floor_runs=$(cpu_runs "$floor_pid")
    floor_server_start=$(cpu_ns "$floor_server") floor_server_runs=$(cpu_runs "$floor_server")
fi
wall_start=$(now_ns)
sleep "$seconds"
kill -0 "$SHOW_PID" 2>/dev/null || die "dizirar8 ended during the run: $(cat "$WORK/show.err")"
show_end=$(cpu_ns "$SHOW_PID") show_runs=$(($(cpu_runs "$SHOW_PID") - show_runs))
xvfb_end=$(cpu_ns "$XVFB_PID") xvfb_runs=$(($(cpu_runs "$XVFB_PID") - xvfb_runs))
if [ -n "$compare" ]; then
    kill -0 "$deco_pid" 2>/dev/null || die "deco ended during the run: $(cat "$WORK/deco.err")"
    deco_end=$(cpu_ns "$deco_pid") deco_runs=$(($(cpu_runs "$deco_pid") - deco_runs))
    other_end=$(cpu_ns "$other_server") other_runs=$(($(cpu_runs "$other_server") - other_runs))
    deco_rss=$(peak_rss_kb "$deco_pid")
    kill -0 "$floor_pid" 2>/dev/null || die "bench_push_floor ended during the run: $(cat "$WORK/floor.err")"
    floor_end=$(cpu_ns "$floor_pid") floor_runs=$(($(cpu_runs "$floor_pid") - floor_runs))
    floor_server_end=$(cpu_ns "$floor_server") floor_server_runs=$(($(cpu_runs "$floor_server") - floor_server_runs))
    floor_rss=$(peak_rss_kb "$floor_pid")
fi
wall_end=$(now_ns)
show_rss=$(peak_rss_kb "$SHOW_PID")

xdotool key a
status=0
wait "$SHOW_PID" || status=$?
SHOW_PID=""
[ "$status" -eq 0 ] || die "dizirar8 ended with status $status after the key"

report() { # NAME CPU0 CPU1 SERVER0 SERVER1 RSS_KB RUNS SERVER_RUNS
    awk -v tick="$tick" -v s0="$2" -v s1="$3" -v x0="$4" -v x1="$5" -v rss="$6" -v name="$1" \
        -v runs="$7" -v xruns="$8" \
        -v w0="$wall_start" -v w1="$wall_end" -v size="$size" 'BEGIN {
        wall = (w1 - w0) / 1e9
        show = (s1 - s0) / tick
        xvfb = (x1 - x0) / tick
        printf "cpu_use: %s over %.1f s wall: %s %.4f s CPU = %.3f%% of one core (%.1f wakes/s, %.1f us each), its Xvfb %.4f s CPU = %.3f%% of one core (%.1f wakes/s, %.1f us each), peak RSS %.1f MB\n",
            size, wall, name, show, 100 * show / wall, runs / wall, (runs > 0 ? 1e6 * show / runs : 0),
            xvfb, 100 * xvfb / wall, xruns / wall, (xruns > 0 ? 1e6 * xvfb / xruns : 0), rss / 1024
    }'
}
# The sums of a program and its server, and the show's against each of the others'.
ratio() { # NAME P0 P1 X0 X1 (of the other)
    awk -v name="$1" -v p0="$2" -v p1="$3" -v x0="$4" -v x1="$5" \
        -v s0="$show_start" -v s1="$show_end" -v v0="$xvfb_start" -v v1="$xvfb_end" 'BEGIN {
        show = s1 - s0 + v1 - v0
        other = p1 - p0 + x1 - x0
        printf "cpu_use: dizirar8 and its Xvfb against %s and its Xvfb: %.3f\n", name, (other > 0 ? show / other : 0)
    }'
}
report dizirar8 "$show_start" "$show_end" "$xvfb_start" "$xvfb_end" "$show_rss" "$show_runs" "$xvfb_runs"
if [ -n "$compare" ]; then
    report "deco -root" "$deco_start" "$deco_end" "$other_start" "$other_end" "$deco_rss" "$deco_runs" "$other_runs"
    report "the floor (waits and pushes)" "$floor_start" "$floor_end" "$floor_server_start" "$floor_server_end" "$floor_rss" \
        "$floor_runs" "$floor_server_runs"
    ratio "deco -root" "$deco_start" "$deco_end" "$other_start" "$other_end"
    ratio "the floor" "$floor_start" "$floor_end" "$floor_server_start" "$floor_server_end"
fi
