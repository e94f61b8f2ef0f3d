#!/usr/bin/env bash
# The show on Wayland beside the same show on X11, in one run: dizirar8 in a private
# headless sway (pixman renderer, as on a machine without a GPU) and dizirar8 in a
# private Xvfb, both at the same size and started together. Prints the CPU of each show
# and of its server as percentages of one core, each show's peak resident memory
# (VmHWM), and then the time from start to first frame on Wayland over a number of
# starts (bench_wayland_first_frame); the servers' peak memory beside it, since each
# holds pictures of its client's too. sway refuses root: as root, it and the Wayland
# show run as the unprivileged user dizirar8-test, made when missing.
#
# usage: wayland_vs_x11.sh [-b BINARY] [-p PROBE] [-s WIDTHxHEIGHT] [-t SECONDS] [-n RUNS]
#   defaults: build/src/dizirar8, build/bench/bench_wayland_first_frame, 1920x1080, 60 s, 20
set -euo pipefail
source "$(dirname "$0")/common.sh"

binary="$DEFAULT_BINARY"
probe="$REPO_ROOT/build/bench/bench_wayland_first_frame"
size="1920x1080"
seconds=60
runs=20
while getopts "b:p:s:t:n:h" opt; do
    case "$opt" in
        b) binary="$OPTARG" ;;
        p) probe="$OPTARG" ;;
        s) size="$OPTARG" ;;
        t) seconds="$OPTARG" ;;
        n) runs="$OPTARG" ;;
        *) usage ;;
    esac
done
need_program "$binary"
[ -x "$probe" ] || die "no probe at $probe (build it, or pass -p)"
need_size "$size"
need_tools Xvfb xdotool xwininfo sway swaymsg wtype grim

# shellcheck source=bench/scripts/sway.sh
. "$(dirname "$0")/sway.sh"
WAYLAND_SHOW_PID=""
cleanup_both() {
    [ -n "$WAYLAND_SHOW_PID" ] && kill -9 "$WAYLAND_SHOW_PID" 2>/dev/null
    stop_sway
    cleanup
}
trap cleanup_both EXIT

# on_wayland COMMAND...: as a client of this run's sway, without the X display.
on_wayland() {
    env -u DISPLAY XDG_RUNTIME_DIR="$SWAY_DIR/runtime" WAYLAND_DISPLAY="$WAYLAND_NAME" "$@"
}

# What the bare output shows, to tell when the show's layer (which sway's tree does not
# list) covers it.
output_print() {
    on_wayland "${as_user[@]}" grim -t ppm - | md5sum
}

wait_for_view() {
    local deadline=$((SECONDS + 15))
    while ((SECONDS < deadline)); do
        [ "$(output_print)" != "$BARE_OUTPUT" ] && return 0
        kill -0 "$WAYLAND_SHOW_PID" 2>/dev/null || die "dizirar8 on Wayland ended before its surface appeared"
        sleep 0.02
    done
    die "no surface of dizirar8 on sway within 15 s"
}

start_xvfb "$size"
start_sway "output HEADLESS-1 resolution $size position 0 0"
BARE_OUTPUT=$(output_print)

"$binary" >"$WORK/show.out" 2>"$WORK/show.err" &
SHOW_PID=$!
# Not through on_wayland: a function in the background is a shell of its own, and the
# process measured must be the show.
env -u DISPLAY XDG_RUNTIME_DIR="$SWAY_DIR/runtime" WAYLAND_DISPLAY="$WAYLAND_NAME" "${as_user[@]}" "$binary" \
    >"$SWAY_DIR/show.out" 2>"$SWAY_DIR/show.err" &
WAYLAND_SHOW_PID=$!
wait_for_window
wait_for_view

# Measured from both windows' appearance, so that start-up is not averaged in.
tick=$(getconf CLK_TCK)
x_show_0=$(cpu_ticks "$SHOW_PID")
xvfb_0=$(cpu_ticks "$XVFB_PID")
wl_show_0=$(cpu_ticks "$WAYLAND_SHOW_PID")
sway_0=$(cpu_ticks "$SWAY_PID")
wall_0=$(now_ns)
sleep "$seconds"
kill -0 "$SHOW_PID" 2>/dev/null || die "dizirar8 on X11 ended during the run: $(cat "$WORK/show.err")"
kill -0 "$WAYLAND_SHOW_PID" 2>/dev/null || die "dizirar8 on Wayland ended during the run: $(cat "$SWAY_DIR/show.err")"
x_show_1=$(cpu_ticks "$SHOW_PID")
xvfb_1=$(cpu_ticks "$XVFB_PID")
wl_show_1=$(cpu_ticks "$WAYLAND_SHOW_PID")
sway_1=$(cpu_ticks "$SWAY_PID")
wall_1=$(now_ns)
x_peak=$(peak_rss_kb "$SHOW_PID")
wl_peak=$(peak_rss_kb "$WAYLAND_SHOW_PID")
xvfb_peak=$(peak_rss_kb "$XVFB_PID")
sway_peak=$(peak_rss_kb "$SWAY_PID")

# Both still answer to a key after the run.
xdotool key a
status=0
wait "$SHOW_PID" || status=$?
SHOW_PID=""
[ "$status" -eq 0 ] || die "dizirar8 on X11 ended with status $status after the key"
on_wayland wtype -s 700 a
status=0
wait "$WAYLAND_SHOW_PID" || status=$?
WAYLAND_SHOW_PID=""
[ "$status" -eq 0 ] || die "dizirar8 on Wayland ended with status $status after the key"

awk -v tick="$tick" -v w0="$wall_0" -v w1="$wall_1" -v size="$size" \
    -v ws0="$wl_show_0" -v ws1="$wl_show_1" -v sw0="$sway_0" -v sw1="$sway_1" \
    -v xs0="$x_show_0" -v xs1="$x_show_1" -v xv0="$xvfb_0" -v xv1="$xvfb_1" \
    -v wlpeak="$wl_peak" -v xpeak="$x_peak" -v swaypeak="$sway_peak" -v xvfbpeak="$xvfb_peak" 'BEGIN {
    wall = (w1 - w0) / 1e9
    printf "wayland_vs_x11: %s over %.1f s wall, side by side\n", size, wall
    printf "  Wayland: dizirar8 %.2f s CPU = %.2f%% of one core, sway %.2f s CPU = %.2f%%\n",
        (ws1 - ws0) / tick, 100 * (ws1 - ws0) / tick / wall, (sw1 - sw0) / tick, 100 * (sw1 - sw0) / tick / wall
    printf "  X11:     dizirar8 %.2f s CPU = %.2f%% of one core, Xvfb %.2f s CPU = %.2f%%\n",
        (xs1 - xs0) / tick, 100 * (xs1 - xs0) / tick / wall, (xv1 - xv0) / tick, 100 * (xv1 - xv0) / tick / wall
    printf "  peak RSS (VmHWM): Wayland %.1f MB, X11 %.1f MB (Wayland %+.1f%%)\n",
        wlpeak / 1024, xpeak / 1024, 100 * (wlpeak - xpeak) / xpeak
    printf "  servers'"'"' peak RSS: sway %.1f MB, Xvfb %.1f MB\n", swaypeak / 1024, xvfbpeak / 1024
}'

on_wayland "$probe" -n "$runs" -- "${as_user[@]}" "$binary" 2>"$SWAY_DIR/probe.err" ||
    die "$(cat "$SWAY_DIR/probe.err")"
