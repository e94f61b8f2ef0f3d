#!/usr/bin/env bash
# The render tool as a user runs it: its outputs (PNG, SVG, frames, trace), its errors
# and what it leaves behind. Needs python3 and rsvg-convert (Debian: librsvg2-bin).
# Usage: render_cli.sh PATH-TO-dizirar8-render
set -u
render=$1
here=$(cd "$(dirname "$0")" && pwd)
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

# The PNG's size is the one asked for, up to the largest side.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}'; }
[ "$(png_size "$work/a.png")" = 320x240 ] || fail "PNG size $(png_size "$work/a.png")"
"$render" --seed 3 --size 16384x2 --png "$work/wide.png" || fail "16384 wide exit $?"
[ "$(png_size "$work/wide.png")" = 16384x2 ] || fail "wide PNG size $(png_size "$work/wide.png")"

# The SVG of a pass: well-formed XML of WxH px with a path for each drawing call that
# falls on the page (Cairo leaves out the few wholly beside it; a filled circle may be
# two, its fill and its outline), and rasterised it is the PNG's picture but for the
# anti-aliasing of the edges.
drawn() { grep -c -E '^(line|circle|pset) ' "$1"; }
filled() { grep -c -E '^circle( [^ ]+){4} [0-9a-f]{6} ' "$1"; }
svg_paths() {
  python3 - "$1" <<'PY'
import sys
import xml.etree.ElementTree as ET
svg = "{http://www.w3.org/2000/svg}"
root = ET.parse(sys.argv[1]).getroot()
drawing = [g for g in root if g.tag == svg + "g"]
paths = sum(1 for g in drawing for e in g.iter(svg + "path"))
print(root.get("width"), root.get("height"), paths)
PY
}
"$render" --seed 3 --size 320x240 --svg "$work/a.svg" || fail "svg exit $?"
read -r svg_w svg_h paths <<< "$(svg_paths "$work/a.svg" || echo x x 0)"
[ "$svg_w $svg_h" = "320px 240px" ] || fail "SVG size '$svg_w $svg_h'"
calls=$(drawn "$work/a.trace")
[ "$paths" -le $((calls + $(filled "$work/a.trace"))) ] && [ "$paths" -ge $((calls * 97 / 100)) ] ||
  fail "SVG paths $paths for $calls calls"

if command -v rsvg-convert > /dev/null; then
  rsvg-convert "$work/a.svg" -o "$work/a-svg.png" || fail "rsvg-convert exit $?"
  python3 "$here/png_compare.py" "$work/a.png" "$work/a-svg.png" 4.0 0.008 > "$work/cmp" || fail "SVG picture: $(cat "$work/cmp")"
else
  fail "rsvg-convert is missing (Debian package librsvg2-bin)"
fi

# Half-way through a pass: fewer drawings than at the end, in the trace, the SVG and the
# picture; the trace is the start of the whole pass's trace.
"$render" --seed 3 --size 320x240 --at 30 --png "$work/at.png" --svg "$work/at.svg" --trace "$work/at.trace" ||
  fail "--at exit $?"
[ "$(drawn "$work/at.trace")" -lt "$calls" ] || fail "--at 30: $(drawn "$work/at.trace") calls, not fewer than $calls"
[ "$(drawn "$work/at.trace")" -gt 0 ] || fail "--at 30: nothing drawn"
head -n "$(wc -l < "$work/at.trace")" "$work/a.trace" | cmp -s - "$work/at.trace" || fail "--at trace is not the start"
read -r _ _ at_paths <<< "$(svg_paths "$work/at.svg" || echo x x 0)"
[ "$at_paths" -lt "$paths" ] || fail "--at 30: $at_paths SVG paths, not fewer than $paths"
cmp -s "$work/at.png" "$work/a.png" && fail "--at 30 picture equals the end"

# Frames: one for each 1/fps s of show time, numbered from 1, the last one the picture
# at the end; nothing on stderr when it isn't a terminal.
"$render" --seed 3 --size 320x240 --fps 1 --frames "$work/frames" 2> "$work/err" || fail "frames exit $?"
[ "$(ls "$work/frames" | wc -l)" = 54 ] || fail "1 fps: $(ls "$work/frames" | wc -l) frames, not 54"
[ "$(ls "$work/frames" | head -1) $(ls "$work/frames" | tail -1)" = "frame-000001.png frame-000054.png" ] ||
  fail "frame names"
cmp -s "$work/frames/frame-000054.png" "$work/a.png" || fail "last frame is not the picture at the end"
cmp -s "$work/frames/frame-000001.png" "$work/frames/frame-000054.png" && fail "first frame equals the last"
[ -s "$work/err" ] && fail "frames wrote to stderr: $(cat "$work/err")"
# A frame is the picture at its moment, in the drawing and in the final hold alike.
for k in 20 52; do
  "$render" --seed 3 --size 320x240 --at $k --png "$work/at$k.png" || fail "--at $k exit $?"
  cmp -s "$work/frames/frame-0000$k.png" "$work/at$k.png" || fail "frame $k is not the picture at $k s"
done
"$render" --seed 3 --size 32x24 --frames "$work/frames10" || fail "10 fps exit $?"
[ "$(ls "$work/frames10" | wc -l)" = 540 ] || fail "10 fps: $(ls "$work/frames10" | wc -l) frames, not 540"
"$render" --seed 3 --size 320x240 --at 30 --fps 2 --frames "$work/frames-at" || fail "frames --at exit $?"
[ "$(ls "$work/frames-at" | wc -l)" = 60 ] || fail "--at 30 at 2 fps: $(ls "$work/frames-at" | wc -l) frames"
cmp -s "$work/frames-at/frame-000060.png" "$work/at.png" || fail "frame at 30 s is not the picture at 30 s"
mkdir "$work/empty"
"$render" --size 32x24 --at 2 --fps 1 --frames "$work/empty/" || fail "frames into an empty folder exit $?"
[ "$(ls "$work/empty" | wc -l)" = 2 ] || fail "empty folder: $(ls "$work/empty" | wc -l) frames"
if command -v script > /dev/null; then
  script -qec "'$render' --size 32x24 --at 3 --fps 1 --frames '$work/tty'" /dev/null > "$work/tty.out" 2>&1
  grep -q 'frames 3/3' "$work/tty.out" || fail "no progress on a terminal: $(cat -v "$work/tty.out")"
fi

# Two passes: twice the calls.
"$render" --seed 3 --passes 2 --trace "$work/d.trace" || fail "two passes exit $?"
[ "$(grep -c '^backcolor ' "$work/d.trace")" = 2 ] || fail "two passes: backcolor lines"

# --help: every option and an example, on stdout.
"$render" --help > "$work/help" || fail "--help exit $?"
for option in --seed --passes --at --size --png --svg --frames --fps --trace --help; do
  grep -q -- "$option" "$work/help" || fail "--help leaves out $option"
done
grep -q '^  dizirar8-render --seed' "$work/help" || fail "--help has no example"
# A help that cannot be written is a failure.
"$render" --help > /dev/full 2> "$work/err"
[ $? = 1 ] || fail "--help into a full disc: exit not 1"
[ "$(cat "$work/err")" = "dizirar8-render: cannot write the help: No space left on device" ] || fail "--help into a full disc: $(cat "$work/err")"

# Standard output, and a pipe or a terminal by its name, get the output straight; no
# file is made by that name. Two outputs there are one place.
(cd "$work" && "$render" --seed 3 --size 320x240 --png - > "$work/stdout.png") || fail "--png - exit $?"
cmp -s "$work/stdout.png" "$work/a.png" || fail "--png - is not the same PNG"
[ -e "$work/-" ] && fail "--png - made a file named -"
"$render" --seed 3 --size 320x240 --png /dev/stdout | cat > "$work/piped.png"
[ "${PIPESTATUS[0]}" = 0 ] || fail "--png /dev/stdout into a pipe: exit ${PIPESTATUS[0]}"
cmp -s "$work/piped.png" "$work/a.png" || fail "--png /dev/stdout into a pipe is not the same PNG"
"$render" --seed 3 --size 320x240 --svg - | grep -q '<svg' || fail "--svg - wrote no SVG"
for args in "--png - --trace -" "--svg - --png /dev/stdout"; do
  # shellcheck disable=SC2086
  "$render" --size 32x24 $args 2> "$work/err" | cat > /dev/null
  [ "${PIPESTATUS[0]}" = 2 ] || fail "'$args': exit ${PIPESTATUS[0]}, not 2"
  grep -q 'write to the same place' "$work/err" || fail "'$args': $(cat "$work/err")"
done
# Nothing asked for is a usage error, not a silent success.
"$render" --seed 3 2> "$work/err" > "$work/out"
[ $? = 2 ] || fail "no output: exit not 2"
grep -q '^dizirar8-render: nothing to write' "$work/err" || fail "no output: $(cat "$work/err")"
# A picture too large for the memory there is says so in its own words.
(ulimit -v 400000; "$render" --size 16384x16384 --png "$work/vast.png" 2> "$work/err")
[ $? = 1 ] || fail "no memory for the picture: exit not 1"
[ "$(cat "$work/err")" = "dizirar8-render: not enough memory for a 16384x16384 picture" ] || fail "no memory: $(cat "$work/err")"

# Bad arguments: one line of error, the usage, exit 2.
for args in "--bogus" "--passes 0" "--size 10" "--seed x" "--png" "--svg" "--at 54.1" "--passes 2 --at 109" \
  "--fps 10" "--frames f --fps 0" "--size 16385x1"; do
  # shellcheck disable=SC2086
  "$render" $args 2> "$work/err" > /dev/null
  status=$?
  [ $status = 2 ] || fail "'$args' exit $status"
  grep -q '^dizirar8-render: ' "$work/err" || fail "'$args' no error line"
  grep -q '^usage: ' "$work/err" || fail "'$args' no usage"
done

# Nothing of ours may be left in `$work`: no temporary file or folder.
temporaries_left() { find "$work" -maxdepth 1 -name '.dizirar8-render.*'; }
no_temporaries() { [ -z "$(temporaries_left)" ]; }
# One line of error and the status (128 + n for a signal).
expect_refusal() { # WHAT STATUS EXPECTED-STATUS ERR-FILE
  [ "$2" = "$3" ] || fail "$1: exit $2, not $3"
  [ "$(wc -l < "$4")" = 1 ] || fail "$1: not one line: $(cat "$4")"
}

# A file that can't be written: one line naming it, exit 1, nothing left behind.
# Unprivileged users are refused what root may do, so these run as a test user.
runs_as=()
if [ "$(id -u)" = 0 ]; then
  # shellcheck source=../test_users.sh
  . "$here/../test_users.sh"
  make_test_user dizirar8-test || fail "no test user"
  runs_as=(as_user dizirar8-test)
  # The user must reach the tool and the folder; the build folder may be private.
  chmod 755 "$work"
  cp "$render" "$work/render"
  user_render="$work/render"
else
  user_render=$render
fi
mkdir "$work/ro"
cp "$work/a.png" "$work/ro/old.png"
chmod 444 "$work/ro/old.png"
chmod 755 "$work/ro"
mkdir "$work/user"
mkdir "$work/user/ro-frames"
chmod 555 "$work/user/ro-frames"
[ ${#runs_as[@]} = 0 ] || chown -R dizirar8-test "$work/user"
for args in "--png $work/ro/x.png" "--svg $work/ro/x.svg" "--size 32x24 --frames $work/ro/frames" \
  "--png $work/ro/old.png" "--size 32x24 --at 1 --fps 1 --frames $work/user/ro-frames"; do
  # shellcheck disable=SC2086
  "${runs_as[@]}" "$user_render" $args 2> "$work/err"
  expect_refusal "'$args'" $? 1 "$work/err"
  grep -q "cannot write ${args##* }: Permission denied" "$work/err" || fail "'$args': $(cat "$work/err")"
done
[ "$(ls -A "$work/ro")" = old.png ] || fail "read-only folder: $(ls -A "$work/ro")"
cmp -s "$work/ro/old.png" "$work/a.png" || fail "a read-only file was changed"
[ "$(stat -c %a "$work/ro/old.png")" = 444 ] || fail "a read-only file's mode was changed"
[ -z "$(ls -A "$work/user/ro-frames")" ] || fail "frames went into a read-only folder"
"$render" --trace "$work/missing/dir/t" 2> "$work/err"
expect_refusal "missing folder" $? 1 "$work/err"
grep -q "$work/missing/dir/t" "$work/err" || fail "missing folder: file not named"
"$render" --png /dev/full/x.png 2> /dev/null && fail "/dev/full/x.png accepted"
# Paths that fail for root too: under a device, under a regular file; a device or an
# existing folder is never replaced by the output, and a folder with files in it is
# left as it is.
for args in "--svg /dev/full/x.svg" "--frames /dev/full/frames" "--frames $work/a.png/frames" \
  "--png /dev/null" "--svg /dev/full" "--trace /dev/full" "--png $work" "--frames $work/a.png" "--png $work/x/"; do
  # shellcheck disable=SC2086
  "$render" --size 32x24 $args 2> "$work/err"
  expect_refusal "'$args'" $? 1 "$work/err"
  grep -q "cannot write ${args#* }: " "$work/err" || fail "'$args': $(cat "$work/err")"
done
[ -c /dev/null ] && [ -c /dev/full ] || fail "a device was replaced"
"$render" --size 32x24 --at 1 --fps 1 --frames "$work/frames" 2> "$work/err"
[ $? = 1 ] || fail "frames into a folder with files accepted"
grep -q "Directory not empty" "$work/err" || fail "full folder: $(cat "$work/err")"
[ "$(ls "$work/frames" | wc -l)" = 54 ] || fail "a folder with files was changed"

# Links are followed, also one that leads nowhere yet; the links stay. A file that is
# replaced keeps its mode.
mkdir "$work/links"
ln -s ../links/new.png "$work/links/dangling"
cp "$work/a.png" "$work/links/old.png"
chmod 640 "$work/links/old.png"
ln -s old.png "$work/links/to-old"
mkdir "$work/links/empty"
ln -s empty "$work/links/to-empty"
"$render" --seed 4 --size 32x24 --at 1 --fps 1 --png "$work/links/dangling" --svg "$work/links/to-old" \
  --frames "$work/links/to-empty" || fail "through links: exit $?"
[ -L "$work/links/dangling" ] && [ -L "$work/links/to-old" ] && [ -L "$work/links/to-empty" ] || fail "a link was replaced"
[ "$(head -c 8 "$work/links/new.png" | od -An -tx1 | tr -d ' ')" = "89504e470d0a1a0a" ] || fail "no PNG where the link leads"
grep -q '<svg' "$work/links/old.png" || fail "no SVG where the link leads"
[ "$(stat -c %a "$work/links/old.png")" = 640 ] || fail "replaced file's mode $(stat -c %a "$work/links/old.png")"
[ -f "$work/links/empty/frame-000001.png" ] || fail "no frames where the link leads"
ln -s loop "$work/links/loop"
"$render" --png "$work/links/loop" 2> "$work/err"
expect_refusal "a link loop" $? 1 "$work/err"

# One place named for two outputs, by the same path, through a link, by another name
# of the same file, or inside the frames folder: a usage error, and nothing written.
mkdir "$work/same" "$work/same/frames"
cp "$work/a.png" "$work/same/a.png"
ln -s a.png "$work/same/link"
ln "$work/same/a.png" "$work/same/hard"
for args in "--png $work/same/x --svg $work/same/x" "--png $work/same/x --trace $work/same/x" \
  "--svg $work/same/x --frames $work/same/x" "--png $work/same/a.png --svg $work/same/link" \
  "--trace $work/same/link --svg $work/same/../same/a.png" "--png $work/same/a.png --svg $work/same/hard" \
  "--frames $work/same/frames --png $work/same/frames/x.png" \
  "--frames $work/same/new --png $work/same/new/x.png" "--frames $work/same/new/ --svg $work/same/./new/a/x.svg"; do
  # shellcheck disable=SC2086
  "$render" --size 32x24 $args 2> "$work/err" > /dev/null
  status=$?
  [ $status = 2 ] || fail "'$args': exit $status, not 2"
  grep -q '^dizirar8-render: .* \(write to the same place\|lies in the --frames folder\)' "$work/err" ||
    fail "'$args': $(cat "$work/err")"
  grep -q '^usage: ' "$work/err" || fail "'$args': no usage"
done
[ "$(ls -A "$work/same" | tr '\n' ' ')" = "a.png frames hard link " ] || fail "same place: $(ls -A "$work/same")"
[ -z "$(ls -A "$work/same/frames")" ] || fail "same place: the frames folder was written"
cmp -s "$work/same/a.png" "$work/a.png" || fail "same place: a file was changed"

# Standard output closed: a trace asked of it is refused before the run, and nothing
# else is written in its place.
"$render" --size 32x24 --png "$work/closed.png" --trace - 2> "$work/err" >&-
expect_refusal "trace to a closed stdout" $? 1 "$work/err"
grep -q "cannot write standard output: it is closed" "$work/err" || fail "closed stdout: $(cat "$work/err")"
[ -e "$work/closed.png" ] && fail "closed stdout: the PNG was written"

# Another user's file in a sticky folder such as /tmp cannot be replaced by us, even
# where we may write it: refused before the run, and the file stays.
if [ ${#runs_as[@]} != 0 ]; then
  install -d -m 1777 "$work/sticky"
  install -m 666 "$work/a.png" "$work/sticky/theirs.png"
  install -d -m 777 "$work/sticky/frames"
  for args in "--png $work/sticky/theirs.png" "--size 32x24 --at 1 --fps 1 --frames $work/sticky/frames"; do
    # shellcheck disable=SC2086
    "${runs_as[@]}" "$user_render" $args 2> "$work/err"
    expect_refusal "sticky '$args'" $? 1 "$work/err"
    grep -q "cannot write ${args##* }: Operation not permitted: it belongs to another user, in a sticky folder" \
      "$work/err" || fail "sticky '$args': $(cat "$work/err")"
  done
  cmp -s "$work/sticky/theirs.png" "$work/a.png" || fail "sticky: their file was changed"
  [ "$(ls -A "$work/sticky" | tr '\n' ' ')" = "frames theirs.png " ] || fail "sticky: $(ls -A "$work/sticky")"
fi

# A write that fails half-way (a file size limit, which binds root too) leaves nothing.
(ulimit -f 8; "$render" --seed 3 --size 320x240 --fps 2 --frames "$work/big" 2> "$work/err")
expect_refusal "frames past the size limit" $? 1 "$work/err"
grep -q "cannot write $work/big: frame-[0-9]*\.png: File too large" "$work/err" || fail "size limit: $(cat "$work/err")"
[ -e "$work/big" ] && fail "frames past the size limit left a folder"
(ulimit -f 8; "$render" --seed 3 --size 640x480 --png "$work/big.png" --svg "$work/big.svg" 2> "$work/err")
expect_refusal "PNG past the size limit" $? 1 "$work/err"
grep -q "cannot write $work/big.png: File too large" "$work/err" || fail "PNG size limit: $(cat "$work/err")"
[ -e "$work/big.png" ] || [ -e "$work/big.svg" ] && fail "a file past the size limit was left"
no_temporaries || fail "temporary file left behind"

# Frames that could never fit are refused after the first, with the estimate.
"$render" --size 32x24 --passes 1000000 --fps 1000 --frames "$work/huge" 2> "$work/err"
expect_refusal "54025000000 frames" $? 1 "$work/err"
grep -q "cannot write $work/huge: 54025000000 frames need about [0-9.]* [kMGTPE]B (the first took [0-9.]* [a-zA-Z]*), more than the [0-9.]* [a-zA-Z]* free there" \
  "$work/err" || fail "too many frames: $(cat "$work/err")"
[ -e "$work/huge" ] && fail "too many frames: a folder was left"
no_temporaries || fail "too many frames: the temporary folder was left"
# The frames of a pass grow as it draws: the estimate follows the frames written, and
# refuses a pass of 20 MB on an 8 MB file system before the space runs out. As root,
# where a small file system can be mounted.
mkdir "$work/small"
if mount -t tmpfs -o size=8m tmpfs "$work/small" 2> /dev/null; then
  "$render" --seed 3 --size 320x240 --frames "$work/small/frames" 2> "$work/err"
  expect_refusal "frames on a small file system" $? 1 "$work/err"
  grep -q "cannot write $work/small/frames: 540 frames need about [0-9.]* MB (the first [0-9]* took " "$work/err" ||
    fail "small file system: $(cat "$work/err")"
  [ -z "$(ls -A "$work/small")" ] || fail "small file system: $(ls -A "$work/small")"
  umount "$work/small"
fi

# A signal mid-run at 4K: every temporary file and folder removed, one line, and the
# tool ends by the signal. Job control, so that the background run does not start with
# SIGINT ignored.
set -m
# The files the run is writing with no name yet, whether one of them has been written
# to, and how many frames are in the temporary folder.
unnamed() { find /proc/"$run"/fd -lname "$work/#*" 2> /dev/null | wc -l; }
unnamed_written() {
  local fd
  for fd in /proc/"$run"/fd/*; do
    case $(readlink "$fd" 2> /dev/null) in "$work/#"*) [ -s "$fd" ] && return 0 ;; esac
  done
  return 1
}
frames_in_temp() { find "$work" -mindepth 2 -path "$work/.dizirar8-render.*/frame-*" | wc -l; }
wait_until() { # CONDITION: shell code, tried every 50 ms for up to 30 s while the run lasts
  for _ in $(seq 600); do
    eval "$1" && return 0
    kill -0 "$run" 2> /dev/null || return 1
    sleep 0.05
  done
  return 1
}
# The shell's notes on the ended jobs go nowhere.
exec 3>&2 2> /dev/null
# A core is no use here.
ulimit -c 0
# Each case: the signal, the status it ends with, what the run writes, and the name
# the one line gives it. A fault (SIGSEGV) cleans up as any other signal does.
for case in "INT 130 frames" "TERM 143 frames" "HUP 129 frames" "TERM 143 png" "INT 130 all" "TERM 143 png-write" \
  "QUIT 131 all" "USR1 138 frames" "USR2 140 png" "ALRM 142 frames" "VTALRM 154 png" "XCPU 152 all" \
  "SEGV 139 frames" "RTMIN 162 png a real-time signal"; do
  read -r sig code what said <<< "$case"
  [ -z "$said" ] && said=SIG$sig
  attempts=1
  [ "$what" = png-write ] && attempts=5
  for _ in $(seq $attempts); do
    case $what in
      frames) "$render" --size 3840x2160 --frames "$work/sig-frames" 2> "$work/err" & ;;
      png | png-write) "$render" --size 3840x2160 --passes 3 --png "$work/sig.png" 2> "$work/err" & ;;
      all) "$render" --size 3840x2160 --passes 3 --png "$work/sig.png" --svg "$work/sig.svg" --trace "$work/sig.trace" \
        --frames "$work/sig-frames" 2> "$work/err" & ;;
    esac
    run=$!
    case $what in
      frames | all) wait_until '[ "$(frames_in_temp)" -ge 3 ]' ;;
      png) wait_until '[ "$(unnamed)" -ge 1 ]' ;;
      # Once the PNG's encoding has begun writing it.
      png-write) wait_until unnamed_written ;;
    esac
    kill -"$sig" "$run" 2> /dev/null
    wait "$run"
    status=$?
    # An encoding that finished before the signal came is tried again.
    [ "$what" = png-write ] && [ $status = 0 ] && rm -f "$work/sig.png" && continue
    break
  done
  expect_refusal "SIG$sig mid $what" $status "$code" "$work/err"
  grep -q "^dizirar8-render: stopped by $said; its unfinished files are removed$" "$work/err" ||
    fail "SIG$sig mid $what: $(cat "$work/err")"
  no_temporaries || fail "SIG$sig mid $what: left $(temporaries_left)"
  for left in sig-frames sig.png sig.svg sig.trace; do
    [ -e "$work/$left" ] && fail "SIG$sig mid $what: $left was written"
  done
done
# SIGKILL gives no chance to clean up: the files had no names and leave nothing, and
# the frames folder it leaves is removed by the next run in that folder; a live run's
# folder stays.
"$render" --size 3840x2160 --passes 3 --png "$work/kill.png" --svg "$work/kill.svg" --frames "$work/kill-frames" \
  2> "$work/err" &
run=$!
wait_until '[ "$(frames_in_temp)" -ge 3 ] && [ "$(unnamed)" -ge 2 ]' || fail "SIGKILL: the run never got going"
kill -KILL "$run"
wait "$run"
[ "$(temporaries_left | wc -l)" = 1 ] || fail "SIGKILL: left $(temporaries_left)"
sleep 600 &
alive=$!
mkdir "$work/.dizirar8-render.$alive.abcdef"
"$render" --size 32x24 --png "$work/after-kill.png" || fail "after SIGKILL: exit $?"
[ "$(temporaries_left)" = "$work/.dizirar8-render.$alive.abcdef" ] || fail "after SIGKILL: left $(temporaries_left)"
kill "$alive"
rmdir "$work/.dizirar8-render.$alive.abcdef"
for left in kill-frames kill.png kill.svg; do
  [ -e "$work/$left" ] && fail "SIGKILL: $left was written"
done
set +m
exec 2>&3 3>&-
# When the reader of the trace goes away: the same cleaning up, without a word.
"$render" --size 3840x2160 --png "$work/pipe.png" --trace - 2> "$work/err" | head -c 10 > /dev/null
status=${PIPESTATUS[0]}
[ "$status" = 141 ] || fail "trace reader gone: exit $status, not 141"
[ -s "$work/err" ] && fail "trace reader gone: $(cat "$work/err")"
[ -e "$work/pipe.png" ] && fail "trace reader gone: the PNG was written"
no_temporaries || fail "trace reader gone: a temporary file was left"

# Started with standard error closed, as some launchers start programs: a
# library's warning (here fontconfig's, without its configuration) goes nowhere, not
# into the trace or the picture that took the stream's number.
FONTCONFIG_FILE=/nonexistent "$render" --seed 3 --size 64x48 --at 3 --svg "$work/open.svg" \
  --trace "$work/open.trace" 2> /dev/null || fail "streams open: exit $?"
FONTCONFIG_FILE=/nonexistent "$render" --seed 3 --size 64x48 --at 3 --svg "$work/closed.svg" \
  --trace "$work/closed.trace" 2>&- || fail "streams closed: exit $?"
cmp -s "$work/open.svg" "$work/closed.svg" || fail "streams closed: the SVG differs: $(head -c 80 "$work/closed.svg")"
cmp -s "$work/open.trace" "$work/closed.trace" || fail "streams closed: the trace differs"

if [ $failures = 0 ]; then echo "render tool: 1 passed, 0 failed"; else echo "render tool: 0 passed, 1 failed"; exit 1; fi
