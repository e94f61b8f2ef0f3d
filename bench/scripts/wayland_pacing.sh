#!/usr/bin/env bash
# The show at the compositor's pace beside another build of it, in one run: two private
# headless sways (pixman renderer, as on a machine without a GPU), one output each of
# the same size, one running BINARY and one OTHER (say, a build that commits every
# stroke), started together. Prints the CPU of each show and each sway as percentages
# of one core over SECONDS while the outputs are on, then over SECONDS with both
# outputs switched off (DPMS), when a compositor shows nothing and answers no frame
# callback. With -d, then BINARY alone under WAYLAND_DEBUG for SECONDS more on the
# first sway, its output on again: the canvas's commits a second and the time from
# each commit to the compositor's frame callback, median and maximum; then its buffers:
# how many, how long the compositor held each from its attachment to its release
# (median, maximum), and how many of those releases came only once a later buffer had
# been attached to the surface, which a compositor that copies at once never waits
# for. As root, the
# sways and the shows run as the unprivileged user dizirar8-test, made when missing.
#
# usage: wayland_pacing.sh -o OTHER [-b BINARY] [-s WIDTHxHEIGHT] [-t SECONDS] [-d]
#   defaults: build/src/dizirar8, 1920x1080, 30 s
set -euo pipefail
source "$(dirname "$0")/common.sh"

binary="$DEFAULT_BINARY"
other=""
size="1920x1080"
seconds=30
debug=0
while getopts "b:o:s:t:dh" opt; do
    case "$opt" in
        b) binary="$OPTARG" ;;
        o) other="$OPTARG" ;;
        s) size="$OPTARG" ;;
        t) seconds="$OPTARG" ;;
        d) debug=1 ;;
        *) usage ;;
    esac
done
need_program "$binary"
if [ -z "$other" ] || [ ! -x "$other" ]; then die "no other program to compare with (pass -o)"; fi
need_size "$size"
need_tools sway swaymsg

# shellcheck source=bench/scripts/sway.sh
. "$(dirname "$0")/sway.sh"
names=(this other)
declare -A sway_dir sway_pid sway_ipc wayland_name show_pid
cleanup_all() {
    local n
    for n in "${names[@]}"; do
        if [ -n "${show_pid[$n]:-}" ] && kill -9 "${show_pid[$n]}" 2>/dev/null; then
            wait "${show_pid[$n]}" 2>/dev/null || true
        fi
        SWAY_DIR="${sway_dir[$n]:-}" SWAY_PID="${sway_pid[$n]:-}" stop_sway
    done
    cleanup
}
trap cleanup_all EXIT

for n in "${names[@]}"; do
    start_sway "output HEADLESS-1 resolution $size position 0 0"
    sway_dir[$n]=$SWAY_DIR sway_pid[$n]=$SWAY_PID sway_ipc[$n]=$SWAY_IPC wayland_name[$n]=$WAYLAND_NAME
done
for n in "${names[@]}"; do
    program=$binary
    [ "$n" = other ] && program=$other
    env -u DISPLAY XDG_RUNTIME_DIR="${sway_dir[$n]}/runtime" WAYLAND_DISPLAY="${wayland_name[$n]}" \
        "${as_user[@]}" "$program" >"${sway_dir[$n]}/show.out" 2>"${sway_dir[$n]}/show.err" &
    show_pid[$n]=$!
done
# The show's surfaces are drawn within a second of the start; the first pass begins.
sleep 2

# measure LABEL: CPU of each show and sway over $seconds.
measure() {
    local n tick w0 w1
    declare -A s0 c0
    tick=$(getconf CLK_TCK)
    for n in "${names[@]}"; do
        s0[$n]=$(cpu_ticks "${show_pid[$n]}") c0[$n]=$(cpu_ticks "${sway_pid[$n]}")
    done
    w0=$(now_ns)
    sleep "$seconds"
    w1=$(now_ns)
    for n in "${names[@]}"; do
        kill -0 "${show_pid[$n]}" 2>/dev/null || die "the $n show ended: $(cat "${sway_dir[$n]}/show.err")"
        awk -v label="$1" -v who="$n" -v tick="$tick" -v wall="$(((w1 - w0) / 1000000))" \
            -v s0="${s0[$n]}" -v s1="$(cpu_ticks "${show_pid[$n]}")" \
            -v c0="${c0[$n]}" -v c1="$(cpu_ticks "${sway_pid[$n]}")" 'BEGIN {
            wall /= 1000
            printf "  %-8s %-6s dizirar8 %5.2f%% of one core, sway %5.2f%%\n", label, who,
                100 * (s1 - s0) / tick / wall, 100 * (c1 - c0) / tick / wall
        }'
    done
}

echo "wayland_pacing: $size, $seconds s each, side by side; this: $binary, other: $other"
measure "on"
for n in "${names[@]}"; do swaymsg -s "${sway_ipc[$n]}" output HEADLESS-1 dpms off >/dev/null; done
sleep 0.5
measure "off"

((debug)) || exit 0
for n in "${names[@]}"; do
    kill -9 "${show_pid[$n]}" 2>/dev/null && { wait "${show_pid[$n]}" 2>/dev/null || true; }
    show_pid[$n]=""
done
swaymsg -s "${sway_ipc[this]}" output HEADLESS-1 dpms on >/dev/null
log="${sway_dir[this]}/debug.log"
env -u DISPLAY XDG_RUNTIME_DIR="${sway_dir[this]}/runtime" WAYLAND_DISPLAY="${wayland_name[this]}" WAYLAND_DEBUG=1 \
    "${as_user[@]}" "$binary" >/dev/null 2>"$log" &
show_pid[this]=$!
sleep "$((seconds + 2))"
kill -0 "${show_pid[this]}" 2>/dev/null || die "the show under WAYLAND_DEBUG ended"
# Each frame callback is asked for just before its commit; the canvas is the surface
# with the most of them answered.
awk '
    # The time in brackets, padded with spaces inside them below a million ms.
    { sub(/^\[ */, ""); sub(/\]/, ""); $0 = $0 }
    $2 == "->" && $3 ~ /^wl_surface@[0-9]+\.frame\(/ {
        split($3, w, "."); match($0, /wl_callback@[0-9]+/)
        id = substr($0, RSTART, RLENGTH); asked[id] = $1; on[id] = w[1]
    }
    $2 == "->" && $3 ~ /^wl_surface@[0-9]+\.attach\(wl_buffer@/ {
        split($3, w, "."); match($3, /wl_buffer@[0-9]+/)
        b = substr($3, RSTART, RLENGTH); attached[b] = $1; buffer_on[b] = w[1]; nth[b] = ++attaches[w[1]]
        if (!((w[1], b) in used)) { used[w[1], b] = 1; buffers[w[1]]++ }
        if (!(b in any_used)) { any_used[b] = 1; all_buffers++ }
    }
    $2 ~ /^wl_buffer@[0-9]+\.release/ {
        split($2, w, "."); b = w[1]
        if (b in attached) {
            s = buffer_on[b]; k = ++releases[s]; held[s, k] = $1 - attached[b]
            if (attaches[s] > nth[b]) after_next[s]++
            all_held[++all_releases] = $1 - attached[b]
            delete attached[b]
        }
    }
    $2 ~ /^wl_callback@[0-9]+\.done/ {
        split($2, w, ".")
        if (w[1] in asked) {
            s = on[w[1]]; k = ++count[s]; lat[s, k] = $1 - asked[w[1]]
            if (!(s in first)) first[s] = $1
            last[s] = $1; delete asked[w[1]]
        }
    }
    END {
        for (s in count) if (count[s] > n) { n = count[s]; canvas = s }
        if (n == 0) { print "  no frame callback answered"; exit 1 }
        for (k = 1; k <= n; ++k) l[k] = lat[canvas, k]
        for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (l[j] < l[i]) { t = l[i]; l[i] = l[j]; l[j] = t }
        wall = (last[canvas] - first[canvas]) / 1000
        printf "  under WAYLAND_DEBUG: %d answered commits of the canvas in %.1f s (%.1f a second); commit to frame callback median %.1f ms, max %.1f ms\n",
            n, wall, n / wall, l[int((n + 1) / 2)], l[n]
        r = all_releases
        for (k = 1; k <= r; ++k) h[k] = all_held[k]
        for (i = 1; i <= r; ++i) for (j = i + 1; j <= r; ++j) if (h[j] < h[i]) { t = h[i]; h[i] = h[j]; h[j] = t }
        if (r > 0) printf "  every surface: %d buffers, %d releases, each held from its attachment median %.1f ms, max %.1f ms\n",
            all_buffers, r, h[int((r + 1) / 2)], h[r]
        r = releases[canvas]
        if (r == 0) { printf "  the canvas: %d buffers, none released\n", buffers[canvas]; exit 0 }
        for (k = 1; k <= r; ++k) h[k] = held[canvas, k]
        for (i = 1; i <= r; ++i) for (j = i + 1; j <= r; ++j) if (h[j] < h[i]) { t = h[i]; h[i] = h[j]; h[j] = t }
        printf "  the canvas: %d buffers, %d releases, each held from its attachment median %.1f ms, max %.1f ms; %d of them (%.1f%%) only after a later buffer was attached\n",
            buffers[canvas], r, h[int((r + 1) / 2)], h[r], after_next[canvas], 100 * after_next[canvas] / r
    }' "$log"
