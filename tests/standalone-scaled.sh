#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The standalone app on a scaled X display, set the ways a desktop sets it and JUCE reads it:
# a whole scale through XSETTINGS (Gdk/WindowScalingFactor, from an xsettings daemon, as GNOME
# and most desktops publish it), fractional ones through Ubuntu's per-display scale factor
# (dconf's /com/ubuntu/user-interface/scale-factor, in eighths). JUCE reads either only for a
# display that XRandR describes on a root window with _NET_WORKAREA, which every EWMH window
# manager sets and a bare Xvfb lacks, and only while an xsettings daemon runs: the script
# provides both, as a desktop session does.
# At each scale the probe checks the window's size in device pixels, its pixels against the
# editor painted in-process at that scale, and a clean exit.
# usage: standalone-scaled.sh APP SNAPSHOT_TOOL PROBE [SCALE...]   (default 1.25 1.75 2)
set -euo pipefail
app=$1 snapshot=$2 probe=$3
shift 3
scales=("$@")
[ ${#scales[@]} -gt 0 ] || scales=(1.25 1.75 2)
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

display=$(for n in $(seq 80 120); do [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { echo "$n"; break; }; done)
failures=0

for scale in "${scales[@]}"; do
  size=$(awk -v s="$scale" 'BEGIN { printf "%d", 1000 * s + 0.5 }')
  width=$((size + 400)) height=$((size + 200))
  home=$work/home-$scale
  mkdir -p "$home"
  Xvfb ":$display" -screen 0 "${width}x${height}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
  export DISPLAY=:$display

  # An xsettings daemon runs on every desktop; JUCE looks at the display's scale only when one
  # does (found by trying: without one, neither setting below takes).
  if [ "$scale" = "${scale%.*}" ]; then
    echo "Gdk/WindowScalingFactor $scale" >"$work/xsettings.conf"
    how="XSETTINGS Gdk/WindowScalingFactor $scale"
  else
    echo 'Net/ThemeName "Adwaita"' >"$work/xsettings.conf"
    eighths=$(awk -v s="$scale" 'BEGIN { printf "%d", 8 * s + 0.5 }')
    mkdir -p "$work/keys-$scale" "$home/.config/dconf"
    printf "[com/ubuntu/user-interface]\nscale-factor={'screen': %d}\n" "$eighths" >"$work/keys-$scale/scale"
    dconf compile "$home/.config/dconf/user" "$work/keys-$scale"
    how="Ubuntu's per-display scale factor {'screen': $eighths}"
  fi
  xsettingsd -c "$work/xsettings.conf" >"$work/xsettingsd.log" 2>&1 &
  pids+=($!)
  sleep 0.5
  xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, $width, $height"

  "$snapshot" --idle --scale "$scale" "$work/editor-$scale.png" >/dev/null
  : >"$work/alsa.conf"
  if HOME="$home" XDG_CONFIG_HOME="$home/.config" ALSA_CONFIG_PATH="$work/alsa.conf" JACK_NO_START_SERVER=1 \
    "$probe" "$app" "$work/editor-$scale.png" --no-device --scale "$scale" >"$work/probe.log" 2>&1; then
    echo "scale $scale ($how): $(grep -E '^(window size|exited|[0-9.]+ of [0-9]+ pixels)' "$work/probe.log" | tr '\n' ';')"
  else
    cat "$work/probe.log" >&2
    echo "FAIL: the app at scale $scale ($how)" >&2
    failures=$((failures + 1))
  fi

  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  pids=()
done

[ "$failures" = 0 ] || exit 1
echo "the standalone app takes the display's scale and shows the editor at it"
