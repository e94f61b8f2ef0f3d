#!/usr/bin/env bash
# dizirar8.scr under Wine beside the Linux show, each in a private Xvfb of the same
# size: CPU use over the same seconds (the .scr, the Wine server that carries its
# messages, and each Xvfb, as percentages of one core), the peak resident memory of each
# show (the .scr's peak working set: Wine takes it from the same count) with the
# mappings that have at least half a picture resident (the DIB section the .scr draws
# in, and what Wine keeps of the window's picture), then the time from launch to
# the first frame, median over a number of starts (bench_first_frame, a wrapper
# starting `wine dizirar8.scr /s`), then one whole pass of each at once with each
# wait's lateness (bench_real_pass.exe under Wine, bench_real_pass on Linux). One Wine
# prefix for the run, in a temporary folder.
#
# usage: windows.sh [-w WINDOWS_BUILD] [-s WIDTHxHEIGHT] [-t SECONDS] [-n RUNS]
#   defaults: build-windows, 1920x1080, 60 s, 10 starts
set -euo pipefail
source "$(dirname "$0")/common.sh"

windows_build="$REPO_ROOT/build-windows"
size="1920x1080"
seconds=60
runs=10
while getopts "w:s:t:n:h" opt; do
    case "$opt" in
        w) windows_build="$OPTARG" ;;
        s) size="$OPTARG" ;;
        t) seconds="$OPTARG" ;;
        n) runs="$OPTARG" ;;
        *) usage ;;
    esac
done
scr="$windows_build/dizirar8.scr"
probe="$REPO_ROOT/build/bench/bench_first_frame"
pass_exe="$windows_build/bench/bench_real_pass.exe"
pass_linux="$REPO_ROOT/build/bench/bench_real_pass"
[ -f "$scr" ] || die "no $scr (make windows)"
[ -f "$pass_exe" ] || die "no $pass_exe (make windows)"
[ -x "$DEFAULT_BINARY" ] || die "no $DEFAULT_BINARY (build it)"
[ -x "$probe" ] || die "no $probe (build the benchmarks)"
[ -x "$pass_linux" ] || die "no $pass_linux (build the benchmarks)"
need_tools Xvfb xdotool xwininfo wine wineboot wineserver

start_xvfb "$size"
linux_display=$DISPLAY
linux_server=$XVFB_PID
start_another_xvfb "$size" wine
wine_display=$SERVER_DISPLAY
wine_server=$SERVER_PID

export WINEPREFIX="$WORK/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
# Some of what cleanup ends has ended already (the .scr, the Wine server).
# Wine keeps its server's socket in a folder named by the prefix's device and inode.
end_wine() {
    set +e
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
    local socket
    socket=$(stat -c 'server-%D-%i' "$WINEPREFIX" 2>/dev/null | awk -F- '{ printf "server-%s-%x", $2, $3 }')
    local dir
    for dir in /tmp/wine-*; do
        [ -n "$socket" ] && [ -d "$dir/$socket" ] || continue
        rm -rf "${dir:?}/$socket"
        rmdir "$dir" 2>/dev/null
    done
    cleanup
}
trap end_wine EXIT
DISPLAY=$wine_display wineboot -i >/dev/null 2>&1 || die "wineboot failed"
DISPLAY=$wine_display wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wineserver -w
DISPLAY=$wine_display wineserver -f -p >/dev/null 2>&1 &
OTHER_PIDS+=("$!")
wineserver_pid=$!

# Both shows at once, so that the machine's load falls on both alike.
"$DEFAULT_BINARY" >"$WORK/linux.out" 2>"$WORK/linux.err" &
SHOW_PID=$!
linux_pid=$SHOW_PID
wait_for_window
DISPLAY=$wine_display wine "$scr" /s >"$WORK/scr.out" 2>"$WORK/scr.err" &
scr_pid=$!
OTHER_PIDS+=("$scr_pid")
SHOW_PID=$scr_pid DISPLAY=$wine_display wait_for_window

tick=$(getconf CLK_TCK)
l0=$(cpu_ticks "$linux_pid"); lx0=$(cpu_ticks "$linux_server")
s0=$(cpu_ticks "$scr_pid"); w0=$(cpu_ticks "$wineserver_pid"); sx0=$(cpu_ticks "$wine_server")
wall_start=$(now_ns)
sleep "$seconds"
kill -0 "$linux_pid" 2>/dev/null || die "the Linux show ended during the run"
kill -0 "$scr_pid" 2>/dev/null || die "dizirar8.scr ended during the run: $(cat "$WORK/scr.err")"
l1=$(cpu_ticks "$linux_pid"); lx1=$(cpu_ticks "$linux_server")
s1=$(cpu_ticks "$scr_pid"); w1=$(cpu_ticks "$wineserver_pid"); sx1=$(cpu_ticks "$wine_server")
wall_end=$(now_ns)
# VmHWM, and each mapping with at least half a W x H x 4 picture resident: its size,
# what of it is resident, and what it maps.
picture_bytes=$(awk -v s="$size" 'BEGIN { split(s, d, "x"); print d[1] * d[2] * 4 }')
memory_of() {
    awk '$1 == "VmHWM:" { printf "peak RSS %.1f MB", $2 / 1024 }' "/proc/$1/status"
    awk -v least="$((picture_bytes / 2048))" '
        $1 ~ /^[0-9a-f]+-[0-9a-f]+$/ { name = (NF >= 6) ? $6 : "[anonymous]"; for (i = 7; i <= NF; i++) name = name " " $i }
        $1 == "Size:" { kb = $2 }
        $1 == "Rss:" && $2 >= least { printf "; %.1f MB mapping (%.1f MB resident) %s", kb / 1024, $2 / 1024, name }
    ' "/proc/$1/smaps"
}
linux_memory=$(memory_of "$linux_pid")
scr_memory=$(memory_of "$scr_pid")
scr_name=$(cat "/proc/$scr_pid/comm")
DISPLAY=$linux_display xdotool key a
DISPLAY=$wine_display xdotool key a
wait "$linux_pid" || die "the Linux show did not end with 0 on a key"
wait "$scr_pid" || die "dizirar8.scr did not end with 0 on a key"
SHOW_PID=""

percent() { awk -v a="$1" -v b="$2" -v t="$tick" -v w0="$wall_start" -v w1="$wall_end" \
    'BEGIN { printf "%.2f%%", 100 * (b - a) / t / ((w1 - w0) / 1e9) }'; }
wall=$(awk -v a="$wall_start" -v b="$wall_end" 'BEGIN { printf "%.1f", (b - a) / 1e9 }')
echo "cpu: $size over $wall s, percent of one core:"
echo "  Linux show   $(percent "$l0" "$l1"), its Xvfb $(percent "$lx0" "$lx1")"
echo "  dizirar8.scr $(percent "$s0" "$s1"), wineserver $(percent "$w0" "$w1"), its Xvfb $(percent "$sx0" "$sx1")"
echo "memory at the end of those seconds ($size: a picture is $(awk -v b="$picture_bytes" 'BEGIN { printf "%.1f", b / 1048576 }') MB):"
echo "  Linux show   $linux_memory"
echo "  dizirar8.scr ($scr_name) $scr_memory"

# Launch to first frame: the probe starts a program without arguments.
printf '#!/bin/sh\nexec wine "%s" /s\n' "$scr" >"$WORK/scr-s.sh"
chmod +x "$WORK/scr-s.sh"
echo "first frame, Linux show:"
DISPLAY=$linux_display "$probe" -n "$runs" "$DEFAULT_BINARY" 2>"$WORK/probe-linux.err" || die "$(cat "$WORK/probe-linux.err")"
echo "first frame, dizirar8.scr under Wine (its server already running):"
DISPLAY=$wine_display "$probe" -n "$runs" "$WORK/scr-s.sh" 2>"$WORK/probe-wine.err" || die "$(cat "$WORK/probe-wine.err")"

# One pass each, at once: its length against the waits' 54.025 s, and how late the
# waits return.
echo "one pass, dizirar8.scr's window and waits under Wine (bench_real_pass.exe):"
DISPLAY=$wine_display wine "$pass_exe" >"$WORK/pass-wine.out" 2>"$WORK/pass-wine.err" &
pass_wine_pid=$!
OTHER_PIDS+=("$pass_wine_pid")
DISPLAY=$linux_display "$pass_linux" --server-pid "$linux_server" >"$WORK/pass-linux.out" 2>"$WORK/pass-linux.err" &
pass_linux_pid=$!
OTHER_PIDS+=("$pass_linux_pid")
wait "$pass_wine_pid" || die "bench_real_pass.exe failed: $(cat "$WORK/pass-wine.err")"
wait "$pass_linux_pid" || die "bench_real_pass failed: $(cat "$WORK/pass-linux.err")"
echo "  $(cat "$WORK/pass-wine.out")"
echo "one pass, the Linux show (bench_real_pass):"
echo "  $(cat "$WORK/pass-linux.out")"
