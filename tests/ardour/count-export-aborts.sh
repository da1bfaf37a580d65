#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Counts how Ardour 7.3's headless export ends, run after run, on the same session with no plug-in
# (the control) and with the VST3 on its track, alternately: a clean exit with a right file, a
# crash (signal exit) or a hang (killed by the watchdog). A plug-in is blamed only for what the
# control does not show at the same rate.
#
# usage: count-export-aborts.sh VST3_BUNDLE RUNS [WORK_DIR]
set -euo pipefail
source "$(cd "$(dirname "$0")" && pwd)/lib.sh"

[ $# -ge 2 ] || { echo "usage: $0 VST3_BUNDLE RUNS [WORK_DIR]" >&2; exit 2; }
vst3=$(cd "$1" && pwd)
runs=$2
use_work_dir "${3:-}"

require_tools
private_env "$work"
install_vst3 "$work" "$vst3"
python3 "$ARDOUR_TESTS_DIR/wavtool.py" gen "$work/drums.wav" >/dev/null
make_base "$work" "$work/drums.wav"
# (The variants need names of their own: make_variant replaces WORK/NAME, and WORK/vst3 holds the bundle.)
make_variant "$work" control
make_variant "$work" with-vst3 vst3 "$VST3_COPY" "attack=50,sustain=20,mix=100"

declare -A ok crashed hung failed
for name in control with-vst3; do ok[$name]=0 crashed[$name]=0 hung[$name]=0 failed[$name]=0; done

for run in $(seq 1 "$runs"); do
  for name in control with-vst3; do
    rc=0
    export_once "$work" "$name" "$work/$name.wav" "$FRAMES" || rc=$?
    if [ "$rc" -eq 0 ]; then
      ok[$name]=$((ok[$name] + 1))
    elif [ "$EXPORT_RC" -eq 137 ]; then
      hung[$name]=$((hung[$name] + 1))
    elif [ "$rc" -eq 3 ]; then
      crashed[$name]=$((crashed[$name] + 1))
    else
      failed[$name]=$((failed[$name] + 1))
    fi
  done
  [ $((run % 10)) -eq 0 ] && say "after $run runs: control ${ok[control]} ok ${crashed[control]} crashed ${hung[control]} hung; with-vst3 ${ok[with-vst3]} ok ${crashed[with-vst3]} crashed ${hung[with-vst3]} hung"
done

for name in control with-vst3; do
  say "$name: $runs runs: ${ok[$name]} ok, ${crashed[$name]} crashed (signal), ${hung[$name]} hung (killed after ${ARDOUR_TIMEOUT} s), ${failed[$name]} failed otherwise"
done
