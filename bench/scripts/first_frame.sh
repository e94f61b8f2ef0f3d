#!/usr/bin/env bash
# Start-up of the real dizirar8 in a private Xvfb: from just before the process starts
# to its first picture on the screen, median over a number of starts (bench_first_frame
# does the starting and the watching).
#
# usage: first_frame.sh [-b BINARY] [-p PROBE] [-n RUNS] [-s WIDTHxHEIGHT]
#   defaults: build/src/dizirar8, build/bench/bench_first_frame, 20 runs, 1920x1080
set -euo pipefail
source "$(dirname "$0")/common.sh"

binary="$DEFAULT_BINARY"
probe="$REPO_ROOT/build/bench/bench_first_frame"
runs=20
size="1920x1080"
while getopts "b:p:n:s:h" opt; do
    case "$opt" in
        b) binary="$OPTARG" ;;
        p) probe="$OPTARG" ;;
        n) runs="$OPTARG" ;;
        s) size="$OPTARG" ;;
        *) sed -n '2,7s/^# \{0,1\}//p' "$0"; exit 2 ;;
    esac
done
[ -x "$binary" ] || die "no program at $binary (build it, or pass -b)"
[ -x "$probe" ] || die "no probe at $probe (build it, or pass -p)"
[[ "$size" =~ ^[0-9]+x[0-9]+$ ]] || die "size must be WIDTHxHEIGHT, not $size"
need_tools Xvfb

start_xvfb "$size"
"$probe" -n "$runs" "$binary" 2>"$WORK/probe.err" || die "$(cat "$WORK/probe.err")"
