# SPDX-License-Identifier: AGPL-3.0-or-later
# Sourced by standalone-scaled.sh and bench/window-cpu.sh: a virtual X display of a given scale,
# set the ways a desktop sets it and JUCE reads it: a whole scale through XSETTINGS
# (Gdk/WindowScalingFactor, from an xsettings daemon, as GNOME and most desktops publish it),
# fractional ones through Ubuntu's per-display scale factor (dconf's
# /com/ubuntu/user-interface/scale-factor, in eighths). JUCE reads either only for a display
# that XRandR describes on a root window with _NET_WORKAREA, which every EWMH window manager
# sets and a bare Xvfb lacks, and only while an xsettings daemon runs (found by trying: without
# one, neither setting takes): both are provided, as a desktop session does.

scaled_display_pids=()

# start_scaled_display SCALE FOLDER: starts the display, exports DISPLAY, and sets
# scaled_display_home (a HOME holding the dconf setting) and scaled_display_how.
start_scaled_display() {
  local scale=$1 folder=$2 size width height number eighths
  size=$(awk -v s="$scale" 'BEGIN { printf "%d", 1000 * s + 0.5 }')
  width=$((size + 400)) height=$((size + 200))
  number=$(for n in $(seq 80 120); do [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { echo "$n"; break; }; done)
  scaled_display_home=$folder/home-$scale
  mkdir -p "$scaled_display_home"
  Xvfb ":$number" -screen 0 "${width}x${height}x24" -nolisten tcp >"$folder/xvfb.log" 2>&1 &
  scaled_display_pids+=($!)
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$number" ] && break; sleep 0.1; done
  export DISPLAY=:$number

  if [ "$scale" = "${scale%.*}" ]; then
    echo "Gdk/WindowScalingFactor $scale" >"$folder/xsettings.conf"
    scaled_display_how="XSETTINGS Gdk/WindowScalingFactor $scale"
  else
    echo 'Net/ThemeName "Adwaita"' >"$folder/xsettings.conf"
    eighths=$(awk -v s="$scale" 'BEGIN { printf "%d", 8 * s + 0.5 }')
    mkdir -p "$folder/keys-$scale" "$scaled_display_home/.config/dconf"
    printf "[com/ubuntu/user-interface]\nscale-factor={'screen': %d}\n" "$eighths" >"$folder/keys-$scale/scale"
    dconf compile "$scaled_display_home/.config/dconf/user" "$folder/keys-$scale"
    scaled_display_how="Ubuntu's per-display scale factor {'screen': $eighths}"
  fi
  xsettingsd -c "$folder/xsettings.conf" >"$folder/xsettingsd.log" 2>&1 &
  scaled_display_pids+=($!)
  sleep 0.5
  xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, $width, $height"
}

stop_scaled_display() {
  local pid
  for pid in "${scaled_display_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait "${scaled_display_pids[@]}" 2>/dev/null || true
  scaled_display_pids=()
}
