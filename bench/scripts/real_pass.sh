#!/usr/bin/env bash
# One whole pass of the real show in a private Xvfb at each size: the pass's wall time
# against the 54.025 s its waits take, its CPU time and the X server's over the pass,
# peak resident memory, and how late the waits return (bench_real_pass prints it all).
# Last, the same short waits with nothing else, for how late this machine wakes anyone.
# With -w, the pass runs on a private headless sway (pixman renderer, one output of each
# size) in place of Xvfb, the server's CPU then sway's; as root, sway and the pass run
# as the unprivileged user dizirar8-test, made when missing.
#
# usage: real_pass.sh [-b BENCH_BINARY] [-s WIDTHxHEIGHT]... [-w]
#   defaults: build/bench/bench_real_pass, 1920x1080 and 3840x2160
set -euo pipefail
source "$(dirname "$0")/common.sh"

binary="$REPO_ROOT/build/bench/bench_real_pass"
sizes=()
wayland=0
while getopts "b:s:wh" opt; do
    case "$opt" in
        b) binary="$OPTARG" ;;
        s) sizes+=("$OPTARG") ;;
        w) wayland=1 ;;
        *) usage ;;
    esac
done
((${#sizes[@]})) || sizes=(1920x1080 3840x2160)
need_program "$binary"
if [ "$wayland" -eq 1 ]; then
    need_tools sway swaymsg
    # shellcheck source=bench/scripts/sway.sh
    . "$(dirname "$0")/sway.sh"
    trap 'stop_sway; cleanup' EXIT
else
    need_tools Xvfb
fi

for size in "${sizes[@]}"; do
    need_size "$size"
    status=0
    if [ "$wayland" -eq 1 ]; then
        start_sway "output HEADLESS-1 resolution $size position 0 0"
        result="$(env -u DISPLAY XDG_RUNTIME_DIR="$SWAY_DIR/runtime" WAYLAND_DISPLAY="$WAYLAND_NAME" \
            "${as_user[@]}" "$binary" --wayland --server-pid "$SWAY_PID" 2>"$SWAY_DIR/bench.err")" ||
            status=$?
        [ "$status" -eq 0 ] || die "$size: bench_real_pass failed ($status): $(cat "$SWAY_DIR/bench.err")"
        echo "real_pass: $size on sway: $result"
        stop_sway
        SWAY_DIR="" SWAY_PID=""
        continue
    fi
    start_xvfb "$size"
    result="$("$binary" --server-pid "$XVFB_PID" 2>"$WORK/bench.err")" || status=$?
    [ "$status" -eq 0 ] || die "$size: bench_real_pass failed ($status): $(cat "$WORK/bench.err")"
    echo "real_pass: $size: $result"
    cleanup
    WORK="" XVFB_PID=""
done
echo "real_pass: machine: $("$binary" --sleeps-only)" | sed '2,$s/^/real_pass: machine: /'
