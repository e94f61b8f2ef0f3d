#!/usr/bin/env bash
# The Debian package as built: its files, its desktop entries and registrations with
# the screen-saver frameworks, dependencies that are installed packages, no error or
# warning from lintian, and the unpacked program starting in a private Xvfb.
# Usage: check_package.sh <build folder>
set -euo pipefail
build=$1
scratch=$(mktemp -d)
cleanup() {
  if [ -n "${show:-}" ]; then kill "$show" 2>/dev/null; wait "$show" 2>/dev/null; fi || true
  [ -n "${server:-}" ] && kill "$server" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "check_package: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$scratch/out" >/dev/null) || fail "cpack failed"
deb=$(ls "$scratch"/out/dizirar8_*.deb)
dpkg-deb -x "$deb" "$scratch/root"
for f in usr/bin/dizirar8 usr/bin/dizirar8-render usr/bin/dizirar8-idle usr/lib/dizirar8/captions/dizirar8-captions.so \
         usr/share/applications/dizirar8.desktop \
         usr/share/applications/screensavers/dizirar8.desktop usr/share/xscreensaver/config/dizirar8.xml \
         usr/share/man/man6/dizirar8.6.gz usr/share/man/man1/dizirar8-render.1.gz \
         usr/share/man/man1/dizirar8-idle.1.gz usr/lib/systemd/user/dizirar8-idle.service \
         usr/share/doc/dizirar8/copyright usr/share/doc/dizirar8/changelog.gz \
         usr/share/icons/hicolor/scalable/apps/dizirar8.svg \
         usr/share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/dizirar8.png; do
  [ -s "$scratch/root/$f" ] || fail "missing $f"
done
for entry in dizirar8.desktop screensavers/dizirar8.desktop; do
  desktop-file-validate "$scratch/root/usr/share/applications/$entry" || fail "bad desktop entry $entry"
done

# XScreenSaver, MATE and Xfce run programs from libexec/xscreensaver only: the link
# there leads to the program, and the theme entry names the link.
[ "$(readlink "$scratch/root/usr/libexec/xscreensaver/dizirar8")" = ../../bin/dizirar8 ] ||
  fail "usr/libexec/xscreensaver/dizirar8 is not a link to ../../bin/dizirar8"
theme=$scratch/root/usr/share/applications/screensavers/dizirar8.desktop
grep -qx 'Exec=/usr/libexec/xscreensaver/dizirar8 --root' "$theme" || fail "theme entry runs $(grep ^Exec= "$theme")"
grep -qx 'TryExec=/usr/libexec/xscreensaver/dizirar8' "$theme" || fail "theme entry tries $(grep ^TryExec= "$theme")"
grep -q '<command arg="--root"/>' "$scratch/root/usr/share/xscreensaver/config/dizirar8.xml" ||
  fail "the XScreenSaver settings file does not run dizirar8 --root"

# The watcher's user unit runs the installed watcher, with the graphical session; the
# package starts nothing at login by itself.
unit=$scratch/root/usr/lib/systemd/user/dizirar8-idle.service
grep -qx 'ExecStart=/usr/bin/dizirar8-idle' "$unit" || fail "the user unit runs $(grep ^ExecStart= "$unit")"
grep -qx 'PartOf=graphical-session.target' "$unit" || fail "the user unit is not part of the graphical session"
[ ! -e "$scratch/root/etc/xdg/autostart" ] || fail "the package starts something at login"

# Debian 12's lintian: no error and no warning.
lintian --fail-on error,warning "$deb" >"$scratch/lintian" 2>&1 ||
  fail "lintian: $(grep -E '^[EW]: ' "$scratch/lintian" | tr '\n' ';' || cat "$scratch/lintian")"

# Every dependency names a package that is installed here, the ones linked among them.
depends=$(dpkg-deb -f "$deb" Depends)
for p in libxcb1 libxcb-shm0 libxcb-sync1 libsystemd0 libwayland-client0 libcairo2 fonts-dejavu-core; do
  grep -q "\b$p\b" <<<"$depends" || fail "Depends lacks $p: $depends"
done
for p in $(tr ',' '\n' <<<"$depends" | sed 's/(.*)//; s/|.*//' | tr -d ' '); do
  [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = "install ok installed" ] || fail "$p is not installed"
done
for program in bin/dizirar8 bin/dizirar8-idle lib/dizirar8/captions/dizirar8-captions.so; do
  ldd "$scratch/root/usr/$program" | grep -q "not found" && fail "unresolved libraries of $program"
done

# The unpacked program shows its window, with its captions' module found beside it.
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
server=$!
read -r -t 20 number <&"$fd" || fail "Xvfb gave no display"
mkdir -m 700 "$scratch/run"
# Not on the compositor of a desktop the test may run in: on Xvfb.
env -u WAYLAND_DISPLAY DISPLAY=:$number XDG_RUNTIME_DIR=$scratch/run "$scratch/root/usr/bin/dizirar8" \
  2>"$scratch/show.err" &
show=$!
for _ in $(seq 100); do
  if DISPLAY=:$number xdotool search --onlyvisible --name "Dizirar8 Prg" >/dev/null 2>&1; then
    [ ! -s "$scratch/show.err" ] || fail "the installed program said: $(cat "$scratch/show.err")"
    exit 0
  fi
  kill -0 "$show" 2>/dev/null || fail "the installed program ended"
  sleep 0.1
done
fail "the installed program showed no window"
