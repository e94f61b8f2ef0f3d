#!/usr/bin/env bash
# dizirar8-idle on a private Xvfb and a private session bus: from the timeout to the
# show's first picture over a number of runs (bench_first_frame starts a wrapper that
# moves the pointer, which starts the X server's idle time again, and then becomes the
# watcher with a 2 s timeout: its time less the 2 s), median and maximum; then the
# watcher alone with a timeout longer than the run, waiting for the session's idle: its
# CPU time over that many idle seconds (from /proc/PID/schedstat, in nanoseconds, after
# its first second of start-up and with it) and its resident memory (VmRSS, VmHWM).
#
# usage: idle.sh [-b WATCHER] [-p PROBE] [-n RUNS] [-t SECONDS] [-s WIDTHxHEIGHT]
#   defaults: build/src/dizirar8-idle (beside the show it runs), build/bench/bench_first_frame,
#   10 runs, 600 s (10 idle minutes), 1920x1080
set -euo pipefail
source "$(dirname "$0")/common.sh"

watcher="$REPO_ROOT/build/src/dizirar8-idle"
probe="$REPO_ROOT/build/bench/bench_first_frame"
runs=10
seconds=600
size="1920x1080"
while getopts "b:p:n:t:s:h" opt; do
    case "$opt" in
        b) watcher="$OPTARG" ;;
        p) probe="$OPTARG" ;;
        n) runs="$OPTARG" ;;
        t) seconds="$OPTARG" ;;
        s) size="$OPTARG" ;;
        *) usage ;;
    esac
done
need_program "$watcher"
[ -x "$probe" ] || die "no probe at $probe (build it, or pass -p)"
need_size "$size"
need_tools Xvfb xdotool dbus-daemon

start_xvfb "$size"
dbus-daemon --session --nofork --address="unix:path=$WORK/bus" --print-address=1 >"$WORK/bus.address" 2>/dev/null &
OTHER_PIDS+=($!)
for _ in $(seq 100); do grep -q unix: "$WORK/bus.address" 2>/dev/null && break; sleep 0.05; done
export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/bus"

# The timeout to the picture: the probe times from the wrapper's start.
timeout_ms=2000
cat >"$WORK/idle-then-watch" <<WRAP
#!/bin/sh
xdotool mousemove_relative -- 1 1
exec "$watcher" --timeout $((timeout_ms / 1000))s
WRAP
chmod +x "$WORK/idle-then-watch"
"$probe" -n "$runs" "$WORK/idle-then-watch" 2>"$WORK/probe.err" >/dev/null || die "$(cat "$WORK/probe.err")"
mapfile -t starts < <(sed -n 's/^run [0-9]*: first frame after \([0-9.]*\) ms$/\1/p' "$WORK/probe.err")
late=()
for ms in "${starts[@]}"; do late+=("$(awk -v ms="$ms" -v t="$timeout_ms" 'BEGIN { printf "%d", (ms - t) * 1000 }')"); done
summarise 0 "${late[@]}"
# What the wrapper's xdotool takes before the idle time starts again, for comparison.
xdotool_start=$(now_ns)
xdotool mousemove_relative -- 1 1
xdotool_us=$((($(now_ns) - xdotool_start) / 1000))
printf 'timeout to first picture: %d runs at %s: median %.1f ms, max %.1f ms (xdotool itself: %.1f ms)\n' \
    "$COUNT" "$size" "$(awk -v u="$MEDIAN" 'BEGIN { print u / 1000 }')" "$(awk -v u="$MAX" 'BEGIN { print u / 1000 }')" \
    "$(awk -v u="$xdotool_us" 'BEGIN { print u / 1000 }')"

# Idle: the watcher waits for a timeout it never reaches.
"$watcher" --timeout "$((seconds + 3600))s" 2>"$WORK/watcher.err" &
SHOW_PID=$!
sleep 1
kill -0 "$SHOW_PID" 2>/dev/null || die "the watcher ended: $(cat "$WORK/watcher.err")"
cpu_ns() { awk '{ print $1 }' "/proc/$1/schedstat"; }
after_start=$(cpu_ns "$SHOW_PID")
sleep "$seconds"
total=$(cpu_ns "$SHOW_PID")
rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$SHOW_PID/status")
hwm=$(peak_rss_kb "$SHOW_PID")
printf 'idle watcher: %d s: CPU %.3f ms after start-up (%.3f ms with it), RSS %d kB, peak %d kB\n' "$seconds" \
    "$(awk -v n="$((total - after_start))" 'BEGIN { print n / 1e6 }')" "$(awk -v n="$total" 'BEGIN { print n / 1e6 }')" \
    "$rss" "$hwm"
