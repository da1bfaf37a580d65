#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The standalone app as a user without a sound card meets it: on a virtual X display, with a
# fresh home (no saved settings), an ALSA configuration that opens no device and no JACK server.
# The probe checks the window's size and pixels against the editor rendered in-process, the
# banner that says no device runs, and a clean exit within two seconds of a close request (time
# spent waiting on the disk to hold the settings not counted).
# usage: standalone-window.sh APP SNAPSHOT_TOOL PROBE
set -euo pipefail
app=$1 snapshot=$2 probe=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$snapshot" --idle "$work/editor.png" >/dev/null
: >"$work/alsa.conf"
HOME="$work" XDG_CONFIG_HOME="$work/.config" ALSA_CONFIG_PATH="$work/alsa.conf" JACK_NO_START_SERVER=1 \
  xvfb-run -a -s "-screen 0 1280x1100x24" "$probe" "$app" "$work/editor.png" --no-device
