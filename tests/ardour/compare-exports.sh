#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# A real DAW, headless: Ardour 7.3 plays a stereo drum loop on a track and exports the session
# (32-bit float) three times: with no plug-in (the control), with the VST3 on the track and with
# the LV2 on the track, each at the same settings. The LV2's export must equal the VST3's bit for
# bit and must differ from the control (the plug-in really ran). When the control equals the
# signal itself (Ardour's track and bus are transparent), the exports must also equal the render
# tool's in-process output of the same signal.
#
# Ardour 7.3's tools sometimes abort while exiting, or hang, whatever the session holds: a crashed run is
# repeated (lib.sh), and the file it writes is checked, never the exit status alone.
#
# usage: compare-exports.sh VST3_BUNDLE LV2_BUNDLE RENDER_TOOL [WORK_DIR]
# Exit 0: equal; 1: the exports differ; 2: the set-up failed (Ardour missing, crashed every time).
set -euo pipefail
source "$(cd "$(dirname "$0")" && pwd)/lib.sh"

[ $# -ge 3 ] || { echo "usage: $0 VST3_BUNDLE LV2_BUNDLE RENDER_TOOL [WORK_DIR]" >&2; exit 2; }
vst3=$(cd "$1" && pwd)
lv2=$(cd "$2" && pwd)
render=$3
use_work_dir "${4:-}"

require_tools
uri=$(sed -n 's/^<\([^>]*\)>$/\1/p; s/^<\([^>]*\)>[[:space:]].*/\1/p' "$lv2/manifest.ttl" | grep -v '#' | head -n1)
[ -n "$uri" ] || setup_fail "no plug-in URI in $lv2/manifest.ttl"

private_env "$work"
install_vst3 "$work" "$vst3"
install_lv2 "$work" "$lv2"
python3 "$ARDOUR_TESTS_DIR/wavtool.py" gen "$work/drums.wav" >/dev/null
make_base "$work" "$work/drums.wav"
say "session: $FRAMES frames at $SAMPLE_RATE Hz; LV2 $uri"

failed=0
check() { # check WHAT COMMAND...: runs a comparison, prints its verdict
  local what=$1 result rc=0
  shift
  result=$("$@") || rc=$?
  say "$what: $result"
  return "$rc"
}

make_variant "$work" dry
export_session "$work" dry "$work/dry.wav" "$FRAMES"
transparent=0
python3 "$ARDOUR_TESTS_DIR/wavtool.py" compare "$work/dry.wav" "$work/signal.wav" >/dev/null && transparent=1

settings=("attack=50,sustain=20,mix=100" "attack=100,sustain=0,mix=35" "attack=0,sustain=100,mix=100")
for i in "${!settings[@]}"; do
  params=${settings[$i]}
  say "settings $params"
  make_variant "$work" "vst3-$i" vst3 "$VST3_COPY" "$params"
  make_variant "$work" "lv2-$i" lv2 "$uri" "$params"
  export_session "$work" "vst3-$i" "$work/vst3-$i.wav" "$FRAMES"
  export_session "$work" "lv2-$i" "$work/lv2-$i.wav" "$FRAMES"

  check "  LV2 export vs VST3 export" python3 "$ARDOUR_TESTS_DIR/wavtool.py" compare "$work/lv2-$i.wav" "$work/vst3-$i.wav" || failed=1
  if check "  VST3 export vs the control" python3 "$ARDOUR_TESTS_DIR/wavtool.py" compare "$work/vst3-$i.wav" "$work/dry.wav"; then
    say "  the plug-in left the signal unchanged: it did not run"
    failed=1
  fi

  if [ "$transparent" = 1 ]; then
    IFS=, read -r a s m <<<"$params"
    # Ardour's dummy engine runs 1024-sample cycles; the plug-in's output does not depend on it.
    "$render" --plugin "$VST3_COPY" --in "$work/signal.wav" --out "$work/render-$i.wav" --block 1024 \
      --attack "${a#*=}" --sustain "${s#*=}" --mix "${m#*=}" >"$work/logs/render-$i.log"
    check "  VST3 export vs in-process render" python3 "$ARDOUR_TESTS_DIR/wavtool.py" compare "$work/vst3-$i.wav" "$work/render-$i.wav" || failed=1
  fi
done

[ "$transparent" = 1 ] || say "note: Ardour's export of the bare track differs from the signal; the render comparison was skipped"
say "Ardour runs that crashed and were repeated: $CRASHES (of them, hung and killed after ${ARDOUR_TIMEOUT} s: $HANGS)"
if [ "$failed" != 0 ]; then
  say "FAIL: Ardour's exports differ"
  exit 1
fi
say "PASS: Ardour renders the LV2 exactly as the VST3"
