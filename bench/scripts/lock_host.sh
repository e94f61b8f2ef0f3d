#!/usr/bin/env bash
# The show under a locker's plugin host, as the tests' own display (wayland_host) stands
# for one: two outputs, background layers, no seat. Over SECONDS each, in turn: frame
# callbacks answered at 60 Hz, frame callbacks withheld (an output nobody sees), and
# every buffer release 40 ms late. Prints for each the CPU of the show and of the
# display as percentages of one core, the canvas's commits a second and the buffers
# they used, from the display's log.
#
# usage: lock_host.sh [-b BINARY] [-d DISPLAY_BINARY] [-s WIDTHxHEIGHT] [-t SECONDS]
#   defaults: build/src/dizirar8, build/tests/e2e/wayland_host, 1920x1080, 10 s
set -euo pipefail
source "$(dirname "$0")/common.sh"

binary="$DEFAULT_BINARY"
host="$REPO_ROOT/build/tests/e2e/wayland_host"
size="1920x1080"
seconds=10
while getopts "b:d:s:t:h" opt; do
    case "$opt" in
        b) binary="$OPTARG" ;;
        d) host="$OPTARG" ;;
        s) size="$OPTARG" ;;
        t) seconds="$OPTARG" ;;
        *) usage ;;
    esac
done
need_program "$binary"
[ -x "$host" ] || die "no test display at $host (build the target wayland_host, or pass -d)"
need_size "$size"

WORK=$(mktemp -d /tmp/dizirar8-bench.XXXXXX)
chmod 700 "$WORK"
mkfifo "$WORK/control"
XDG_RUNTIME_DIR="$WORK" "$host" --socket bench --log "$WORK/host.log" --output "$size" --output "$size" \
    --control 3 3<"$WORK/control" 2>"$WORK/host.err" &
host_pid=$!
OTHER_PIDS+=("$host_pid")
exec 8>"$WORK/control"
for _ in $(seq 100); do grep -q ' ready ' "$WORK/host.log" 2>/dev/null && break; sleep 0.05; done
grep -q ' ready ' "$WORK/host.log" || die "the test display did not start: $(cat "$WORK/host.err")"

env -u DISPLAY XDG_RUNTIME_DIR="$WORK" WAYLAND_DISPLAY=bench "$binary" 2>"$WORK/show.err" &
SHOW_PID=$!
for _ in $(seq 100); do grep -q ' commit s1 buffer=b' "$WORK/host.log" && break; sleep 0.05; done
grep -q ' commit s1 buffer=b' "$WORK/host.log" || die "the show drew nothing: $(cat "$WORK/show.err")"
sleep 1

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
# The milliseconds of the display's last log line.
now_ms() { tail -n 1 "$WORK/host.log" | cut -d' ' -f1; }

measure() {
    local name=$1 from_ms to_ms show0 host0 show1 host1
    echo "check" >&8
    sleep 0.1
    from_ms=$(now_ms) show0=$(ticks "$SHOW_PID") host0=$(ticks "$host_pid")
    sleep "$seconds"
    show1=$(ticks "$SHOW_PID") host1=$(ticks "$host_pid")
    echo "check" >&8
    sleep 0.1
    to_ms=$(now_ms)
    awk -v name="$name" -v from="$from_ms" -v to="$to_ms" -v s="$((show1 - show0))" -v h="$((host1 - host0))" \
        -v hz="$hz" -v secs="$seconds" '
        $2 == "commit" && $3 == "s1" && $4 ~ /^buffer=b/ && $1 >= from && $1 < to { n++; used[$4] = 1 }
        END {
            b = 0; for (k in used) b++
            printf "%-22s show %5.1f%%  display %5.1f%%  canvas commits %5.1f/s  buffers %d\n",
                name, 100 * s / hz / secs, 100 * h / hz / secs, n * 1000 / (to - from), b
        }' "$WORK/host.log"
}

measure "frames answered"
echo "withhold-frames" >&8
measure "frames withheld"
echo "send-frames" >&8
echo "hold-releases 40" >&8
measure "releases 40 ms late"
