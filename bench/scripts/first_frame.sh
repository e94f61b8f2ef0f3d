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
        *) usage ;;
    esac
done
need_program "$binary"
[ -x "$probe" ] || die "no probe at $probe (build it, or pass -p)"
need_size "$size"
need_tools Xvfb

start_xvfb "$size"
"$probe" -n "$runs" "$binary" 2>"$WORK/probe.err" || die "$(cat "$WORK/probe.err")"
