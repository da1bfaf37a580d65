#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The factory presets in a real DAW, headless: Ardour 7.3 lists every preset of the preset
# table for the VST3 (the .vstpreset files in ~/.vst3/presets/Quenrix/Quenrix_Demo) and for the
# LV2 (in its bundle), loads presets of both formats from those lists onto the drum loop's track,
# and exports. A loaded preset of either format must show its three values on Ardour's controls,
# and the LV2's again once the saved session is reopened; each export
# must equal, bit for bit, the render tool's render of the same signal at the preset's three
# values, and must differ from the export with no plug-in (the control).
#
# Ardour 7.3's tools sometimes abort while exiting, or hang, whatever the session holds: a crashed
# run is repeated (lib.sh), and the file it writes is checked, never the exit status alone.
#
# usage: presets.sh VST3_BUNDLE LV2_BUNDLE RENDER_TOOL VST3_PRESET_FOLDER PRESET_TABLE [WORK_DIR]
# Exit 0: all equal; 1: a preset is missing or an export differs; 2: the set-up failed.
set -euo pipefail
source "$(cd "$(dirname "$0")" && pwd)/lib.sh"

[ $# -ge 5 ] || { echo "usage: $0 VST3_BUNDLE LV2_BUNDLE RENDER_TOOL VST3_PRESET_FOLDER PRESET_TABLE [WORK_DIR]" >&2; exit 2; }
vst3=$(cd "$1" && pwd)
lv2=$(cd "$2" && pwd)
render=$3
presets=$(cd "$4" && pwd)
table=$5
use_work_dir "${6:-}"

require_tools
uri=https://quenrix.example/plugins/transient-designer
private_env "$work"
install_vst3 "$work" "$vst3"
install_lv2 "$work" "$lv2"
# Where VST3 hosts look for a user's presets; HOME is the private one.
mkdir -p "$HOME/.vst3/presets/Quenrix"
cp -R "$presets" "$HOME/.vst3/presets/Quenrix/"
python3 "$ARDOUR_TESTS_DIR/wavtool.py" gen "$work/drums.wav" >/dev/null
make_base "$work" "$work/drums.wav"
make_variant "$work" dry
export_session "$work" dry "$work/dry.wav" "$FRAMES"
python3 "$ARDOUR_TESTS_DIR/wavtool.py" compare "$work/dry.wav" "$work/signal.wav" >/dev/null \
  || setup_fail "Ardour's export of the bare track differs from the signal: exports cannot be compared with renders"

failed=0
fail() { say "FAIL: $*"; failed=1; }
values() { awk -F'\t' -v name="$1" '$1 == name { print $2, $3, $4 }' "$table"; }

# The preset lists, as the plug-in window's menu shows them.
for format in vst3 lv2; do
  which=$uri
  [ "$format" = vst3 ] && which=$VST3_COPY
  for attempt in $(seq 1 "$RETRIES"); do
    rc=0
    run_lua "$work/logs/list-$format.log" "$ARDOUR_TESTS_DIR/list-presets.lua" "$format" "$which" || rc=$?
    [ "$rc" -eq 3 ] || break
  done
  [ "$rc" -eq 0 ] || setup_fail "list-presets.lua failed for the $format (log $work/logs/list-$format.log)"
  listed=$(sed -n 's/^PRESET \([^|]*\)|.*/\1/p' "$work/logs/list-$format.log")
  while IFS=$'\t' read -r known _; do
    grep -qxF "$known" <<<"$listed" || fail "Ardour does not list the $format preset '$known'"
  done < <(grep -v '^#' "$table")
  say "$format: Ardour lists $(grep -c . <<<"$listed") presets: $(tr '\n' ',' <<<"$listed" | sed 's/,$//;s/,/, /g')"
done

# Presets of both formats, loaded from those lists and exported; these three use all three
# controls. (Ardour 7.3 loads a .vstpreset holding a lock that JUCE's restart request would take
# again; tools/juce-patches/09-ardour-preset-no-restart.patch keeps it from hanging.)
for preset in "Parallel Punch" "Tighter Kick" "Fuller Strums"; do
  read -r a s m <<<"$(values "$preset")"
  render_out="$work/render-${preset// /-}.wav"
  # Ardour's dummy engine runs 1024-sample cycles; the plug-in's output does not depend on it.
  "$render" --plugin "$VST3_COPY" --in "$work/signal.wav" --out "$render_out" --block 1024 \
    --attack "$a" --sustain "$s" --mix "$m" >"$work/logs/render-${preset// /-}.log"
  for format in lv2 vst3; do
    name="$format-${preset// /-}"
    which=$uri
    [ "$format" = vst3 ] && which=$VST3_COPY
    make_variant "$work" "$name" "$format" "$which" "" "$preset" "attack=$a,sustain=$s,mix=$m"
    # The LV2's values are its control ports': Ardour saves them and its controls read them back.
    if [ "$format" = lv2 ] && ! check_reopened "$work" "$name" "attack=$a,sustain=$s,mix=$m"; then
      fail "after the $format session at '$preset' is reopened, Ardour's controls do not read its values"
    fi
    export_session "$work" "$name" "$work/$name.wav" "$FRAMES"
    if result=$(python3 "$ARDOUR_TESTS_DIR/wavtool.py" compare "$work/$name.wav" "$render_out"); then
      say "  $format: export at '$preset' = render at attack $a sustain $s mix $m: $result"
    else
      fail "the $format export at '$preset' differs from the render at attack $a sustain $s mix $m: $result"
    fi
    if python3 "$ARDOUR_TESTS_DIR/wavtool.py" compare "$work/$name.wav" "$work/dry.wav" >/dev/null; then
      fail "the $format export at '$preset' equals the control: the preset or the plug-in did not run"
    fi
  done
done

say "Ardour runs that crashed and were repeated: $CRASHES (of them, hung and killed after ${ARDOUR_TIMEOUT} s: $HANGS)"
[ "$failed" = 0 ] || exit 1
say "PASS: Ardour lists and loads the VST3 and LV2 presets, and its exports at them equal renders at their values"
