#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds what a musician installs, into dist/, for x86-64 (amd64, the default) or, cross-built
# on an x86-64 machine, for arm64 (tools/package.sh --arch arm64):
#   quenrix-transient-designer_VERSION-1_ARCH.deb          the Debian package
#   quenrix-transient-designer-dbgsym_VERSION-1_ARCH.deb   its debug files, by build ID
#   quenrix-transient-designer-VERSION-linux-MACHINE.tar.gz  the same files with install.sh
#   quenrix-transient-designer-VERSION-linux-MACHINE-debug.tar.gz  the tarball's debug files
#   SHA256SUMS, of every package and tarball in dist/ (both architectures when both are built)
# MACHINE is x86_64 or aarch64.
# Two runs on one commit give the same bytes wherever and whenever they run: every date is
# the last commit's (SOURCE_DATE_EPOCH), no build path goes into a binary, and archive
# members are sorted with fixed owners and modes.
# QUENRIX_BUILD_DIR picks the build tree (default build, shared with the other scripts, or
# build-arm64 for arm64).
set -euo pipefail
cd "$(dirname "$0")/.."
arch=amd64
case "${1:-}" in
  --arch) arch=${2:?usage: package.sh [--arch amd64|arm64]} ;;
  "") ;;
  *) echo "usage: package.sh [--arch amd64|arm64]" >&2; exit 2 ;;
esac
[ "$(dpkg --print-architecture)" = amd64 ] || { echo "package.sh: builds on amd64 only (arm64 cross-built)" >&2; exit 1; }
case $arch in
  amd64) machine=x86_64 label=x86-64 cross="" deps=package default_build=build cross_options=() ;;
  arm64)
    machine=aarch64 label="arm64 (aarch64)" cross=aarch64-linux-gnu- deps=package-arm64 default_build=build-arm64
    cross_options=(-DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake) ;;
  *) echo "package.sh: no architecture $arch (amd64 or arm64)" >&2; exit 2 ;;
esac
. tools/build-env.sh
tools/install-deps.sh "$deps"
umask 022
export LC_ALL=C.UTF-8 TZ=UTC

build=$(realpath -m "${QUENRIX_BUILD_DIR:-$default_build}")
tests=()
if [ -f "$build/CMakeCache.txt" ]; then
  # An existing tree keeps its toolchain (CMake would only warn that it is given again).
  grep -q '^QUENRIX_ARM64_SYSROOT:' "$build/CMakeCache.txt" && tree_arch=arm64 || tree_arch=amd64
  [ "$tree_arch" = "$arch" ] || { echo "package.sh: $build is a build tree for $tree_arch, not $arch" >&2; exit 1; }
  cross_options=()
else
  tests=(-DQUENRIX_BUILD_TESTS=OFF)
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release "${cross_options[@]}" "${tests[@]}" "${juce_option[@]}"
cmake --build "$build" --parallel "$(nproc)" --target Quenrix_VST3 Quenrix_LV2 Quenrix_CLAP Quenrix_Standalone quenrix-render quenrix_presets

name=quenrix-transient-designer
version=$(sed -nE 's/^project\(Quenrix VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
revision=1
debversion=$version-$revision
art=$build/Quenrix_artefacts/Release
# dpkg-shlibdeps and dpkg-gencontrol work for the architecture packaged.
export DEB_HOST_ARCH=$arch

work=$build/package
rm -rf "$work"
mkdir -p "$work" dist
# dpkg-shlibdeps and dpkg-gencontrol find a package's files in debian/PACKAGE.
src=$work/src
root=$src/debian/$name
debug=$work/debug

# The installed tree, as the Debian package lays it out under /.
install -d "$src/debian" "$root/usr/lib/vst3" "$root/usr/lib/lv2" "$root/usr/lib/clap" "$root/usr/bin"
cp -R "$art/VST3/Quenrix_Demo.vst3" "$root/usr/lib/vst3/"
cp -R "$art/LV2/Quenrix_Demo.lv2" "$root/usr/lib/lv2/"
install -m 644 "$art/CLAP/Quenrix_Demo.clap" "$root/usr/lib/clap/"
install -m 755 "$art/Standalone/Quenrix_Demo" "$root/usr/bin/$name"
install -m 755 "$build/tools/quenrix-render" "$root/usr/bin/quenrix-render"
# The factory presets: the LV2's are in its bundle, the VST3's where VST3 hosts look for them.
install -d "$root/usr/share/vst3/presets/Quenrix"
cp -R "$art/VST3/presets/Quenrix/Quenrix_Demo" "$root/usr/share/vst3/presets/Quenrix/"
install -D -m 644 packaging/com.quenrix.transientdesigner.desktop "$root/usr/share/applications/com.quenrix.transientdesigner.desktop"
install -D -m 644 packaging/com.quenrix.transientdesigner.metainfo.xml "$root/usr/share/metainfo/com.quenrix.transientdesigner.metainfo.xml"
install -D -m 644 packaging/icons/com.quenrix.transientdesigner.svg "$root/usr/share/icons/hicolor/scalable/apps/com.quenrix.transientdesigner.svg"
for png in packaging/icons/hicolor/*/apps/*.png; do
  install -D -m 644 "$png" "$root/usr/share/icons/${png#packaging/icons/}"
done
install -d "$root/usr/share/man/man1"
for page in packaging/man/*.1; do
  gzip -9nc "$page" >"$root/usr/share/man/man1/$(basename "$page").gz"
done
doc=$root/usr/share/doc/$name
install -D -m 644 packaging/copyright "$doc/copyright"
gzip -9nc packaging/changelog >"$doc/changelog.gz"
gzip -9nc packaging/changelog.Debian >"$doc/changelog.Debian.gz"
install -D -m 644 packaging/lintian-overrides "$root/usr/share/lintian/overrides/$name"

# Stripped binaries; their debug information goes aside, found by build ID as gdb looks for it.
elves=("$root/usr/lib/vst3/Quenrix_Demo.vst3/Contents/$machine-linux/Quenrix_Demo.so"
       "$root/usr/lib/lv2/Quenrix_Demo.lv2/libQuenrix_Demo.so" "$root/usr/lib/clap/Quenrix_Demo.clap"
       "$root/usr/bin/$name" "$root/usr/bin/quenrix-render")
build_ids=()
for elf in "${elves[@]}"; do
  id=$(readelf -n "$elf" | sed -n 's/^ *Build ID: *//p')
  [ -n "$id" ] || { echo "package.sh: $elf has no build ID" >&2; exit 1; }
  build_ids+=("$id")
  target=$debug/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  install -d "$(dirname "$target")"
  "${cross}objcopy" --only-keep-debug --compress-debug-sections=zlib "$elf" "$target"
  chmod 644 "$target"
  case $elf in
    *.so | *.clap) "${cross}strip" --remove-section=.comment --strip-unneeded "$elf"; chmod 644 "$elf" ;;
    *) "${cross}strip" --remove-section=.comment "$elf" ;;
  esac
done

# Fixed modes and dates on everything that is archived.
normalise() {
  find "$1" -type d -exec chmod 755 {} +
  find "$1" -type f ! -perm -u+x -exec chmod 644 {} +
  find "$1" -type f -perm -u+x -exec chmod 755 {} +
  find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# Depends, computed from the binaries as Debian's own packages compute it. JUCE opens the X11
# libraries it draws with at run time (dlopen), out of dpkg-shlibdeps' sight: a stub linked
# against exactly those (see JUCE's juce_XSymbols_linux.h) lets it resolve them the same way.
cp packaging/control "$src/debian/control"
cp packaging/changelog.Debian "$src/debian/changelog"
# (JUCE_USE_XRENDER is off: JUCE never opens libXrender.)
x11=(-lX11 -lXext -lXcursor -lXinerama -lXrandr)
stub=$src/debian/x11-stub/x11-stub
install -d "$(dirname "$stub")"
echo 'int main (void) { return 0; }' >"$work/x11-stub.c"
# A cross build's libraries, and the packages that hold them, are in its sysroot.
shlibdeps_options=()
if [ -n "$cross" ]; then
  sysroot=$(sed -n 's/^QUENRIX_ARM64_SYSROOT:PATH=//p' "$build/CMakeCache.txt")
  sysroot_option=(--sysroot="$sysroot")
  shlibdeps_options=(--admindir="$sysroot/var/lib/dpkg" -l"$sysroot/lib/aarch64-linux-gnu" -l"$sysroot/usr/lib/aarch64-linux-gnu")
else
  sysroot_option=()
fi
"${cross}gcc" "${sysroot_option[@]}" "$work/x11-stub.c" -o "$stub" -Wl,--no-as-needed "${x11[@]}"
# The render tool opens lilv only to render through an LV2: a second stub makes it Recommends.
lilv_stub=$src/debian/x11-stub/lilv-stub
"${cross}gcc" "${sysroot_option[@]}" "$work/x11-stub.c" -o "$lilv_stub" -Wl,--no-as-needed -llilv-0
(cd "$src" && dpkg-shlibdeps "${shlibdeps_options[@]}" -Tdebian/substvars -dDepends "${elves[@]}" "$stub" -dRecommends "$lilv_stub" 2> >(grep -v "uses none of the library's symbols\|no dependency information found for\|should already be installed in their package" >&2))
# The shlibs file of Debian 12's ALSA names its package libasound2; Debian 13 and Ubuntu 24.04
# renamed it libasound2t64. Naming both, at the same version, resolves on either.
sed -i -E 's/(=|, )libasound2( \([^)]*\))?(,|$)/\1libasound2t64\2 | libasound2\2\3/' "$src/debian/substvars"
# A package tree's md5sums, then its control file (written by the command given), both dated,
# then the .deb.
build_deb() { # tree output control-command...
  local tree=$1 output=$2
  shift 2
  normalise "$tree"
  install -d -m 755 "$tree/DEBIAN"
  (cd "$tree" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) >"$tree/DEBIAN/md5sums"
  "$@"
  chmod 644 "$tree/DEBIAN/md5sums" "$tree/DEBIAN/control"
  touch -h -d "@$SOURCE_DATE_EPOCH" "$tree/DEBIAN" "$tree/DEBIAN"/*
  dpkg-deb --root-owner-group -Zxz --threads-max=1 --build "$tree" "$output" >/dev/null
}

main_control() {
  (cd "$src" && dpkg-gencontrol -p$name -P"$root" -Tdebian/substvars -cdebian/control -ldebian/changelog)
}
build_deb "$root" "dist/${name}_${debversion}_$arch.deb" main_control

# The debug package, as Debian's debhelper makes one: its documents are the main package's,
# which it depends on at the same version.
install -d "$debug/usr/share/doc"
ln -s "$name" "$debug/usr/share/doc/$name-dbgsym"
debug_control() {
  cat >"$debug/DEBIAN/control" <<EOF
Package: $name-dbgsym
Source: $name
Version: $debversion
Auto-Built-Package: debug-symbols
Architecture: $arch
Maintainer: Quenrix <support@quenrix.example>
Installed-Size: $(du -sk --apparent-size "$debug/usr" | cut -f1)
Depends: $name (= $debversion)
Section: debug
Priority: optional
Description: debug symbols for $name
Build-Ids: $(printf '%s\n' "${build_ids[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
EOF
}
build_deb "$debug" "dist/${name}-dbgsym_${debversion}_$arch.deb" debug_control

# The portable tarball: the same files under one folder, with an installer into the user's
# own folders. bin, lib and share mirror /usr.
base=$name-$version-linux-$machine
tree=$work/$base
install -d "$tree"
cp -R "$root/usr/bin" "$root/usr/lib" "$root/usr/share" "$tree/"
rm -r "$tree/share/lintian"
install -m 755 packaging/install.sh "$tree/install.sh"
install -m 644 LICENSE "$tree/LICENSE"
# The README names the processor the tarball is for.
sed -e "s/ for x86-64 Linux\$/ for $label Linux/" -e "s/-linux-x86_64-/-linux-$machine-/g" packaging/README.tarball >"$tree/README"
chmod 644 "$tree/README"
normalise "$tree"
archive() { # folder-parent folder output
  tar -C "$1" --sort=name --format=gnu --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
    -cf - "$2" | gzip -9n >"$3"
}
archive "$work" "$base" "dist/$base.tar.gz"
mv "$debug/usr/lib/debug" "$work/$base-debug"
archive "$work" "$base-debug" "dist/$base-debug.tar.gz"

(cd dist && rm -f SHA256SUMS && sha256sum -- *.deb *.tar.gz >SHA256SUMS)
ls -l dist
