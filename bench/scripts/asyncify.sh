#!/usr/bin/env bash
# What the show's plain calls over the driver cost a host that cannot block: the probe
# (bench/asyncify_probe.cpp) built with emscripten with and without Asyncify, its
# WebAssembly's size and the median time of RUNS runs of three passes of the show's
# logic in node; then one run whose waits each go back to the event loop.
# Usage: asyncify.sh [-n RUNS]
set -euo pipefail
runs=9
while getopts n: opt; do
  case $opt in
    n) runs=$OPTARG ;;
    *) echo "usage: $0 [-n RUNS]" >&2; exit 2 ;;
  esac
done
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Debian's emcc finds its acorn module only through NODE_PATH.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
src=$root/src
sources=("$src"/app/dizirar8.cpp "$src"/app/leaf_pol.cpp "$src"/scenes/*.cpp "$src"/platform/driver.cpp
  "$src"/platform/layout.cpp "$src"/platform/colour.cpp "$src"/platform/rounded_math.cpp
  "$src"/platform/virtual/virtual_host.cpp "$src"/platform/virtual/recording.cpp)
for kind in plain asyncify; do
  flags=()
  [ "$kind" = asyncify ] && flags=(-DASYNC -sASYNCIFY)
  em++ -std=c++20 -O2 -ffp-contract=off -I"$src" "${flags[@]}" "$root/bench/asyncify_probe.cpp" "${sources[@]}" \
    -o "$out/$kind.js"
  times=()
  for _ in $(seq "$runs"); do
    # node's own fetch cannot load a file path, which this emscripten's loader tries first.
    times+=("$(node --no-experimental-fetch "$out/$kind.js" | sed -n 's/.*, \([0-9.]*\) ms.*/\1/p')")
  done
  median=$(printf '%s\n' "${times[@]}" | sort -g | sed -n "$(((runs + 1) / 2))p")
  echo "asyncify: $kind: wasm $(stat -c %s "$out/$kind.wasm") bytes, 3 passes in $median ms (median of $runs)"
done
echo "asyncify: every wait back to the event loop: $(node --no-experimental-fetch "$out/asyncify.js" sleep)"
