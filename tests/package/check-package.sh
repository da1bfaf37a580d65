#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# What package.sh made, through Debian's own checkers and as a loader sees the binaries:
# lintian on the package and its debug package (no error; only the warnings listed below, each
# explained in docs/packaging.md), desktop-file-validate on the menu entry, appstreamcli on the
# metainfo, lv2_validate on the LV2 as the package installs it; the binaries stripped, their
# debug files aside and readable, on x86-64 the AVX2 and baseline code paths both kept, no glibc
# symbol newer than 2.35, no C++ runtime of the system's, and only the plug-in formats' entry
# points exported (check-binaries.sh); Depends naming exactly the packages of the libraries the
# binaries link or open; the tarball holding the same files as the package; SHA256SUMS matching.
# usage: check-package.sh DIST_DIR [ARCH]   (ARCH amd64, the default, or arm64)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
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

# Kept lintian warnings: each is explained in docs/packaging.md.
kept=(
  # Only a Debian upload closes an ITP bug; this package is not uploaded to Debian.
  initial-upload-closes-no-bugs
)
for package in "$deb" "$dbgsym"; do
  status=0
  lintian --no-cfg --fail-on error,warning ${kept[@]:+--suppress-tags "$(IFS=,; echo "${kept[*]}")"} "$package" >"$work/lintian.log" 2>&1 || status=$?
  lintian_out=$(grep -v 'running with root privileges is not recommended' "$work/lintian.log" || true)
  echo "lintian on $(basename "$package"): ${lintian_out:-no errors, no warnings}"
  [ "$status" = 0 ] || fail "lintian failed on $(basename "$package") or reports errors or warnings not explained in docs/packaging.md"
done

dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/com.quenrix.transientdesigner.desktop" || fail "desktop-file-validate"
appstream=$(appstreamcli validate --no-net --no-color "$work/root/usr/share/metainfo/com.quenrix.transientdesigner.metainfo.xml" 2>&1) || fail "appstreamcli validate: $appstream"
echo "appstreamcli: $(tail -n1 <<<"$appstream")"

validation=$(lv2_validate "$work"/root/usr/lib/lv2/Quenrix_Demo.lv2/*.ttl "$work"/root/usr/lib/lv2/Quenrix_Demo.lv2/presets/*.ttl 2>&1) || fail "lv2_validate exited non-zero"
summary=$(grep -E '^Found [0-9]+ errors' <<<"$validation" || true)
echo "lv2_validate on the installed bundle: ${summary:-no summary}"
grep -q '^Found 0 errors' <<<"$summary" && ! grep -q '^error:' <<<"$validation" || fail "lv2_validate reports errors"

# Every factory preset of the table where VST3 hosts look for a system's presets, and no other.
presets=/usr/share/vst3/presets/Quenrix/Quenrix_Demo
missing=0
while IFS=$'\t' read -r preset _; do
  [ -f "$work/root$presets/$preset.vstpreset" ] || { fail "the package has no $presets/$preset.vstpreset"; missing=1; }
done < <(grep -v '^#' "$here/../../packaging/presets/factory-presets.tsv" | grep .)
shipped=$(find "$work/root$presets" -name '*.vstpreset' 2>/dev/null | wc -l)
[ "$shipped" = "$(grep -v '^#' "$here/../../packaging/presets/factory-presets.tsv" | grep -c .)" ] || fail "the package ships $shipped presets in $presets, not the table's"
[ "$missing" = 1 ] || echo "the table's presets: all $shipped at $presets/NAME.vstpreset"

description=$(sed -n 's/^[[:space:]]*doap:description "\(.*\)" ;$/\1/p' "$work"/root/usr/lib/lv2/Quenrix_Demo.lv2/dsp.ttl)
echo "doap:description: $description"
[ "${#description}" -gt 40 ] || fail "the LV2 describes itself as '$description', not in a sentence"

# The binaries: stripped, each with its debug file, by build ID, in the dbgsym package.
dpkg-deb -x "$dbgsym" "$work/debug"
elves=(usr/lib/vst3/Quenrix_Demo.vst3/Contents/$machine-linux/Quenrix_Demo.so usr/lib/lv2/Quenrix_Demo.lv2/libQuenrix_Demo.so
       usr/lib/clap/Quenrix_Demo.clap usr/bin/$name usr/bin/quenrix-render)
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
  # The notes that docs/packaging.md says each binary keeps, and no .comment.
  notes=$(readelf -SW "$path" | grep -oE '\.note[^ ]*|\.comment' | sort | tr '\n' ' ')
  expected=".note.gnu.build-id "
  case $elf in usr/bin/*) expected+=".note.ABI-tag " ;; esac
  case $arch/$elf in amd64/usr/bin/*) expected+=".note.gnu.property " ;; esac
  [ "$arch" = amd64 ] && expected+=".note.stapsdt "
  [ "$notes" = "$(tr ' ' '\n' <<<"$expected" | sed '/^$/d' | sort | tr '\n' ' ')" ] || fail "$elf holds the sections $notes, not $expected"
  echo "$elf: stripped, debug file ${id:0:2}/${id:2}.debug, newest glibc symbol version $newest, notes $notes"
  floor=$(printf '%s\n%s\n' "$floor" "$newest" | sort -V | tail -n1)
done
echo "glibc floor of the binaries: $floor, set by: $(for elf in "${elves[@]}"; do objdump -T "$work/root/$elf" | grep "$floor" | awk '{print $NF}'; done | sort -u | tr '\n' ' ')"
[ "$(printf '%s\n%s\n' "$floor" GLIBC_2.35 | sort -V | tail -n1)" = GLIBC_2.35 ] || fail "the binaries need $floor, newer than glibc 2.35"
# The C++ runtime is linked in: no binary asks the system's libstdc++ for a symbol.
cxx=$(for elf in "${elves[@]}"; do objdump -T "$work/root/$elf" | grep -oE 'GLIBCXX_[0-9.]+' || true; done | sort -uV | tail -n1)
echo "libstdc++ symbol versions the binaries ask for: ${cxx:-none}"
[ -z "$cxx" ] || fail "the binaries ask the system's libstdc++ for $cxx"

r=$work/root
"$here"/check-binaries.sh "$r/${elves[0]}" "$r/${elves[1]}" "$r/${elves[3]}" "$r/${elves[4]}" "$r/${elves[2]}" || fail "the binaries need or export more than they should"

# Depends names the package of every library the binaries link or open (dlopen: JUCE's X11
# libraries, by the names the binaries hold), and nothing else; Recommends names lilv, which
# the render tool opens for an LV2 only. The packages are looked up on this machine.
field() { dpkg-deb -f "$deb" "$1" | tr ',' '\n' | sed 's/^ *//; /^$/d'; }
depends=$(field Depends) recommends=$(field Recommends)
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
echo "Recommends: $(dpkg-deb -f "$deb" Recommends)"
# Opened only where present, each for one feature: JACK, the screen saver's inhibition, lilv.
optional='^(libjack\.so\.0|libXss\.so\.1|liblilv-0\.so\.0)$'
libraries=$(for elf in "${elves[@]}"; do
  readelf -d "$work/root/$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
  grep -aoE 'lib[A-Za-z0-9_+-]+\.so\.[0-9]+' "$work/root/$elf" || true
done | sort -u | grep -vE "$optional")
# An arm64 library's package is looked up in the arm64 root the cross build links against (its
# package database); on this machine the same name may belong to a cross-compiler's package.
admindir=()
if [ "$arch" = arm64 ]; then
  admindir=(--admindir="$("$here"/../../tools/arm64-root.sh sysroot)/var/lib/dpkg")
fi
owner() { dpkg-query "${admindir[@]}" -S "*/$1" 2>/dev/null | sed -n 's/^\([^:,]*\)[:,].*/\1/p' | sort -u | head -n1; }
owners=""
for lib in $libraries; do
  package=$(owner "$lib")
  [ -n "$package" ] || { fail "no package on this machine holds $lib, which the binaries need"; continue; }
  owners+="$package"$'\n'
  grep -qE "(^| )$package( |$)" <<<"$(sed 's/([^)]*)//g; s/|/ /g' <<<"$depends")" || fail "Depends lacks $package, for $lib"
done
echo "libraries the binaries link or open: $(tr '\n' ' ' <<<"$libraries")"
while IFS= read -r group; do
  names=$(sed 's/([^)]*)//g; s/|/ /g' <<<"$group")
  for n in $names; do grep -qxF "$n" <<<"$owners" && continue 2; done
  [ "$names" != "${names/libasound2t64/}" ] && grep -qxF libasound2 <<<"$owners" && continue
  fail "Depends names $group, which holds none of the libraries the binaries need"
done <<<"$depends"
lilv=$(owner liblilv-0.so.0)
grep -qE "^$lilv( |$)" <<<"$recommends" || fail "Recommends lacks $lilv, which quenrix-render opens for an LV2"

# The shaper keeps both its AVX2 and its baseline code in the x86-64 plug-ins.
for elf in "${elves[@]:0:3}"; do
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
diff <(cd "$work/root/usr" && find . -type f ! -path './share/lintian/*' | sort) <(cd "$work/$top" && find bin lib share -type f | sed 's|^|./|' | sort) \
  || fail "the tarball's files differ from the package's"
diff -r "$work/root/usr/lib" "$work/$top/lib" >/dev/null || fail "the tarball's plug-ins differ from the package's"
[ -x "$work/$top/install.sh" ] || fail "the tarball has no install.sh"

[ "$failures" = 0 ] || exit 1
echo "the package, its debug files and the tarball pass"
