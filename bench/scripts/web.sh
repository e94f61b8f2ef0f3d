#!/usr/bin/env bash
# The page (make web) in headless Chromium beside the native show in a private Xvfb
# of the same size, started together: CPU of the native show and its Xvfb and of all
# the browser's processes (by kind) over the same seconds, as percentages of one core;
# the waits the page's show has begun by a moment against the render tool's show;
# then the first picture after load on the page's clock, median over a number of
# loads with the browser's cache off; and the size of the .wasm.
#
# usage: web.sh [-w WEB_BUILD] [-b BINARY] [-s WIDTHxHEIGHT] [-t SECONDS] [-n RUNS]
#   defaults: build-web, build/src/dizirar8, 1920x1080, 60 s, 10 loads
set -euo pipefail
source "$(dirname "$0")/common.sh"

web_build="$REPO_ROOT/build-web"
binary="$DEFAULT_BINARY"
size="1920x1080"
seconds=60
runs=10
while getopts "w:b:s:t:n:h" opt; do
    case "$opt" in
        w) web_build="$OPTARG" ;;
        b) binary="$OPTARG" ;;
        s) size="$OPTARG" ;;
        t) seconds="$OPTARG" ;;
        n) runs="$OPTARG" ;;
        *) usage ;;
    esac
done
render="$REPO_ROOT/build/tools/render/dizirar8-render"
need_program "$binary"
need_program "$render"
need_size "$size"
[ -f "$web_build/dizirar8.wasm" ] || die "no $web_build/dizirar8.wasm (make web)"
need_tools Xvfb xwininfo python3 chromium

start_xvfb "$size"
"$binary" >"$WORK/show.out" 2>"$WORK/show.err" &
SHOW_PID=$!
wait_for_window
python3 "$(dirname "$0")/web_page.py" "$web_build" "$size" "$seconds" "$runs" "$SHOW_PID" "$XVFB_PID" "$render"
kill -0 "$SHOW_PID" 2>/dev/null || die "the native show ended during the run"
