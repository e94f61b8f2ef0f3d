#!/usr/bin/env bash
# Hosted mode under one XScreenSaver daemon in a private Xvfb: the CPU of dizirar8 and
# of the X server while the daemon runs it, and its peak resident memory, then the same
# for a lean hack of the framework's own (deco -root) under the same daemon and server;
# and the time from the deactivation (xscreensaver-command -deactivate, which has the
# daemon unblank and end its program) to the end of dizirar8, over a number of runs at
# random moments of the show. Fails when any run takes longer than the limit, or when
# dizirar8 ends before the daemon asks it to.
#
# usage: hosted.sh [-b BINARY] [-s WIDTHxHEIGHT] [-t SECONDS] [-n RUNS] [-l LIMIT_MS]
#   defaults: build/src/dizirar8, 1920x1080, 30 s each, 20 runs, 50 ms; run as root, the
#   daemon runs as the user dizirar8-test (made when missing), as XScreenSaver insists
set -euo pipefail
source "$(dirname "$0")/common.sh"

binary="$DEFAULT_BINARY"
size="1920x1080"
seconds=30
runs=20
limit_ms=50
while getopts "b:s:t:n:l:h" opt; do
    case "$opt" in
        b) binary="$OPTARG" ;;
        s) size="$OPTARG" ;;
        t) seconds="$OPTARG" ;;
        n) runs="$OPTARG" ;;
        l) limit_ms="$OPTARG" ;;
        *) usage ;;
    esac
done
need_program "$binary"
need_size "$size"
need_tools Xvfb xscreensaver xscreensaver-command python3
[ -x /usr/libexec/xscreensaver/deco ] || die "no deco (Debian package xscreensaver-data)"

start_xvfb "$size"

# The daemon's user, home and programs: its settings list dizirar8 first, deco second.
user_dir="$WORK/user"
mkdir -p "$user_dir/home" "$user_dir/bin"
cp "$binary" "$user_dir/bin/dizirar8"
chmod 755 "$WORK" "$user_dir" "$user_dir/bin" "$user_dir/bin/dizirar8"
cat >"$user_dir/home/.xscreensaver" <<'EOF'
mode: one
selected: 0
timeout: 0:30:00
cycle: 0:00:00
lock: False
fade: False
unfade: False
splash: False
dpmsEnabled: False
grabDesktopImages: False
programs: dizirar8 --root \n deco -root \n
EOF
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    id dizirar8-test >/dev/null 2>&1 ||
        useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin dizirar8-test
    chown -R dizirar8-test: "$user_dir"
    as_user=(setpriv --reuid="$(id -u dizirar8-test)" --regid="$(id -g dizirar8-test)" --clear-groups)
fi
env -i DISPLAY="$DISPLAY" HOME="$user_dir/home" PATH="$user_dir/bin:/usr/bin:/bin" LANG=C.UTF-8 \
    "${as_user[@]}" xscreensaver -no-splash -verbose >"$WORK/daemon.log" 2>&1 &
daemon=$!
OTHER_PIDS+=("$daemon")
for _ in $(seq 150); do
    xscreensaver-command -time >/dev/null 2>&1 && break
    kill -0 "$daemon" 2>/dev/null || die "xscreensaver ended: $(tail -3 "$WORK/daemon.log")"
    sleep 0.1
done

# hack_pid NAME: the daemon's program of that name, at any depth below it, once it runs
# (10 s at most).
hack_pid() {
    local i pid
    for i in $(seq 500); do
        pid=$(ps -e -o pid=,ppid=,comm= | awk -v root="$daemon" -v name="$1" '
            { parent[$1] = $2; comm[$1] = $3 }
            END {
                for (p in comm) {
                    if (comm[p] != name) continue
                    for (q = parent[p]; q > 1; q = parent[q]) if (q == root) { print p; exit }
                }
            }')
        [ -n "$pid" ] && { echo "$pid"; return 0; }
        sleep 0.02
    done
    die "the daemon did not start $1: $(tail -3 "$WORK/daemon.log")"
}

# wait_ended PID: until PID is gone or a zombie (5 s at most).
wait_ended() {
    python3 - "$1" <<'EOF' || die "pid $1 did not end within 5 s"
import sys, time
pid, deadline = sys.argv[1], time.monotonic() + 5
while time.monotonic() < deadline:
    try:
        if open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()[0] == "Z": sys.exit(0)
    except (FileNotFoundError, ProcessLookupError):
        sys.exit(0)
    time.sleep(0.001)
sys.exit(1)
EOF
}

# measure N NAME: runs program N of the list for the set seconds and prints its line.
tick=$(getconf CLK_TCK)
measure() {
    xscreensaver-command -select "$1" >/dev/null
    local pid
    pid=$(hack_pid "$2")
    sleep 2  # past the start-up, as cpu_use.sh measures from the first picture
    local p0 x0 w0 p1 x1 w1 rss
    p0=$(cpu_ticks "$pid"); x0=$(cpu_ticks "$XVFB_PID"); w0=$(now_ns)
    sleep "$seconds"
    kill -0 "$pid" 2>/dev/null || die "$2 ended during the run: $(tail -3 "$WORK/daemon.log")"
    p1=$(cpu_ticks "$pid"); x1=$(cpu_ticks "$XVFB_PID"); w1=$(now_ns)
    rss=$(peak_rss_kb "$pid")
    xscreensaver-command -deactivate >/dev/null
    wait_ended "$pid"
    awk -v tick="$tick" -v p0="$p0" -v p1="$p1" -v x0="$x0" -v x1="$x1" -v w0="$w0" -v w1="$w1" \
        -v rss="$rss" -v name="$3" -v size="$size" 'BEGIN {
        wall = (w1 - w0) / 1e9; p = (p1 - p0) / tick; x = (x1 - x0) / tick
        printf "hosted: %s over %.1f s under xscreensaver: %s %.2f s CPU = %.2f%% of one core, Xvfb %.2f s CPU = %.2f%% of one core, peak RSS %.1f MB\n",
            size, wall, name, p, 100 * p / wall, x, 100 * x / wall, rss / 1024
    }'
}
measure 1 dizirar8 "dizirar8 --root"
measure 2 deco "deco -root"

# The daemon's unblank to our end, from the deactivation command: an upper bound, with
# the command's own start-up and the daemon's handling of it; and the end against the
# moment the daemon's window goes (negative: before it), as xev reports it.
need_tools xev stdbuf
window_ms=()
command_ms=()
for run in $(seq "$runs"); do
    xscreensaver-command -select 1 >/dev/null
    pid=$(hack_pid dizirar8)
    window=$(tr '\0' '\n' <"/proc/$pid/environ" | sed -n 's/^XSCREENSAVER_WINDOW=//p')
    # 2 to 10 s in, past the daemon's own blanking.
    delay_ms=$((2000 + (RANDOM * 32768 + RANDOM) % 8001))
    sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
    kill -0 "$pid" 2>/dev/null || die "run $run: dizirar8 ended before the deactivation"
    read -r from_window from_command < <(python3 - "$pid" "$window" <<'EOF'
import os, select, subprocess, sys, time
pid, window = sys.argv[1], sys.argv[2]
xev = subprocess.Popen(["stdbuf", "-oL", "xev", "-id", window, "-event", "structure"],
                       stdout=subprocess.PIPE)
time.sleep(0.3)  # until xev watches the window
def ended():
    try:
        return open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()[0] == "Z"
    except (FileNotFoundError, ProcessLookupError):
        return True
start = time.monotonic()
subprocess.Popen(["xscreensaver-command", "-deactivate"], stdout=subprocess.DEVNULL)
unmapped = end = None
text = b""
while (unmapped is None or end is None) and time.monotonic() - start < 5:
    if unmapped is None and select.select([xev.stdout], [], [], 0.0002)[0]:
        text += os.read(xev.stdout.fileno(), 65536)
        if b"UnmapNotify" in text or b"DestroyNotify" in text:
            unmapped = time.monotonic()
    if end is None and ended():
        end = time.monotonic()
xev.kill()
if unmapped is None or end is None:
    print("nan nan")
else:
    print(round((end - unmapped) * 1000, 1), round((end - start) * 1000, 1))
EOF
)
    [ "$from_window" != nan ] || die "run $run: $window did not go, or dizirar8 did not end, within 5 s"
    window_ms+=("$from_window")
    command_ms+=("$from_command")
    echo "run $run: deactivated at $((delay_ms / 1000)).$(printf '%03d' $((delay_ms % 1000))) s, ended ${from_command} ms after the command, ${from_window} ms after the daemon's window went" >&2
    wait_ended "$pid"
done

# An end the daemon did not ask for is a crash; the end it asks for is by its SIGTERM,
# which it does not log. An exit of any status, even after its kill, is "abnormal".
crashed=$(grep '(dizirar8) exited abnormally' "$WORK/daemon.log" || true)
[ -z "$crashed" ] || die "dizirar8 ended before the daemon asked it to: $crashed"

# stats LIMIT_MS VALUES...: the median and the maximum, and how many are over a limit
# that is not 0.
stats() {
    local limit=$1
    shift
    printf '%s\n' "$@" | sort -n | awk -v limit="$limit" '{ v[NR] = $1 } END {
        n = NR; median = (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
        over = 0; for (i = 1; i <= n; ++i) if (v[i] > limit) ++over
        printf "median %.1f ms, max %.1f ms", median, v[n]
        if (limit) printf "; %s", over ? over " over " limit " ms" : "all within " limit " ms"
    }'
}
echo "hosted: deactivation to the end of dizirar8, $runs runs at $size: $(stats "$limit_ms" "${command_ms[@]}"); against the daemon's window going: $(stats 0 "${window_ms[@]}")"
for v in "${command_ms[@]}"; do
    awk -v v="$v" -v limit="$limit_ms" 'BEGIN { exit !(v > limit) }' && exit 1
done
exit 0
