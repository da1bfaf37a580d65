#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The standalone app on a scaled X display, set as a desktop sets it (tests/scaled-display.sh):
# at each scale the probe checks the window's size in device pixels, its pixels against the
# editor painted in-process at that scale, and a clean exit.
# usage: standalone-scaled.sh APP SNAPSHOT_TOOL PROBE [SCALE...]   (default 1.25 1.75 2)
set -euo pipefail
app=$1 snapshot=$2 probe=$3
shift 3
scales=("$@")
[ ${#scales[@]} -gt 0 ] || scales=(1.25 1.75 2)
. "$(dirname "$0")/scaled-display.sh"
work=$(mktemp -d)
trap 'stop_scaled_display; rm -rf "$work"' EXIT
failures=0

for scale in "${scales[@]}"; do
  start_scaled_display "$scale" "$work"
  "$snapshot" --idle --scale "$scale" "$work/editor-$scale.png" >/dev/null
  : >"$work/alsa.conf"
  if HOME="$scaled_display_home" XDG_CONFIG_HOME="$scaled_display_home/.config" ALSA_CONFIG_PATH="$work/alsa.conf" JACK_NO_START_SERVER=1 \
    "$probe" "$app" "$work/editor-$scale.png" --no-device --scale "$scale" >"$work/probe.log" 2>&1; then
    echo "scale $scale ($scaled_display_how): $(grep -E '^(window size|exited|[0-9.]+ of [0-9]+ pixels)' "$work/probe.log" | tr '\n' ';')"
  else
    cat "$work/probe.log" >&2
    echo "FAIL: the app at scale $scale ($scaled_display_how)" >&2
    failures=$((failures + 1))
  fi
  stop_scaled_display
done

[ "$failures" = 0 ] || exit 1
echo "the standalone app takes the display's scale and shows the editor at it"
