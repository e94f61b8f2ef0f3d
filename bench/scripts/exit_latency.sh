#!/usr/bin/env bash
# Time from a real key press (xdotool key), or with -k from a signal, to the end of the
# dizirar8 process, over a number of runs, each at a random moment of the show; reports
# the median and the maximum and fails when any run takes longer than the limit. With
# -x the X server is stopped (SIGSTOP) for STOP_S seconds before the signal, so that
# the show's requests fill its socket, and resumed once the show has ended.
#
# usage: exit_latency.sh [-b BINARY] [-n RUNS] [-s WIDTHxHEIGHT] [-l LIMIT_MS] [-k SIGNAL] [-x STOP_S]
#   defaults: build/src/dizirar8, 20 runs, 1920x1080, 500 ms (50 ms with -k); the key or
#   the signal (or the stop) 1-20 s after the window appears
set -euo pipefail
source "$(dirname "$0")/common.sh"

binary="$DEFAULT_BINARY"
runs=20
size="1920x1080"
limit_ms=""
signal=""
stop_s=""
while getopts "b:n:s:l:k:x:h" opt; do
    case "$opt" in
        b) binary="$OPTARG" ;;
        n) runs="$OPTARG" ;;
        s) size="$OPTARG" ;;
        l) limit_ms="$OPTARG" ;;
        k) signal="$OPTARG" ;;
        x) stop_s="$OPTARG" ;;
        *) usage ;;
    esac
done
[ -n "$limit_ms" ] || limit_ms=$([ -n "$signal" ] && echo 50 || echo 500)
what=$([ -n "$signal" ] && echo "SIG$signal" || echo "key")
[ -z "$stop_s" ] || [ -n "$signal" ] || die "-x needs -k: a stopped server passes no key on"
[ -z "$stop_s" ] || what="$what, the X server stopped ${stop_s} s"
# A signal ends the program by that same signal: the shell's 128 + its number.
expected=0
[ -z "$signal" ] || expected=$((128 + $(kill -l "$signal")))
need_program "$binary"
need_tools Xvfb xdotool xwininfo

start_xvfb "$size"
latencies=()
for run in $(seq "$runs"); do
    "$binary" >"$WORK/show.out" 2>"$WORK/show.err" &
    SHOW_PID=$!
    wait_for_window
    # 1 to 20 s, in milliseconds, so that presses land in every part of the show.
    delay_ms=$((1000 + (RANDOM * 32768 + RANDOM) % 19001))
    sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
    kill -0 "$SHOW_PID" 2>/dev/null || die "run $run: dizirar8 ended before the $what"
    if [ -n "$stop_s" ]; then
        kill -STOP "$XVFB_PID"
        sleep "$stop_s"
    fi

    # The clock starts before xdotool does, so its own start-up counts against us.
    start=$(now_ns)
    if [ -n "$signal" ]; then
        kill -s "$signal" "$SHOW_PID"
    else
        xdotool key a
    fi
    # A show that ignores the key is killed after 10 s and reported.
    (sleep 10; kill -9 "$SHOW_PID" 2>/dev/null) &
    watchdog=$!
    status=0
    wait "$SHOW_PID" || status=$?
    end=$(now_ns)
    kill "$watchdog" 2>/dev/null || true
    wait "$watchdog" 2>/dev/null || true
    [ -z "$stop_s" ] || kill -CONT "$XVFB_PID"
    SHOW_PID=""
    [ "$status" -eq "$expected" ] ||
        die "run $run: dizirar8 ended with status $status, not $expected ($what at ${delay_ms} ms): $(cat "$WORK/show.err")"
    latency_ms=$(((end - start) / 1000000))
    latencies+=("$latency_ms")
    echo "run $run: $what at $((delay_ms / 1000)).$(printf '%03d' $((delay_ms % 1000))) s, ended after ${latency_ms} ms" >&2
done

# What xdotool itself takes to start and press a key, with no show to end: part of
# every figure above.
own=()
for i in 1 2 3 4 5; do
    start=$(now_ns)
    xdotool key shift
    own+=($((($(now_ns) - start) / 1000000)))
done
own_median=$(printf '%s\n' "${own[@]}" | sort -n | sed -n 3p)

summarise "$limit_ms" "${latencies[@]}"
alone=$([ -n "$signal" ] && echo "" || echo " (xdotool alone: ${own_median} ms)")
if ((OVER == 0)); then
    echo "exit_latency: $COUNT runs at $size, $what: median ${MEDIAN} ms, max ${MAX} ms; all within ${limit_ms} ms$alone"
else
    echo "exit_latency: $COUNT runs at $size, $what: median ${MEDIAN} ms, max ${MAX} ms; $OVER over ${limit_ms} ms$alone"
    exit 1
fi
