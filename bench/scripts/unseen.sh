#!/usr/bin/env bash
# CPU of the show and of its X server while it is seen and while nobody can see it,
# side by side over the same seconds: three private Xvfb of one size with a show on
# each, the first seen, the second under its server's own screen saver (xset s
# activate), the third covered whole by another window (xlogo over the whole screen).
# Then, on the second, rounds of the saver on for 2 s and off again (xset s reset):
# the show's writes while the saver was on, and the time from just before xset runs
# to the show's first write after it, the whole picture put back (from /proc/PID/io);
# median and maximum. Exits 1 if a show ends, or a round exceeds the limit.
#
# usage: unseen.sh [-b BINARY] [-s WIDTHxHEIGHT] [-t SECONDS] [-n ROUNDS] [-l LIMIT_MS]
#   defaults: build/src/dizirar8, 1920x1080, 30 s, 10 rounds, 100 ms
set -euo pipefail
source "$(dirname "$0")/common.sh"

binary="$DEFAULT_BINARY"
size="1920x1080"
seconds=30
rounds=10
limit_ms=100
while getopts "b:s:t:n:l:h" opt; do
    case "$opt" in
        b) binary="$OPTARG" ;;
        s) size="$OPTARG" ;;
        t) seconds="$OPTARG" ;;
        n) rounds="$OPTARG" ;;
        l) limit_ms="$OPTARG" ;;
        *) usage ;;
    esac
done
need_program "$binary"
need_size "$size"
need_tools Xvfb xdotool xwininfo xset xlogo python3

# start_show NAME: a show on the server at $DISPLAY; sets STARTED_PID once its window is up.
start_show() {
    "$binary" >"$WORK/$1.out" 2>"$WORK/$1.err" &
    SHOW_PID=$!
    wait_for_window
    STARTED_PID=$SHOW_PID
    SHOW_PID=""
    OTHER_PIDS+=("$STARTED_PID")
}

start_xvfb "$size"
seen_server=$XVFB_PID
start_show seen
seen_pid=$STARTED_PID

start_another_xvfb "$size" saver
saver_server=$SERVER_PID
saver_display=$SERVER_DISPLAY
DISPLAY=$saver_display start_show saver
saver_pid=$STARTED_PID
DISPLAY=$saver_display xset s activate

start_another_xvfb "$size" covered
covered_server=$SERVER_PID
covered_display=$SERVER_DISPLAY
DISPLAY=$covered_display start_show covered
covered_pid=$STARTED_PID
DISPLAY=$covered_display xlogo -geometry "${size}+0+0" >"$WORK/xlogo.out" 2>&1 &
OTHER_PIDS+=("$!")
sleep 1

tick=$(getconf CLK_TCK)
pids=("$seen_pid" "$seen_server" "$saver_pid" "$saver_server" "$covered_pid" "$covered_server")
start=()
for p in "${pids[@]}"; do start+=("$(cpu_ticks "$p")"); done
wall_start=$(now_ns)
sleep "$seconds"
end=()
for p in "${pids[@]}"; do
    kill -0 "$p" 2>/dev/null || die "a show or its server ended during the run"
    end+=("$(cpu_ticks "$p")")
done
wall_end=$(now_ns)

names=("seen" "under the server's saver" "covered by a window")
for i in 0 1 2; do
    awk -v tick="$tick" -v s0="${start[2 * i]}" -v s1="${end[2 * i]}" -v x0="${start[2 * i + 1]}" \
        -v x1="${end[2 * i + 1]}" -v w0="$wall_start" -v w1="$wall_end" -v size="$size" -v name="${names[i]}" 'BEGIN {
        wall = (w1 - w0) / 1e9
        printf "unseen: %s over %.1f s wall, %s: dizirar8 %.2f%% of one core, its Xvfb %.2f%%\n",
            size, wall, name, 100 * (s1 - s0) / tick / wall, 100 * (x1 - x0) / tick / wall
    }'
done

# The way back: the saver off, timed to the show's first write, which puts the whole
# picture (it wrote nothing while the saver was on, or next to nothing).
DISPLAY=$saver_display xset s reset
sleep 1
latencies=()
writes=()
for round in $(seq "$rounds"); do
    DISPLAY=$saver_display xset s activate
    sleep 0.3
    read -r made ms < <(DISPLAY=$saver_display python3 - "$saver_pid" <<'PY'
import subprocess, sys, time
pid = sys.argv[1]
def writes():
    with open(f"/proc/{pid}/io") as io:
        for line in io:
            if line.startswith("syscw:"):
                return int(line.split()[1])
before = writes()
time.sleep(2)
during = writes() - before
at = writes()
start = time.monotonic_ns()
subprocess.run(["xset", "s", "reset"], check=True)
while writes() == at:
    if time.monotonic_ns() - start > 5e9:
        break
    time.sleep(0.0002)
print(during, (time.monotonic_ns() - start) // 1000000)
PY
)
    echo "round $round: $made writes while the saver was on, the whole picture written $ms ms after xset s reset began"
    writes+=("$made")
    latencies+=("$ms")
    sleep 0.5
done
# xset's own start-up is in each figure.
xset_start=$(now_ns)
DISPLAY=$saver_display xset q >/dev/null
xset_ms=$((($(now_ns) - xset_start) / 1000000))
summarise "$limit_ms" "${latencies[@]}"
echo "unseen: back from the server's saver in median ${MEDIAN} ms, max ${MAX} ms over $COUNT rounds (xset itself ~${xset_ms} ms); limit ${limit_ms} ms, $OVER over"
late=$OVER
summarise 3 "${writes[@]}"
echo "unseen: writes during 2 s under the saver: median ${MEDIAN}, max ${MAX}"
kill -0 "$saver_pid" 2>/dev/null || die "the show under the saver ended"
[ "$late" -eq 0 ] || exit 1
