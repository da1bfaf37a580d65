#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The arm64 package where it runs: its files unpacked (dpkg-deb -x: installing would run arm64
# maintainer scripts, which needs binfmt_misc) into an arm64 Debian 12 root that holds only
# what its Depends names, and its render tool run there under qemu-aarch64-static. The render
# tool renders the drum loop through the package's VST3, LV2 and CLAP at three settings, to the
# same bits as the x86-64 build tree's render tool and bundles here. The drum loop is made
# once, by the x86-64 render tool at mix 0 (which leaves the signal as it came); whether the
# arm64 tool synthesises it to the same bits is reported too. The LV2's Turtle equals the
# x86-64 bundle's. Prints the real-time factor of a render under qemu, for information.
# Needs root (mmdebstrap). usage: arm64-renders.sh DIST_DIR X86_64_BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
dist=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
name=quenrix-transient-designer
failures=0
fail() { echo "FAIL (arm64): $*" >&2; failures=$((failures + 1)); }

debs=("$dist"/${name}_*_arm64.deb)
deb=${debs[0]}
[ -f "$deb" ] || { echo "$dist holds no arm64 package" >&2; exit 1; }

# The root: the packages Depends names and what they need, and lilv, which the render tool's LV2
# host needs whether or not Depends names it. The root is Debian 12, so of alternatives it takes
# the last: the name Debian 12 has (libasound2, where Debian 13 names libasound2t64 first).
depends=$({ dpkg-deb -f "$deb" Depends | sed 's/([^)]*)//g' | tr ',' '\n' | sed 's/.*|//; s/[[:space:]]//g'
  echo liblilv-0-0; } | grep -v '^$' | sort -u)
base=$("$here"/tools/arm64-root.sh runtime $depends)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
cp -a "$base" "$root"
dpkg-deb -x "$deb" "$root"
echo "arm64 root: $(tr '\n' ' ' <<<"$depends")and what they need; the package unpacked into it"
arm() { qemu-aarch64-static -L "$root" "$@"; }

art=$build/Quenrix_artefacts/Release
x86() { "$build/tools/quenrix-render" "$@" >/dev/null; }
x86 --plugin "$art/VST3/Quenrix_Demo.vst3" --mix 0 --out "$work/drums.wav"
arm "$root/usr/bin/quenrix-render" --plugin "$root/usr/lib/vst3/Quenrix_Demo.vst3" --mix 0 --out "$work/drums-arm64.wav" >/dev/null
if cmp -s "$work/drums.wav" "$work/drums-arm64.wav"; then
  echo "the arm64 render tool synthesises the drum loop to the same bits"
else
  echo "note: the arm64 render tool's synthesised drum loop differs (its C library's sin and exp); the renders below all start from the x86-64 one"
fi

settings=("--attack 50 --sustain 20 --mix 100" "--attack 100 --sustain 100 --mix 60 --block 64" "--attack 15 --sustain 80 --mix 100 --block 1000 --rate 44100")
for setting in "${settings[@]}"; do
  read -ra options <<<"$setting"
  for format in VST3 LV2 CLAP; do
    case $format in
      VST3) ours=$art/VST3/Quenrix_Demo.vst3 theirs=$root/usr/lib/vst3/Quenrix_Demo.vst3 ;;
      LV2) ours=$art/LV2/Quenrix_Demo.lv2 theirs=$root/usr/lib/lv2/Quenrix_Demo.lv2 ;;
      CLAP) ours=$art/CLAP/Quenrix_Demo.clap theirs=$root/usr/lib/clap/Quenrix_Demo.clap ;;
    esac
    x86 --in "$work/drums.wav" --plugin "$ours" "${options[@]}" --out "$work/x86.wav"
    started=$(date +%s%N)
    arm "$root/usr/bin/quenrix-render" --in "$work/drums.wav" --plugin "$theirs" "${options[@]}" --out "$work/arm64.wav" >/dev/null \
      || { fail "rendering through the $format at $setting"; continue; }
    seconds=$(awk -v ns=$(($(date +%s%N) - started)) 'BEGIN { printf "%.1f", ns / 1e9 }')
    if cmp -s "$work/x86.wav" "$work/arm64.wav"; then
      echo "$format $setting: the same bits as x86-64 (qemu: $seconds s for 4 s of audio)"
    else
      fail "$format $setting: the arm64 render differs from the x86-64 one ($(cmp "$work/x86.wav" "$work/arm64.wav" | head -n1))"
    fi
  done
done

# The LV2's Turtle names nothing of the processor it runs on.
for ttl in "$art"/LV2/Quenrix_Demo.lv2/*.ttl; do
  if cmp -s "$ttl" "$root/usr/lib/lv2/Quenrix_Demo.lv2/$(basename "$ttl")"; then
    echo "$(basename "$ttl"): the same as x86-64's"
  else
    fail "$(basename "$ttl") differs from x86-64's: $(diff "$ttl" "$root/usr/lib/lv2/Quenrix_Demo.lv2/$(basename "$ttl")" | head -n 6 | tr '\n' ' ')"
  fi
done
[ "$(ls "$art"/LV2/Quenrix_Demo.lv2/*.ttl | wc -l)" = "$(ls "$root"/usr/lib/lv2/Quenrix_Demo.lv2/*.ttl | wc -l)" ] || fail "the bundles hold different Turtle files"

[ "$failures" = 0 ] || exit 1
echo "the arm64 package renders as the x86-64 build does"
