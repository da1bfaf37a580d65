#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Every object of an arm64 build (our code, JUCE's and the tests') holds no fused multiply-add:
# GCC fuses a multiply and an add by default on arm64, which rounds once instead of twice and
# would give other bits than x86-64, so -ffp-contract=off must reach every compiled file.
# usage: no-fused-multiply-add.sh ARM64_BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
objects=$(find "$build" -name '*.o' -path '*/CMakeFiles/*' ! -path '*/JUCE/tools/*')
[ -n "$objects" ] || { echo "FAIL: no objects in $build" >&2; exit 1; }
fused=0 count=0
for object in $objects; do
  count=$((count + 1))
  n=$(aarch64-linux-gnu-objdump -d --no-show-raw-insn "$object" | grep -cE '[[:space:]](fmadd|fmsub|fnmadd|fnmsub|fmla|fmls)[[:space:]]' || true)
  [ "$n" = 0 ] || { echo "FAIL: $n fused multiply-adds in ${object#"$build"/}" >&2; fused=$((fused + n)); }
done
[ "$fused" = 0 ] || exit 1
echo "no fused multiply-add in the $count objects of the arm64 build"
