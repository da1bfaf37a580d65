#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Makes (once, then cached) an arm64 Debian 12 root and prints its path:
#   tools/arm64-root.sh sysroot         the -dev packages the build links against (those of
#                                       tools/install-deps.sh's build and test lists), the cross
#                                       build's CMAKE_SYSROOT and the root qemu runs its programs in
#   tools/arm64-root.sh runtime PKG...  only the given packages and what they depend on: where
#                                       the arm64 package's files run
# The packages are only unpacked (mmdebstrap's extract variant): installing them would run
# arm64 maintainer scripts, which needs binfmt_misc. So the absolute symbolic links that the
# packages ship (libfoo.so -> /usr/lib/...) are made relative here, or they would point into
# the build machine, and the library search paths that ldconfig would write are written here.
# mmdebstrap runs as root, or in a user namespace of its own (its unshare mode) for other users.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cache=${QUENRIX_CACHE:-$here/.cache}
suite=bookworm
kind=${1:?usage: arm64-root.sh sysroot | runtime PACKAGE...}
shift

case $kind in
  sysroot)
    packages=(
      libc6-dev libstdc++-12-dev libgcc-12-dev
      libfreetype-dev libfontconfig1-dev libpng-dev libjpeg-dev zlib1g-dev
      libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxrender-dev
      lv2-dev liblilv-dev libserd-dev libsord-dev libsratom-dev
      libasound2-dev libjack-jackd2-dev
      libgtest-dev libgmock-dev libbenchmark-dev
    ) ;;
  runtime) packages=("$@") ;;
  *) echo "usage: arm64-root.sh sysroot | runtime PACKAGE..." >&2; exit 2 ;;
esac
[ ${#packages[@]} -gt 0 ] || { echo "arm64-root.sh: no packages" >&2; exit 2; }

# One cached root for each list of packages.
key=$(printf '%s\n' "$suite" "${packages[@]}" | sort | sha256sum | cut -c1-16)
dest=$cache/arm64/$kind-$key
if [ -f "$dest/.complete" ]; then
  echo "$dest"
  exit 0
fi

mirror=$("$here"/tools/apt-mirror.sh)
[ -n "$mirror" ] || { echo "arm64-root.sh: no Debian mirror is configured in /etc/apt" >&2; exit 1; }
rm -rf "$dest" "$dest.tmp"
mkdir -p "$dest.tmp"
include=$(IFS=,; echo "${packages[*]}")
mmdebstrap --quiet --mode=auto --arch=arm64 --variant=extract --include="$include" \
  --skip=essential/unlink,cleanup/apt/cache "$suite" "$dest.tmp" "$mirror" >&2

# A package database for dpkg-shlibdeps (--admindir), which asks which package holds each
# library and reads that package's symbols and shlibs files. Unpacking wrote none. Its file
# lists name the files where they are on this machine, inside the root, as the cross build
# finds them.
admin=$dest.tmp/var/lib/dpkg
control=$(mktemp -d)
echo 1 >"$admin/info/format" # file lists named package:arch where Multi-Arch is same
for deb in "$dest.tmp"/var/cache/apt/archives/*.deb; do
  package=$(dpkg-deb -f "$deb" Package)
  info=$package
  [ "$(dpkg-deb -f "$deb" Multi-Arch)" = same ] && info=$package:arm64
  rm -rf "$control"/*
  dpkg-deb -e "$deb" "$control"
  for file in shlibs symbols; do
    [ -f "$control/$file" ] && cp "$control/$file" "$admin/info/$info.$file"
  done
  dpkg-deb -c "$deb" | awk -v root="$dest" '{ path = substr($6, 2); if (path != "/") print root path }' \
    | sed 's|/$||' >"$admin/info/$info.list"
  { dpkg-deb -f "$deb" Package Version Architecture Multi-Arch Maintainer Description
    echo "Status: install ok installed"
    echo; } >>"$admin/status"
done
rm -rf "$control" "$dest.tmp"/var/cache/apt/archives/*.deb

# Absolute links made relative to the root.
find "$dest.tmp" -type l -lname '/*' -print0 | while IFS= read -r -d '' link; do
  target=$(readlink "$link")
  ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$dest.tmp$target")" "$link"
done

# What ldconfig would find, for qemu's dynamic loader inside the root.
printf '%s\n' /usr/local/lib/aarch64-linux-gnu /lib/aarch64-linux-gnu /usr/lib/aarch64-linux-gnu \
  >"$dest.tmp/etc/ld.so.conf.d/aarch64-linux-gnu.conf"
touch "$dest.tmp/.complete"
mv "$dest.tmp" "$dest"
echo "$dest"
