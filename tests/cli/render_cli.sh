#!/usr/bin/env bash
# The render tool as a user runs it: its outputs, its errors and what it leaves behind.
# Usage: render_cli.sh PATH-TO-dizirar8-render
set -u
render=$1
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A pass to a PNG and a trace.
"$render" --seed 3 --size 320x240 --png "$work/a.png" --trace "$work/a.trace" || fail "render exit $?"
[ "$(head -c 8 "$work/a.png" | od -An -tx1 | tr -d ' ')" = "89504e470d0a1a0a" ] || fail "not a PNG"
[ "$(grep -c '^random ' "$work/a.trace")" = 1741 ] || fail "random lines: $(grep -c '^random ' "$work/a.trace")"
[ "$(grep -c '^timeout$' "$work/a.trace")" = 1881 ] || fail "timeout lines"
[ "$(grep -c '^pause$' "$work/a.trace")" = 1 ] || fail "pause lines"
grep -q -v -E '^(random|backcolor|line|circle|pset|pump|timeout|waitabit|pause)( |$)' "$work/a.trace" && fail "unknown trace line"

# The trace to standard output equals the trace to a file; the same seed, the same PNG.
"$render" --seed 3 --trace - > "$work/b.trace" || fail "stdout trace exit $?"
cmp -s "$work/a.trace" "$work/b.trace" || fail "stdout trace differs"
"$render" --seed 3 --size 320x240 --png "$work/c.png" || fail "second render exit $?"
cmp -s "$work/a.png" "$work/c.png" || fail "same seed gave a different PNG"

# Two passes: twice the calls.
"$render" --seed 3 --passes 2 --trace "$work/d.trace" || fail "two passes exit $?"
[ "$(grep -c '^backcolor ' "$work/d.trace")" = 2 ] || fail "two passes: backcolor lines"

# Bad arguments: one line of error, the usage, exit 2.
for args in "--bogus" "--passes 0" "--size 10" "--seed x" "--png"; do
  # shellcheck disable=SC2086
  "$render" $args 2> "$work/err" > /dev/null
  status=$?
  [ $status = 2 ] || fail "'$args' exit $status"
  grep -q '^dizirar8-render: ' "$work/err" || fail "'$args' no error line"
  grep -q '^usage: ' "$work/err" || fail "'$args' no usage"
done

# A file that can't be written: one line naming it, exit 1, nothing left behind.
mkdir "$work/ro"
chmod a-w "$work/ro"
if [ "$(id -u)" != 0 ]; then
  "$render" --png "$work/ro/x.png" 2> "$work/err"
  status=$?
  [ $status = 1 ] || fail "read-only folder exit $status"
  grep -q "$work/ro/x.png" "$work/err" || fail "error does not name the file"
  [ -z "$(ls -A "$work/ro")" ] || fail "read-only folder not left empty"
fi
"$render" --trace "$work/missing/dir/t" 2> "$work/err"
status=$?
[ $status = 1 ] || fail "missing folder exit $status"
[ "$(wc -l < "$work/err")" = 1 ] || fail "missing folder: not one line"
grep -q "$work/missing/dir/t" "$work/err" || fail "missing folder: file not named"
"$render" --png /dev/full/x.png 2> /dev/null && fail "/dev/full/x.png accepted"
ls -A "$work" | grep -q '^\.dizirar8-render' && fail "temporary file left behind"

if [ $failures = 0 ]; then echo "render tool: 1 passed, 0 failed"; else echo "render tool: 0 passed, 1 failed"; exit 1; fi
