#!/usr/bin/env bash
# One whole pass of the real show in a private Xvfb at each size: the pass's wall time
# against the 54.025 s its waits take, its CPU time and the X server's over the pass,
# peak resident memory, and how late the waits return (bench_real_pass prints it all).
# Last, the same short waits with nothing else, for how late this machine wakes anyone.
#
# usage: real_pass.sh [-b BENCH_BINARY] [-s WIDTHxHEIGHT]...
#   defaults: build/bench/bench_real_pass, 1920x1080 and 3840x2160
set -euo pipefail
source "$(dirname "$0")/common.sh"

binary="$REPO_ROOT/build/bench/bench_real_pass"
sizes=()
while getopts "b:s:h" opt; do
    case "$opt" in
        b) binary="$OPTARG" ;;
        s) sizes+=("$OPTARG") ;;
        *) usage ;;
    esac
done
((${#sizes[@]})) || sizes=(1920x1080 3840x2160)
need_program "$binary"
need_tools Xvfb

for size in "${sizes[@]}"; do
    need_size "$size"
    start_xvfb "$size"
    status=0
    result="$("$binary" --server-pid "$XVFB_PID" 2>"$WORK/bench.err")" || status=$?
    [ "$status" -eq 0 ] || die "$size: bench_real_pass failed ($status): $(cat "$WORK/bench.err")"
    echo "real_pass: $size: $result"
    cleanup
    WORK="" XVFB_PID=""
done
echo "real_pass: machine: $("$binary" --sleeps-only)" | sed '2,$s/^/real_pass: machine: /'
