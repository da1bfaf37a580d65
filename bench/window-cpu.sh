#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The standalone app's CPU with its window open, as a user has it, at each display scale (set
# as a desktop sets it: tests/scaled-display.sh): the process's user and system time over
# SECONDS seconds, after three to settle, as a share of one core, and how often its threads
# woke from sleep (voluntary context switches, all threads) each second.
# Without --audio there is no sound card: the editor repaints its sky 20 times a second, stars
# and all, and the traces stay empty. With --audio TONE (the built quenrix_jack_tone), the app
# runs on a JACK server's dummy backend at 48 kHz in blocks of 512, its input unmuted, and TONE
# plays the editor benchmark's scene into it, so every repaint also draws both traces; the
# process's time then includes its audio thread.
# Under each scale's figures it lists the threads that woke, by name, with their wake-ups a
# second, and, counted by quenrix_x_requests (beside the app's build tree's bench folder) over
# the next 3 s, the app's X requests and puts per frame (QUENRIX_X_REQUESTS names another
# copy of that tool, to measure another build's app with it).
# usage: bench/window-cpu.sh [--audio TONE] APP [SECONDS [SCALE...]]
#        (default 10 s; scales 1 1.25 1.5 1.75 2 2.5 3)
set -euo pipefail
tone=""
if [ "${1:-}" = --audio ]; then
  tone=$2
  shift 2
fi
app=$1
seconds=${2:-10}
shift $(($# < 2 ? $# : 2))
scales=("$@")
[ ${#scales[@]} -gt 0 ] || scales=(1 1.25 1.5 1.75 2 2.5 3)
. "$(dirname "$0")/../tests/scaled-display.sh"
work=$(mktemp -d)
pids=()
stop_all() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait "${pids[@]}" 2>/dev/null || true
  pids=()
}
trap 'stop_all; stop_scaled_display; rm -rf "$work"' EXIT
ticks=$(getconf CLK_TCK)
cpu() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
wakes() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n }'; }
# One line per thread: its id, its wake-ups so far and its name.
thread_wakes() {
  local task
  for task in /proc/"$1"/task/*; do
    awk -v id="${task##*/}" -v name="$(cat "$task/comm" 2>/dev/null)" \
      '/^voluntary_ctxt_switches/ { print id, $2, name }' "$task/status" 2>/dev/null || true
  done
}
# The app lies in BUILD/Quenrix_artefacts/CONFIG/Standalone.
x_requests=${QUENRIX_X_REQUESTS:-$(cd "$(dirname "$app")/../../.." 2>/dev/null && pwd)/bench/quenrix_x_requests}

if [ -n "$tone" ]; then
  # A server of our own, whatever else runs on the machine.
  export JACK_DEFAULT_SERVER=quenrix-window-cpu-$$
  jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
  jack_lsp >/dev/null 2>&1 || { echo "window-cpu: the JACK server did not start" >&2; cat "$work/jackd.log" >&2; exit 1; }
fi

for scale in "${scales[@]}"; do
  start_scaled_display "$scale" "$work"
  : >"$work/alsa.conf"

  if [ -n "$tone" ]; then
    # The app's saved settings, as its audio settings dialog leaves them: JACK, input unmuted.
    mkdir -p "$scaled_display_home/.config"
    cat >"$scaled_display_home/.config/Quenrix_Demo.settings" <<'SETTINGS'
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000.0" audioDeviceBufferSize="512"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
SETTINGS
  fi

  HOME="$scaled_display_home" XDG_CONFIG_HOME="$scaled_display_home/.config" ALSA_CONFIG_PATH="$work/alsa.conf" JACK_NO_START_SERVER=1 \
    "$app" >/dev/null 2>&1 &
  pid=$!
  playing=""

  if [ -n "$tone" ]; then
    "$tone" '^Quenrix_Demo:in_' >"$work/tone.log" 2>&1 &
    tone_pid=$!
    pids+=($tone_pid)
  fi

  sleep 3
  window=$(xwininfo -root -tree | grep -m1 '"Quenrix_Demo"' | awk '{ print $5 }' | cut -d+ -f1)
  [ -z "$tone" ] || playing=" playing into $(grep -c '^playing into' "$work/tone.log") inputs"
  thread_wakes "$pid" >"$work/threads.before"
  before=$(cpu "$pid") woken=$(wakes "$pid")
  sleep "$seconds"
  after=$(cpu "$pid") woken=$(($(wakes "$pid") - woken))
  thread_wakes "$pid" >"$work/threads.after"
  # Afterwards, not meanwhile: recording slows the X server, and the app then wakes for each of
  # the completions that would have come together.
  [ ! -x "$x_requests" ] || "$x_requests" 3 >"$work/requests.log" 2>&1 || true
  kill "$pid"
  wait "$pid" 2>/dev/null || true

  if [ -n "$tone" ]; then
    kill "$tone_pid" 2>/dev/null || true
    wait "$tone_pid" 2>/dev/null || true
  fi

  awk -v s="$scale" -v w="$window" -v t=$((after - before)) -v hz="$ticks" -v secs="$seconds" -v p="$playing" -v k="$woken" \
    'BEGIN { printf "scale %-4s window %-9s %5.1f %% of one core over %d s, %4d wake-ups/s%s\n", s, w, 100 * t / hz / secs, secs, k / secs, p }'
  # Threads by id (JUCE leaves most threads the process's name; the message thread's id is the
  # process's), busiest first; a thread that ended in between is left out.
  awk -v secs="$seconds" -v main="$pid" 'NR == FNR { before[$1] = $2; next }
    ($1 in before) && $2 > before[$1] { printf "%8.1f/s  %s %s\n", ($2 - before[$1]) / secs, $1 == main ? "message thread" : "thread " $1, substr($0, index($0, $3)) }' \
    "$work/threads.before" "$work/threads.after" | sort -rn
  [ ! -x "$x_requests" ] || sed 's/^/          /' "$work/requests.log"
  stop_scaled_display
done
