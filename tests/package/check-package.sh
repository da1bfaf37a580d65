#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# What package.sh made, through Debian's own checkers and as a loader sees the binaries:
# lintian on the package (no error; only the warnings listed below, each explained in the
# README), desktop-file-validate on the menu entry, appstreamcli on the metainfo, lv2_validate
# on the LV2 as the package installs it; the binaries stripped, their debug files aside and
# readable, the AVX2 and baseline code paths both kept, and no glibc symbol newer than 2.35;
# the tarball holding the same files as the package; SHA256SUMS matching.
# usage: check-package.sh DIST_DIR [ARCH]   (ARCH amd64, the default, or arm64)
set -euo pipefail
dist=$(cd "$1" && pwd)
arch=${2:-amd64}
case $arch in
  amd64) machine=x86_64 ;;
  arm64) machine=aarch64 ;;
  *) echo "check-package.sh: no architecture $arch" >&2; exit 2 ;;
esac
name=quenrix-transient-designer
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

debs=("$dist"/${name}_*_$arch.deb)
dbgsyms=("$dist"/${name}-dbgsym_*_$arch.deb)
tarballs=("$dist"/${name}-*-linux-$machine.tar.gz)
[ -f "${debs[0]}" ] && [ -f "${dbgsyms[0]}" ] && [ -f "${tarballs[0]}" ] || { echo "FAIL: $dist lacks the package, its dbgsym or the tarball" >&2; exit 1; }
deb=${debs[0]} dbgsym=${dbgsyms[0]} tarball=${tarballs[0]}

(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the files"

# Kept lintian warnings: each is explained in the README's packaging section.
kept=(
  # Only a Debian upload closes an ITP bug; this package is not uploaded to Debian.
  initial-upload-closes-no-bugs
)
status=0
lintian --no-cfg --fail-on error,warning ${kept[@]:+--suppress-tags "$(IFS=,; echo "${kept[*]}")"} "$deb" >"$work/lintian.log" 2>&1 || status=$?
lintian_out=$(grep -v 'running with root privileges is not recommended' "$work/lintian.log" || true)
echo "lintian: ${lintian_out:-no errors, no warnings}"
[ "$status" = 0 ] || fail "lintian failed or reports errors or warnings not explained in the README"

dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/com.quenrix.transientdesigner.desktop" || fail "desktop-file-validate"
appstream=$(appstreamcli validate --no-net --no-color "$work/root/usr/share/metainfo/com.quenrix.transientdesigner.metainfo.xml" 2>&1) || fail "appstreamcli validate: $appstream"
echo "appstreamcli: $(tail -n1 <<<"$appstream")"

validation=$(lv2_validate "$work"/root/usr/lib/lv2/Quenrix_Demo.lv2/*.ttl 2>&1) || fail "lv2_validate exited non-zero"
summary=$(grep -E '^Found [0-9]+ errors' <<<"$validation" || true)
echo "lv2_validate on the installed bundle: ${summary:-no summary}"
grep -q '^Found 0 errors' <<<"$summary" && ! grep -q '^error:' <<<"$validation" || fail "lv2_validate reports errors"

description=$(sed -n 's/^[[:space:]]*doap:description "\(.*\)" ;$/\1/p' "$work"/root/usr/lib/lv2/Quenrix_Demo.lv2/dsp.ttl)
echo "doap:description: $description"
[ "${#description}" -gt 40 ] || fail "the LV2 describes itself as '$description', not in a sentence"

# The binaries: stripped, each with its debug file, by build ID, in the dbgsym package.
dpkg-deb -x "$dbgsym" "$work/debug"
elves=(usr/lib/vst3/Quenrix_Demo.vst3/Contents/$machine-linux/Quenrix_Demo.so usr/lib/lv2/Quenrix_Demo.lv2/libQuenrix_Demo.so
       usr/bin/$name usr/bin/quenrix-render)
build_id() { readelf -n "$1" | sed -n 's/^ *Build ID: *//p'; }
floor=""
for elf in "${elves[@]}"; do
  path=$work/root/$elf
  [ -f "$path" ] || { fail "$elf is not in the package"; continue; }
  file -b "$path" | grep -q ', stripped' || fail "$elf is not stripped"
  id=$(build_id "$path")
  dbg=$work/debug/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  if [ -z "$id" ] || [ ! -f "$dbg" ]; then
    fail "$elf has no debug file in the dbgsym package"
    continue
  fi
  readelf -S "$dbg" 2>/dev/null | grep -q '\.debug_line' || fail "$elf's debug file has no line table"
  newest=$(objdump -T "$path" | grep -oE 'GLIBC_[0-9]+\.[0-9]+' | sort -uV | tail -n1)
  echo "$elf: stripped, debug file ${id:0:2}/${id:2}.debug, newest glibc symbol version $newest"
  floor=$(printf '%s\n%s\n' "$floor" "$newest" | sort -V | tail -n1)
done
echo "glibc floor of the binaries: $floor, set by: $(for elf in "${elves[@]}"; do objdump -T "$work/root/$elf" | grep "$floor" | awk '{print $NF}'; done | sort -u | tr '\n' ' ')"
[ "$(printf '%s\n%s\n' "$floor" GLIBC_2.35 | sort -V | tail -n1)" = GLIBC_2.35 ] || fail "the binaries need $floor, newer than glibc 2.35"
# libstdc++ of GCC 12 (GLIBCXX_3.4.30), as Debian 12 and Ubuntu 22.04 have it.
cxx=$(for elf in "${elves[@]}"; do objdump -T "$work/root/$elf" | grep -oE 'GLIBCXX_[0-9.]+'; done | sort -uV | tail -n1)
echo "libstdc++ floor of the binaries: $cxx"
[ "$(printf '%s\n%s\n' "$cxx" GLIBCXX_3.4.30 | sort -V | tail -n1)" = GLIBCXX_3.4.30 ] || fail "the binaries need $cxx, newer than GCC 12's libstdc++"

# The shaper keeps both its AVX2 and its baseline code in the x86-64 plug-ins.
for elf in "${elves[@]:0:2}"; do
  [ "$arch" = amd64 ] || break
  id=$(build_id "$work/root/$elf")
  symbols=$(nm "$work/debug/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" 2>/dev/null | c++filt)
  avx2=$(grep -c '\.avx2' <<<"$symbols" || true)
  baseline=$(grep -c '\.default' <<<"$symbols" || true)
  echo "$elf: $avx2 AVX2 clones, $baseline baseline clones"
  [ "$avx2" -gt 0 ] && [ "$avx2" = "$baseline" ] || fail "$elf does not keep both code paths"
done

# The tarball holds the package's files (bin, lib and share mirror /usr) and the installer.
tar -C "$work" -xzf "$tarball"
top=$(basename "$tarball" .tar.gz)
diff <(cd "$work/root/usr" && find . -type f | sort) <(cd "$work/$top" && find bin lib share -type f | sed 's|^|./|' | sort) \
  || fail "the tarball's files differ from the package's"
diff -r "$work/root/usr/lib" "$work/$top/lib" >/dev/null || fail "the tarball's plug-ins differ from the package's"
[ -x "$work/$top/install.sh" ] || fail "the tarball has no install.sh"

[ "$failures" = 0 ] || exit 1
echo "the package, its debug files and the tarball pass"
