#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The render tool as a user meets it: with no --plugin it takes the VST3 from the user's
# ~/.vst3 and says so, and it never writes its output over its own input, by the same name or
# through a link, unless told to with --force.
# usage: render-tool.sh RENDER_TOOL VST3_BUNDLE
set -euo pipefail
render=$1
bundle=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

mkdir -p "$work/home/.vst3"
ln -s "$bundle" "$work/home/.vst3/Quenrix_Demo.vst3"
said=$(cd "$work" && HOME="$work/home" "$render" --seconds 0.5 --out first.wav 2>&1 >/dev/null)
[ "$said" = "quenrix-render: using $work/home/.vst3/Quenrix_Demo.vst3" ] || fail "with the VST3 in ~/.vst3 the tool said '$said'"
[ -s "$work/first.wav" ] || fail "no output from the VST3 in ~/.vst3"

# The output may not replace the input: by its name, by another spelling of it, or by a link.
ln -s first.wav "$work/link.wav"
before=$(sha256sum <"$work/first.wav")
for out in first.wav ./first.wav "$work/first.wav" link.wav; do
  status=0
  message=$(cd "$work" && HOME="$work/home" "$render" --in first.wav --out "$out" 2>&1 >/dev/null) || status=$?
  [ "$status" = 2 ] || fail "--out $out over the input ended with $status, not 2"
  grep -q "is the input file .*give --force to replace it" <<<"$message" || fail "--out $out over the input said '$message'"
  [ "$(sha256sum <"$work/first.wav")" = "$before" ] || fail "--out $out changed the input"
done
(cd "$work" && HOME="$work/home" "$render" --in first.wav --out first.wav --force --attack 100 >/dev/null 2>&1) || fail "--force was refused"
[ "$(sha256sum <"$work/first.wav")" != "$before" ] || fail "--force did not replace the input"

[ "$failures" = 0 ] || exit 1
echo "the render tool finds the VST3 in ~/.vst3, says so, and guards its input unless --force"
