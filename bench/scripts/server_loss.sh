#!/usr/bin/env bash
# The X server killed (SIGKILL) at a random moment 0-100 ms after the show's window
# is mapped, early in the show while the first pictures are put: how long dizirar8
# runs on after it, over a number of runs, each on a server of its own. The map is
# told by the server (bench_map_watch), not polled for. Every run must end with status
# 1 and one "lost the display" line; reports the median and the maximum and fails
# when any run outlives the server by more than the limit.
#
# usage: server_loss.sh [-b BINARY] [-w WATCH] [-n RUNS] [-s WIDTHxHEIGHT] [-l LIMIT_MS]
#   defaults: build/src/dizirar8, build/bench/bench_map_watch, 20 runs, 1920x1080, 100 ms
set -euo pipefail
source "$(dirname "$0")/common.sh"

binary="$DEFAULT_BINARY"
watch="$REPO_ROOT/build/bench/bench_map_watch"
runs=20
size="1920x1080"
limit_ms=100
while getopts "b:w:n:s:l:h" opt; do
    case "$opt" in
        b) binary="$OPTARG" ;;
        w) watch="$OPTARG" ;;
        n) runs="$OPTARG" ;;
        s) size="$OPTARG" ;;
        l) limit_ms="$OPTARG" ;;
        *) usage ;;
    esac
done
need_program "$binary"
[ -x "$watch" ] || die "no bench_map_watch at $watch (build it, or pass -w)"
need_tools Xvfb

start_xvfb "$size"
survived=()
for run in $(seq "$runs"); do
    # A server per run: the last one is dead. The first one, from start_xvfb, stays
    # unused.
    start_another_xvfb "$size" "run$run"
    server=$SERVER_PID
    DISPLAY="$SERVER_DISPLAY" "$watch" "$TITLE" >"$WORK/watch.out" &
    watcher=$!
    until grep -q watching "$WORK/watch.out" 2>/dev/null; do
        kill -0 "$watcher" 2>/dev/null || die "run $run: bench_map_watch ended before it watched"
        sleep 0.005
    done
    DISPLAY="$SERVER_DISPLAY" "$binary" >"$WORK/show.out" 2>"$WORK/show.err" &
    SHOW_PID=$!
    wait "$watcher" || die "run $run: the show's window was not mapped"
    delay_ms=$(((RANDOM * 32768 + RANDOM) % 101))
    sleep "$(printf '0.%03d' "$delay_ms")"
    kill -0 "$SHOW_PID" 2>/dev/null || die "run $run: dizirar8 ended before the server was killed"

    start=$(now_ns)
    kill -9 "$server"
    # A show that outlives its server is killed after 10 s and reported.
    (sleep 10; kill -9 "$SHOW_PID" 2>/dev/null) &
    watchdog=$!
    status=0
    wait "$SHOW_PID" || status=$?
    end=$(now_ns)
    kill "$watchdog" 2>/dev/null || true
    wait "$watchdog" 2>/dev/null || true
    { wait "$server"; } 2>/dev/null || true
    # Reaped: nothing for the cleanup to kill.
    OTHER_PIDS=()
    SHOW_PID=""
    said=$(cat "$WORK/show.err")
    [ "$status" -eq 1 ] || die "run $run: dizirar8 ended with status $status (killed at ${delay_ms} ms): $said"
    case "$said" in
        "dizirar8: lost the display: "*) ;;
        *) die "run $run: dizirar8 said: $said" ;;
    esac
    [ "$(wc -l <"$WORK/show.err")" -eq 1 ] || die "run $run: more than one line: $said"
    ms=$(((end - start) / 1000000))
    survived+=("$ms")
    echo "run $run: server killed ${delay_ms} ms after the window appeared, dizirar8 ended ${ms} ms later" >&2
done

summarise "$limit_ms" "${survived[@]}"
if ((OVER == 0)); then
    echo "server_loss: $COUNT runs at $size: ended median ${MEDIAN} ms, max ${MAX} ms after the server; all within ${limit_ms} ms"
else
    echo "server_loss: $COUNT runs at $size: ended median ${MEDIAN} ms, max ${MAX} ms after the server; $OVER over ${limit_ms} ms"
    exit 1
fi
