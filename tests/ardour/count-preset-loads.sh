#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Counts how Ardour 7.3 loads a VST3 preset of the plug-in and exports at it, run after run: each
# run loads the .vstpreset onto a fresh copy of the session (ardour7-lua, insert-plugin.lua, which
# checks the preset's values on Ardour's controls) and exports it once; the export must equal, bit
# for bit, the render tool's render at the preset's three values. Each run also exports the session
# with no plug-in (the control), so that the plug-in is blamed only for what the control does not
# show at the same rate. Each step ends ok, crashed (signal exit), hung (killed by the watchdog) or
# failed otherwise (a Lua error, a wrong file, an export that differs).
#
# usage: count-preset-loads.sh VST3_BUNDLE VST3_PRESET_FOLDER PRESET_TABLE RENDER_TOOL PRESET RUNS [WORK_DIR]
set -euo pipefail
source "$(cd "$(dirname "$0")" && pwd)/lib.sh"

[ $# -ge 6 ] || { echo "usage: $0 VST3_BUNDLE VST3_PRESET_FOLDER PRESET_TABLE RENDER_TOOL PRESET RUNS [WORK_DIR]" >&2; exit 2; }
vst3=$(cd "$1" && pwd)
presets=$(cd "$2" && pwd)
table=$3
render=$4
preset=$5
runs=$6
use_work_dir "${7:-}"

require_tools
private_env "$work"
install_vst3 "$work" "$vst3"
mkdir -p "$HOME/.vst3/presets/Quenrix"
cp -R "$presets" "$HOME/.vst3/presets/Quenrix/"
read -r a s m <<<"$(awk -F'\t' -v name="$preset" '$1 == name { print $2, $3, $4 }' "$table")"
[ -n "$m" ] || setup_fail "no preset '$preset' in $table"
python3 "$ARDOUR_TESTS_DIR/wavtool.py" gen "$work/drums.wav" >/dev/null
make_base "$work" "$work/drums.wav"
make_variant "$work" control
"$render" --plugin "$VST3_COPY" --in "$work/signal.wav" --out "$work/render.wav" --block 1024 \
  --attack "$a" --sustain "$s" --mix "$m" >"$work/logs/render.log"

declare -A count
steps=(load export control)
for step in "${steps[@]}"; do
  for end in ok crashed hung failed; do count[$step-$end]=0; done
done
tally() { count[$1-$2]=$((count[$1-$2] + 1)); }

# load_once: one ardour7-lua run that loads the preset into a fresh copy of the session.
load_once() {
  local rc=0 log="$work/logs/insert-preset.log"
  rm -rf "$work/preset"
  mkdir -p "$work/preset"
  cp -a "$work/base/$SESSION_NAME" "$work/preset/"
  ardour_run ardour7-lua "$ARDOUR_TESTS_DIR/insert-plugin.lua" "$work/preset/$SESSION_NAME" "$SESSION_NAME" \
    vst3 "$VST3_COPY" "" "$preset" "attack=$a,sustain=$s,mix=$m" >"$log" 2>&1 || rc=$?
  if grep -q '^DONE$' "$log"; then tally load ok; return 0; fi
  if [ "$rc" -eq 137 ]; then tally load hung
  elif [ "$rc" -gt 128 ]; then tally load crashed
  else tally load failed; tail -3 "$log" >&2; fi
  return 1
}

# export_step STEP NAME REFERENCE: one export, compared with REFERENCE.
export_step() {
  local step=$1 name=$2 reference=$3 rc=0
  export_once "$work" "$name" "$work/$name.wav" "$FRAMES" || rc=$?
  if [ "$rc" -eq 0 ]; then
    if python3 "$ARDOUR_TESTS_DIR/wavtool.py" compare "$work/$name.wav" "$reference" >/dev/null; then
      tally "$step" ok
    else
      tally "$step" failed
      rm -rf "${work:?}/$name-differs-$run"
      cp -a "$work/$name" "$work/$name-differs-$run"
      cp "$work/$name.wav" "$work/logs/export-$name.log" "$work/$name-differs-$run/"
      say "  run $run: the $name export differs from $reference (kept in $work/$name-differs-$run)"
    fi
  elif [ "$EXPORT_RC" -eq 137 ]; then tally "$step" hung
  elif [ "$rc" -eq 3 ]; then tally "$step" crashed
  else tally "$step" failed; fi
}

summary() {
  local step
  for step in "${steps[@]}"; do
    say "$step: ${count[$step-ok]} ok, ${count[$step-crashed]} crashed (signal), ${count[$step-hung]} hung (killed after ${ARDOUR_TIMEOUT} s), ${count[$step-failed]} failed otherwise"
  done
}

for run in $(seq 1 "$runs"); do
  load_once && export_step export preset "$work/render.wav"
  export_step control control "$work/signal.wav"
  [ $((run % 10)) -eq 0 ] && { say "after $run runs:"; summary; }
done
say "'$preset' (attack $a sustain $s mix $m), $runs runs:"
summary
