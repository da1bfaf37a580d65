#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The render tool as a user meets it: with no --plugin it takes the VST3 from the user's
# ~/.vst3 and says so, and it never writes its output over its own input, by the same name or
# through a link, unless told to with --force.
# The CLAP, by file or by id from ~/.clap, renders the VST3's bits, and its --preset the values.
# usage: render-tool.sh RENDER_TOOL VST3_BUNDLE (of a build tree, with its presets and LV2) [CLAP]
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

# --preset: the VST3's presets from ~/.vst3/presets (a copy of the build tree's, as install.sh
# puts them), the LV2's from its bundle; a preset's render equals the render at its values.
presets=$(dirname "$bundle")/presets/Quenrix/Quenrix_Demo
mkdir -p "$work/home/.vst3/presets/Quenrix"
cp -R "$presets" "$work/home/.vst3/presets/Quenrix/"
(cd "$work" && HOME="$work/home" "$render" --seconds 0.5 --attack 100 --sustain 0 --mix 50 --out values.wav >/dev/null 2>&1)
line=$(cd "$work" && HOME="$work/home" "$render" --seconds 0.5 --preset "Parallel Punch" --out preset.wav 2>/dev/null) || fail "--preset 'Parallel Punch' failed"
cmp -s "$work/values.wav" "$work/preset.wav" || fail "the render at 'Parallel Punch' differs from the render at its values"
grep -qF "attack 100.00 sustain 0.00 mix 50.00 (preset Parallel Punch)" <<<"$line" || fail "the preset's render says '$line'"
lv2=$(dirname "$(dirname "$bundle")")/LV2/Quenrix_Demo.lv2
(cd "$work" && "$render" --seconds 0.5 --plugin "$lv2" --preset "Parallel Punch" --out lv2-preset.wav >/dev/null 2>&1) || fail "--preset with the LV2 failed"
cmp -s "$work/values.wav" "$work/lv2-preset.wav" || fail "the LV2's render at 'Parallel Punch' differs from the render at its values"
(cd "$work" && HOME="$work/home" "$render" --seconds 0.5 --preset "Parallel Punch" --mix 20 --out changed.wav >/dev/null 2>&1)
cmp -s "$work/values.wav" "$work/changed.wav" && fail "--mix after --preset changed nothing"
# An unknown name: exit 2 and one line that names every preset there is.
status=0
message=$(cd "$work" && HOME="$work/home" "$render" --seconds 0.5 --preset "Warmer Toms" --out none.wav 2>&1 >/dev/null) || status=$?
[ "$status" = 2 ] || fail "an unknown preset ended with $status, not 2"
# (after the line that says which VST3 it took)
message=$(tail -n +2 <<<"$message")
[ "$(wc -l <<<"$message")" = 1 ] && grep -q "^quenrix-render: no preset 'Warmer Toms'; the presets are: " <<<"$message" \
  || fail "an unknown preset said: $message"
for name in "$presets"/*.vstpreset; do
  name=$(basename "$name" .vstpreset)
  grep -qF "$name" <<<"$message" || fail "the unknown preset's message does not name '$name': $message"
done
[ ! -e "$work/none.wav" ] || fail "an unknown preset wrote a file"

# The CLAP: by file, and by id from ~/.clap, the VST3's bits at off-grid values and at a preset's;
# an id no .clap offers fails in one line.
if [ $# -ge 3 ]; then
  mkdir -p "$work/home/.clap"
  ln -s "$(cd "$(dirname "$3")" && pwd)/$(basename "$3")" "$work/home/.clap/Quenrix_Demo.clap"
  off_grid=(--seconds 0.5 --attack 63.337 --sustain 41.004 --mix 77.777)
  (cd "$work" && HOME="$work/home" "$render" "${off_grid[@]}" --out vst3.wav >/dev/null 2>&1)
  for plugin in "$3" com.quenrix.transient-designer; do
    (cd "$work" && HOME="$work/home" "$render" --plugin "$plugin" "${off_grid[@]}" --out clap.wav >/dev/null) || fail "the CLAP ($plugin) did not render"
    cmp -s "$work/clap.wav" "$work/vst3.wav" || fail "the CLAP ($plugin) renders other bits than the VST3"
    (cd "$work" && HOME="$work/home" "$render" --plugin "$plugin" --seconds 0.5 --preset "Parallel Punch" --out clap-preset.wav >/dev/null) || fail "the CLAP's --preset failed"
    cmp -s "$work/clap-preset.wav" "$work/values.wav" || fail "the CLAP's preset ($plugin) renders other bits than its values"
  done
  status=0
  message=$(cd "$work" && HOME="$work/home" "$render" --plugin com.quenrix.no-such-plugin --out none.wav 2>&1 >/dev/null) || status=$?
  [ "$status" = 1 ] && [ "$message" = "quenrix-render: no .clap in CLAP_PATH, ~/.clap or /usr/lib/clap offers com.quenrix.no-such-plugin" ] \
    || fail "an unknown CLAP id ended with $status and said: $message"
fi

[ "$failures" = 0 ] || exit 1
echo "the render tool finds the VST3 in ~/.vst3, says so, and guards its input unless --force; --preset renders a preset's values"
