#!/usr/bin/env bash
# Cross-builds pixman and Cairo for 64-bit Windows, static, from Debian's own source
# packages, into PREFIX (the Windows build folder's deps/). Sources come through the
# machine's own apt configuration: its deb entries, read as deb-src, in a temporary apt
# folder. A finished prefix is kept, so a second build does not rebuild them.
# Usage: windows-deps.sh PREFIX
set -euo pipefail

prefix=$(realpath -m "${1:?usage: $0 PREFIX}")
host=x86_64-w64-mingw32
# The stamp holds this script's own checksum: a changed recipe builds them again.
stamp=$prefix/.built
recipe=$(sha256sum "$0" | cut -d' ' -f1)
[ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ] && exit 0
# What an older recipe installed goes first (only what it installs: PREFIX may hold more).
rm -rf "${prefix:?}/include" "${prefix:?}/lib" "$stamp"

for tool in $host-gcc-posix $host-g++-posix apt-get dpkg-source make; do
  command -v "$tool" >/dev/null || { echo "windows-deps: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
apt_dir=$work/apt
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"

# The system's own entries, as source entries.
shopt -s nullglob
for f in /etc/apt/sources.list.d/*.sources; do
  sed -E 's/^Types:.*/Types: deb-src/' "$f" > "$apt_dir/sources.list.d/$(basename "$f")"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$f" > "$apt_dir/sources.list.d/$(basename "$f").list"
done
shopt -u nullglob
apt_opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
          -o "APT::Sandbox::User=root" -o "Debug::NoLocking=1")
apt-get "${apt_opts[@]}" -qq update
cd "$work"
# A package whose Debian changes the archive cannot give is built from its upstream
# tarball, which the source package holds unchanged.
for package in pixman cairo; do
  apt-get "${apt_opts[@]}" -qq --download-only source "$package" >/dev/null 2>&1 || true
  if ! dpkg-source --no-check -x "${package}"_*.dsc "$package-src" >/dev/null 2>&1; then
    orig=$(ls "${package}"_*.orig.tar.* 2>/dev/null | head -1)
    [ -n "$orig" ] || { echo "windows-deps: cannot fetch the source of $package" >&2; exit 1; }
    rm -rf "$package-src" && mkdir "$package-src" && tar -xf "$orig" -C "$package-src" --strip-components=1
  fi
  # Debian's patches touch the autotools inputs; the generated files still fit them,
  # and the tools that would make them again are not needed.
  (cd "$package-src" && touch aclocal.m4 && sleep 1 && touch configure && sleep 1 &&
    find . \( -name Makefile.in -o -name config.h.in \) -exec touch {} +)
done

export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib STRIP=$host-strip
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
export CFLAGS="-O2 -ffp-contract=off" CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib"
jobs=${JOBS:-6}

(cd pixman-src &&
  ./configure --host=$host --prefix="$prefix" --enable-static --disable-shared --disable-gtk --disable-libpng \
    --disable-openmp --disable-arm-iwmmxt --disable-loongson-mmi >build.log 2>&1 &&
  make -j"$jobs" -C pixman >>build.log 2>&1 && make -C pixman install >>build.log 2>&1 &&
  make install-pkgconfigDATA >>build.log 2>&1) || { tail -30 pixman-src/build.log >&2; exit 1; }

(cd cairo-src &&
  ./configure --host=$host --prefix="$prefix" --enable-static --disable-shared \
    --enable-win32=yes --enable-win32-font=yes --disable-png --disable-svg --disable-pdf --disable-ps \
    --disable-script --disable-xlib --disable-xcb --disable-xlib-xrender --disable-ft --disable-fc \
    --disable-gobject --disable-interpreter --disable-trace --disable-full-testing --disable-valgrind \
    --disable-egl --disable-glx --disable-wgl --disable-gl --disable-glesv2 \
    --disable-quartz --disable-tee --disable-xml --disable-symbol-lookup >build.log 2>&1 &&
  make -j"$jobs" -C src >>build.log 2>&1 && make -C src install >>build.log 2>&1 &&
  make install-pkgconfigDATA >>build.log 2>&1 || make -C src install-pkgconfigDATA >>build.log 2>&1) ||
  { tail -40 cairo-src/build.log >&2; exit 1; }

echo "$recipe" > "$stamp"
