#!/usr/bin/env bash
# Installs the Debian packages a build needs, only those missing; with sudo when
# not run as root. Usage: install-deps.sh run|test|package|windows|web
set -euo pipefail

run_packages=(cmake make g++ pkg-config libcairo2-dev libfontconfig-dev libxcb1-dev libxcb-shm0-dev libxcb-xinerama0-dev
              libxcb-screensaver0-dev libxcb-dpms0-dev libxcb-randr0-dev libxcb-render0-dev libxcb-sync-dev
              libsystemd-dev fonts-dejavu-core
              libwayland-dev wayland-protocols libwayland-bin)
# What `make package` needs beyond a build: dpkg-shlibdeps for the library
# dependencies, and file, with which CPack finds the programs to give it.
package_packages=(dpkg-dev file)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool x11-utils x11-apps
               libx11-dev libxfixes-dev zlib1g-dev openbox wmctrl imagemagick python3
               x11-xserver-utils desktop-file-utils dpkg-dev xserver-xorg-core xserver-xorg-video-dummy
               librsvg2-bin util-linux passwd sway grim wtype cage xwayland lintian
               xscreensaver xscreensaver-data mate-screensaver dbus-daemon
               wine wine64 fonts-wine xserver-xephyr mutter kwin-wayland)
# The Windows cross-build: the compiler, and dpkg-source for Debian's pixman and Cairo.
windows_packages=(cmake make pkg-config g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 dpkg-dev xz-utils)
# The page: emscripten (with node and its acorn module), and the browser its tests run in.
web_packages=(cmake make emscripten nodejs node-acorn chromium python3 imagemagick)

case "${1:-}" in
  run) wanted=("${run_packages[@]}") ;;
  test) wanted=("${run_packages[@]}" "${package_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}"
              "${web_packages[@]}") ;;
  package) wanted=("${run_packages[@]}" "${package_packages[@]}") ;;
  windows) wanted=("${run_packages[@]}" "${windows_packages[@]}") ;;
  web) wanted=("${web_packages[@]}") ;;
  *) echo "usage: $0 run|test|package|windows|web" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
