# SPDX-License-Identifier: AGPL-3.0-or-later
# Sourced by compare-exports.sh and count-export-aborts.sh (not run on their own).
# Builds Ardour 7 sessions headlessly (ardour7-new_empty_session, ardour7-lua) and exports them
# (ardour7-export), with Ardour's configuration, caches and plug-in search paths kept private to a
# work directory.

ARDOUR_TESTS_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ARDOUR_LIB_DIR=${ARDOUR_LIB_DIR:-/usr/lib/ardour7}
SESSION_NAME=qtest
SAMPLE_RATE=48000

# Ardour 7.3's tools sometimes crash while exiting: such a run is repeated, up to this many times.
RETRIES=${RETRIES:-5}
# Counters of runs that crashed (signal exit), for the summary lines.
CRASHES=0
# They also hang now and then (seen: an export of the bare track waiting forever in its butler
# thread): a run that outlasts this many seconds is killed, counted as a crash and repeated.
ARDOUR_TIMEOUT=${ARDOUR_TIMEOUT:-60}
HANGS=0

# ardour_run COMMAND...: runs one of Ardour's tools under the watchdog; a hang exits with 137.
ardour_run() {
  local rc=0
  timeout -s KILL "$ARDOUR_TIMEOUT" "$@" || rc=$?
  [ "$rc" -eq 137 ] && HANGS=$((HANGS + 1))
  return "$rc"
}

say() { printf '%s\n' "$*"; }
setup_fail() { say "SETUP FAILURE: $*" >&2; exit 2; }

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

# use_work_dir [DIR]: sets work to DIR, or to a new temporary folder removed at exit, and makes
# its logs folder.
use_work_dir() {
  work=${1:-}
  if [ -z "$work" ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
  fi
  mkdir -p "$work/logs"
}

require_tools() {
  local t
  for t in ardour7-new_empty_session ardour7-lua ardour7-export python3; do
    command -v "$t" >/dev/null || setup_fail "$t not found (Debian packages: ardour, python3)"
  done
  [ -x "$ARDOUR_LIB_DIR/ardour-vst3-scanner" ] || setup_fail "$ARDOUR_LIB_DIR/ardour-vst3-scanner not found (package ardour)"
}

# private_env WORK: points Ardour at private config, cache and plug-in folders under WORK.
# LV2_PATH replaces lilv's default search path, so only the bundles copied to WORK/lv2 are seen;
# VST3_PATH is read by Ardour when its configuration has no VST3 path yet (as in a fresh private
# configuration) and is searched besides ~/.vst3, /usr/lib/vst3 and /usr/local/lib/vst3 (HOME is
# private too, so only the system folders remain: a VST3 found there with the same id is refused).
private_env() {
  local work=$1
  mkdir -p "$work/home" "$work/xdg/config" "$work/xdg/cache" "$work/vst3" "$work/lv2"
  export HOME="$work/home" XDG_CONFIG_HOME="$work/xdg/config" XDG_CACHE_HOME="$work/xdg/cache"
  export VST3_PATH="$work/vst3" LV2_PATH="$work/lv2"
}

# install_vst3 WORK BUNDLE: copies the bundle to WORK/vst3 and has Ardour's scanner index it (the
# headless tools only read the scanner's cache). Sets VST3_COPY to the copy's path.
install_vst3() {
  local work=$1 bundle=${2%/} copy log
  [ -d "$bundle" ] || setup_fail "no VST3 bundle at $bundle"
  copy="$work/vst3/$(basename "$bundle")"
  cp -a "$bundle" "$copy"
  log="$work/logs/vst3-scan.log"
  if ! LD_LIBRARY_PATH="$ARDOUR_LIB_DIR" ARDOUR_DATA_PATH=/usr/share/ardour7 ARDOUR_CONFIG_PATH=/etc/ardour7 \
       ARDOUR_DLL_PATH="$ARDOUR_LIB_DIR" "$ARDOUR_LIB_DIR/ardour-vst3-scanner" -v "$copy" >"$log" 2>&1; then
    tail -20 "$log" >&2
    setup_fail "Ardour's VST3 scanner failed on $bundle (log $log)"
  fi
  ls "$XDG_CACHE_HOME"/ardour7/vst/*.v3i >/dev/null 2>&1 || setup_fail "the VST3 scanner wrote no cache file (log $log)"
  VST3_COPY=$copy
}

# install_lv2 WORK BUNDLE: copies the bundle to WORK/lv2. Sets LV2_COPY to the copy's path.
install_lv2() {
  local work=$1 bundle=${2%/} copy
  [ -f "$bundle/manifest.ttl" ] || setup_fail "no LV2 bundle (manifest.ttl) at $bundle"
  copy="$work/lv2/$(basename "$bundle")"
  cp -a "$bundle" "$copy"
  LV2_COPY=$copy
}

# run_lua LOG SCRIPT ARGS...: runs a Lua script with ardour7-lua; the script prints DONE once its
# work is saved. A run that crashed before DONE returns 3 (retry), a Lua error 1.
run_lua() {
  local log=$1 rc=0
  shift
  ardour_run ardour7-lua "$@" >"$log" 2>&1 || rc=$?
  if grep -q '^DONE$' "$log"; then
    [ "$rc" -eq 0 ] || { CRASHES=$((CRASHES + 1)); say "  (ardour7-lua exited with $rc after its work was saved)"; }
    return 0
  fi
  if [ "$rc" -gt 128 ]; then
    CRASHES=$((CRASHES + 1))
    return 3
  fi
  grep -v -E '^(MIDI Clock in|MTC in|Butler drops|lua/unknown)' "$log" | tail -15 >&2
  return 1
}

# make_base WORK SIGNAL_WAV: WORK/base/qtest, a session with the stereo track "Signal" playing
# SIGNAL_WAV (48 kHz; mono feeds both channels) from the session start; the session range is the
# signal. Writes the injected signal as 32-bit float to WORK/signal.wav. Sets FRAMES.
make_base() {
  local work=$1 signal=$2 frames info attempt rc sources
  info=$(python3 "$ARDOUR_TESTS_DIR/wavtool.py" info "$signal") || setup_fail "cannot read $signal"
  frames=${info%% *}
  [ "${info##* }" = "$SAMPLE_RATE" ] || setup_fail "$signal is not at $SAMPLE_RATE Hz"
  for attempt in $(seq 1 "$RETRIES"); do
    rm -rf "$work/base"
    mkdir -p "$work/base"
    rc=0
    ardour_run ardour7-new_empty_session -s "$SAMPLE_RATE" "$work/base/$SESSION_NAME" "$SESSION_NAME" >"$work/logs/new-session.log" 2>&1 || rc=$?
    if [ "$rc" -ne 0 ] || [ ! -f "$work/base/$SESSION_NAME/$SESSION_NAME.ardour" ]; then
      [ "$rc" -gt 128 ] && { CRASHES=$((CRASHES + 1)); continue; }
      tail -5 "$work/logs/new-session.log" >&2
      setup_fail "ardour7-new_empty_session failed ($rc)"
    fi
    rc=0
    run_lua "$work/logs/make-session.log" "$ARDOUR_TESTS_DIR/make-session.lua" "$work/base/$SESSION_NAME" "$SESSION_NAME" "$frames" || rc=$?
    [ "$rc" -eq 3 ] && continue
    [ "$rc" -eq 0 ] || setup_fail "make-session.lua failed (log $work/logs/make-session.log)"
    mapfile -t sources < <(sed -n 's/^SOURCE //p' "$work/logs/make-session.log")
    [ "${#sources[@]}" -eq 2 ] || setup_fail "make-session.lua printed ${#sources[@]} sources"
    python3 "$ARDOUR_TESTS_DIR/wavtool.py" inject "$signal" "${sources[0]}" "${sources[1]}" "$work/signal.wav" >/dev/null \
      || setup_fail "cannot put $signal into the session"
    FRAMES=$frames
    return 0
  done
  setup_fail "the session could not be made in $RETRIES attempts (Ardour crashed each time)"
}

# make_variant WORK NAME [FORMAT WHICH PARAMS [PRESET [EXPECT]]]: WORK/NAME/qtest, a copy of the
# base session, with the plug-in inserted, its preset PRESET loaded (its values checked against
# EXPECT) and set (insert-plugin.lua) if FORMAT is given.
make_variant() {
  local work=$1 name=$2 format=${3:-} which=${4:-} params=${5:-} preset=${6:-} expect=${7:-} attempt rc
  for attempt in $(seq 1 "$RETRIES"); do
    rm -rf "${work:?}/$name"
    mkdir -p "$work/$name"
    cp -a "$work/base/$SESSION_NAME" "$work/$name/"
    [ -n "$format" ] || return 0
    rc=0
    run_lua "$work/logs/insert-$name.log" "$ARDOUR_TESTS_DIR/insert-plugin.lua" "$work/$name/$SESSION_NAME" "$SESSION_NAME" \
      "$format" "$which" "$params" ${preset:+"$preset"} ${expect:+"$expect"} || rc=$?
    [ "$rc" -eq 3 ] && continue
    [ "$rc" -eq 0 ] || setup_fail "could not insert the $format plug-in (log $work/logs/insert-$name.log)"
    sed -n 's/^\(PARAM\|PRESET-VALUE\|PLUGIN\) /  /p' "$work/logs/insert-$name.log"
    return 0
  done
  setup_fail "the $name session could not be made in $RETRIES attempts (Ardour crashed each time)"
}

# check_reopened WORK NAME EXPECT: WORK/NAME/qtest reopened, Ardour's controls of its plug-in
# read EXPECT (read-controls.lua). Returns 0, or 1 with the log's end on stderr.
check_reopened() {
  local work=$1 name=$2 expect=$3 attempt rc=1
  for attempt in $(seq 1 "$RETRIES"); do
    rc=0
    run_lua "$work/logs/reopen-$name.log" "$ARDOUR_TESTS_DIR/read-controls.lua" "$work/$name/$SESSION_NAME" "$SESSION_NAME" "$expect" || rc=$?
    [ "$rc" -eq 3 ] || break
  done
  [ "$rc" -eq 0 ] && sed -n 's/^SAVED-VALUE /  /p' "$work/logs/reopen-$name.log"
  return "$rc"
}

# export_once WORK NAME OUT.wav FRAMES: one ardour7-export run of WORK/NAME/qtest (32-bit float).
# Returns 0 if the tool exited 0 and the file is right (2 channels, 48 kHz, float, FRAMES frames,
# finite), 3 if the tool crashed (signal exit), 1 otherwise. Sets EXPORT_PEAK and EXPORT_RC.
export_once() {
  local work=$1 name=$2 out=$3 frames=$4 log="$work/logs/export-$name.log"
  rm -f "$out"
  EXPORT_RC=0
  EXPORT_PEAK=
  ardour_run ardour7-export -b float -o "$out" "$work/$name/$SESSION_NAME" "$SESSION_NAME" >"$log" 2>&1 || EXPORT_RC=$?
  if [ "$EXPORT_RC" -ne 0 ]; then
    [ "$EXPORT_RC" -gt 128 ] && return 3
    return 1
  fi
  [ -f "$out" ] || return 1
  EXPORT_PEAK=$(python3 "$ARDOUR_TESTS_DIR/wavtool.py" check "$out" "$frames" 2>>"$log") || return 1
  return 0
}

# export_session WORK NAME OUT.wav FRAMES: export_once, repeated after a crash. Prints a summary
# line; returns 0 or exits 2.
export_session() {
  local work=$1 name=$2 out=$3 frames=$4 attempt rc t0 crashed=0
  t0=$(now)
  for attempt in $(seq 1 "$RETRIES"); do
    rc=0
    export_once "$work" "$name" "$out" "$frames" || rc=$?
    if [ "$rc" -eq 0 ]; then
      say "export $name: ok, $frames frames, peak $EXPORT_PEAK, $attempt attempt(s) ($crashed crashed), $(elapsed "$t0") s -> $out"
      return 0
    fi
    if [ "$rc" -eq 3 ]; then
      crashed=$((crashed + 1))
      CRASHES=$((CRASHES + 1))
      continue
    fi
    grep -v -E '^(MIDI Clock in|MTC in|Butler drops)' "$work/logs/export-$name.log" | tail -10 >&2
    setup_fail "export $name failed (exit $EXPORT_RC; log $work/logs/export-$name.log)"
  done
  setup_fail "export $name crashed $crashed times in a row (log $work/logs/export-$name.log)"
}
