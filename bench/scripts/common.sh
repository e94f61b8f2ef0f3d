# Shared by the bench scripts: private Xvfb servers on free displays (the
# single-instance lock is one per display), a private runtime directory, waiting for
# the show's window, and cleanup
# of everything started here, also on failure or Ctrl-C.
# Source it; start_xvfb sets WORK, DISPLAY, XDG_RUNTIME_DIR and XVFB_PID.

TITLE="Dizirar8 Prg"
REPO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
DEFAULT_BINARY="$REPO_ROOT/build/src/dizirar8"

WORK=""
XVFB_PID=""
SHOW_PID=""
# Everything else started here that cleanup ends: more servers, programs beside the show.
OTHER_PIDS=()

cleanup() {
    # Any of these may have ended already; under set -e a failed kill would stop
    # the tidy-up half way.
    [ -n "$SHOW_PID" ] && kill -9 "$SHOW_PID" 2>/dev/null
    local pid
    for pid in "${OTHER_PIDS[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    [ -n "$WORK" ] && rm -rf "$WORK"
    OTHER_PIDS=()
    return 0
}
trap cleanup EXIT
trap 'exit 130' INT TERM

die() {
    echo "$(basename "$0"): $*" >&2
    exit 1
}

# usage: the script's header comment, what it does and how to call it; exits 2.
usage() {
    sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"
    exit 2
}

# need_program PATH: the program to measure is there.
need_program() {
    [ -x "$1" ] || die "no program at $1 (build it, or pass -b)"
}

# need_size WIDTHxHEIGHT
need_size() {
    [[ "$1" =~ ^[0-9]+x[0-9]+$ ]] || die "size must be WIDTHxHEIGHT, not $1"
}

need_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || die "$tool is not installed"
    done
}

# start_xvfb WIDTHxHEIGHT
start_xvfb() {
    WORK="$(mktemp -d /tmp/dizirar8-bench-XXXXXX)"
    mkdir -m 0700 "$WORK/runtime"
    export XDG_RUNTIME_DIR="$WORK/runtime"
    unset WAYLAND_DISPLAY
    start_another_xvfb "$1" main
    XVFB_PID=$SERVER_PID
    OTHER_PIDS=()
    export DISPLAY="$SERVER_DISPLAY"
}

# start_another_xvfb WIDTHxHEIGHT NAME: one more server (after start_xvfb), which
# cleanup ends too; sets SERVER_DISPLAY and SERVER_PID.
start_another_xvfb() {
    # The server's own saver off (-s 0): the show sends nothing while it is on, so a run
    # past its 10 minutes would measure a show nobody sees. `xset s activate` still works.
    Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp -noreset -s 0 3>"$WORK/$2.display" 2>"$WORK/$2.log" &
    SERVER_PID=$!
    OTHER_PIDS+=("$SERVER_PID")
    local i
    for i in $(seq 200); do
        if grep -q . "$WORK/$2.display" 2>/dev/null; then
            SERVER_DISPLAY=":$(head -n1 "$WORK/$2.display")"
            return 0
        fi
        kill -0 "$SERVER_PID" 2>/dev/null || break
        sleep 0.05
    done
    die "Xvfb did not start: $(cat "$WORK/$2.log")"
}

# wait_for_window: until the show's window is mapped and viewable (15 s at most).
wait_for_window() {
    local deadline=$((SECONDS + 15))
    while ((SECONDS < deadline)); do
        if xwininfo -name "$TITLE" 2>/dev/null | grep -q IsViewable; then
            return 0
        fi
        kill -0 "$SHOW_PID" 2>/dev/null || die "dizirar8 ended before its window appeared"
        sleep 0.02
    done
    die "no viewable window named \"$TITLE\" within 15 s"
}

# cpu_ticks PID: user plus system time of PID so far, in clock ticks.
cpu_ticks() {
    # The command name in field 2 may hold spaces; count fields after its ')'.
    sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}

# cpu_ns PID: the time PID's threads have run on a CPU so far, in nanoseconds, from
# the scheduler's own count (/proc/PID/task/*/schedstat): a clock tick is 10 ms, as
# much as a frugal program runs in some seconds.
cpu_ns() {
    cat /proc/"$1"/task/*/schedstat | awk '{ sum += $1 } END { printf "%d\n", sum }'
}

# cpu_runs PID: how many times PID's threads have been put on a CPU so far, about
# once for each wake-up of a program that mostly sleeps.
cpu_runs() {
    cat /proc/"$1"/task/*/schedstat | awk '{ sum += $3 } END { printf "%d\n", sum }'
}

# peak_rss_kb PID: the most resident memory PID has had, in kB.
peak_rss_kb() {
    awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"
}

now_ns() { date +%s%N; }

# summarise LIMIT VALUE...: sets COUNT, MEDIAN, MAX of the whole numbers given, and
# OVER, how many of them exceed LIMIT.
summarise() {
    local limit=$1 value
    shift
    local sorted
    mapfile -t sorted < <(printf '%s\n' "$@" | sort -n)
    COUNT=${#sorted[@]}
    if ((COUNT % 2)); then
        MEDIAN=${sorted[COUNT / 2]}
    else
        MEDIAN=$(((sorted[COUNT / 2 - 1] + sorted[COUNT / 2]) / 2))
    fi
    MAX=${sorted[COUNT - 1]}
    OVER=0
    for value in "${sorted[@]}"; do
        ((value > limit)) && OVER=$((OVER + 1))
    done
    return 0
}
