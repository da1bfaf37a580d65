#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The standalone app's CPU with its window open, as a user has it, at each display scale (set
# as a desktop sets it: tests/scaled-display.sh): the process's user and system time over
# SECONDS seconds, after three to settle, as a share of one core. With no sound card the
# editor repaints its sky 20 times a second, stars and all; the traces stay empty.
# usage: bench/window-cpu.sh APP [SECONDS [SCALE...]]   (default 10 s; 1 1.25 1.5 1.75 2 2.5 3)
set -euo pipefail
app=$1
seconds=${2:-10}
shift $(($# < 2 ? $# : 2))
scales=("$@")
[ ${#scales[@]} -gt 0 ] || scales=(1 1.25 1.5 1.75 2 2.5 3)
. "$(dirname "$0")/../tests/scaled-display.sh"
work=$(mktemp -d)
trap 'stop_scaled_display; rm -rf "$work"' EXIT
ticks=$(getconf CLK_TCK)
cpu() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

for scale in "${scales[@]}"; do
  start_scaled_display "$scale" "$work"
  : >"$work/alsa.conf"
  HOME="$scaled_display_home" XDG_CONFIG_HOME="$scaled_display_home/.config" ALSA_CONFIG_PATH="$work/alsa.conf" JACK_NO_START_SERVER=1 \
    "$app" >/dev/null 2>&1 &
  pid=$!
  sleep 3
  window=$(xwininfo -root -tree | grep -m1 '"Quenrix_Demo"' | awk '{ print $5 }' | cut -d+ -f1)
  before=$(cpu "$pid")
  sleep "$seconds"
  after=$(cpu "$pid")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  awk -v s="$scale" -v w="$window" -v t=$((after - before)) -v hz="$ticks" -v secs="$seconds" \
    'BEGIN { printf "scale %-4s window %-9s %5.1f %% of one core over %d s\n", s, w, 100 * t / hz / secs, secs }'
  stop_scaled_display
done
