#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The shipped binaries as a loader and a host see them, on the build tree's files or the
# package's: each needs only glibc, FreeType, fontconfig and (the app) ALSA, with nothing newer
# than glibc 2.35 and no C++ runtime of the system's; each plug-in exports only its format's
# entry points, and the programs export nothing. readelf reads any architecture's files.
# usage: check-binaries.sh VST3_SO LV2_SO APP RENDER_TOOL CLAP
set -euo pipefail
[ $# = 5 ] || { echo "usage: $0 VST3_SO LV2_SO APP RENDER_TOOL CLAP" >&2; exit 2; }
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Every Linux desktop's libraries: glibc's own (the loader's name differs by architecture).
desktop='^(libc\.so\.6|libm\.so\.6|libdl\.so\.2|libpthread\.so\.0|librt\.so\.1|ld-linux[-a-z0-9_]*\.so\.[0-9]+|libfreetype\.so\.6|libfontconfig\.so\.1)$'
glibc_floor=GLIBC_2.35

check() { # label file extra-needed-regex exported-symbols...
  local label=$1 elf=$2 extra=$3
  shift 3
  [ -f "$elf" ] || { fail "$label: $elf does not exist"; return; }
  local needed bad versions newest exported expected
  needed=$(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  bad=$(grep -vE "$desktop" <<<"$needed" | grep -vE "${extra:-^$}" || true)
  [ -z "$bad" ] || fail "$label needs $(tr '\n' ' ' <<<"$bad")beyond glibc, FreeType, fontconfig${extra:+ and ALSA}"

  # The symbol versions it asks of the libraries it needs.
  versions=$(readelf -V --wide "$elf" | sed -n 's/.*Name: \([A-Z]*_[0-9][0-9.]*\).*/\1/p' | sort -uV)
  newest=$(grep '^GLIBC_' <<<"$versions" | tail -n1 || true)
  [ -n "$newest" ] && [ "$(printf '%s\n%s\n' "$newest" "$glibc_floor" | sort -V | tail -n1)" = "$glibc_floor" ] \
    || fail "$label needs ${newest:-no} glibc symbol version, newer than $glibc_floor"
  ! grep -qE '^(GLIBCXX|CXXABI|GCC)_' <<<"$versions" || fail "$label binds symbols of the system's C++ runtime: $(grep -E '^(GLIBCXX|CXXABI|GCC)_' <<<"$versions" | tr '\n' ' ')"

  # Defined, global dynamic symbols: what a host or another library can bind to. A program's
  # copies of glibc's variables (stdout, tzname: copy relocations) carry glibc's version.
  exported=$(readelf --dyn-syms --wide "$elf" | awk '$1 ~ /^[0-9]+:$/ && $5 != "LOCAL" && $7 != "UND" && $8 != "" && $8 !~ /@GLIBC_/ { sub(/@.*/, "", $8); print $8 }' | sort -u)
  expected=$(printf '%s\n' "$@" | sort -u)
  [ "$exported" = "$expected" ] \
    || fail "$label exports $(wc -w <<<"$exported") symbols, not only $(tr '\n' ' ' <<<"${expected:-nothing}")- the first others: $(comm -23 <(echo "$exported") <(echo "$expected") | head -n 8 | tr '\n' ' ')"
  echo "$label: needs $(tr '\n' ' ' <<<"$needed" | sed 's/ $//'); newest glibc version $newest; exports $(tr '\n' ' ' <<<"${exported:-nothing}" | sed 's/ $//')"
}

check VST3 "$1" "" GetPluginFactory ModuleEntry ModuleExit
check LV2 "$2" "" lv2_descriptor lv2ui_descriptor
check app "$3" '^libasound\.so\.2$'
check "render tool" "$4" ""
check CLAP "$5" "" clap_entry

[ "$failures" = 0 ] || exit 1
echo "the binaries need only what every Linux desktop has and export only their entry points"
