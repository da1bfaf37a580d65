#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Qtractor (Debian 13's) finds the CLAP where the package installs it: in a clean Debian 13
# system holding Qtractor and other makers' CLAP plug-ins (tests/package/roots.sh hosts_root),
# the package is installed with dpkg and Qtractor's own scanner, qtractor_plugin_scan, reads
# /usr/lib/clap/Quenrix_Demo.clap as Qtractor does when it scans: it lists one plug-in, ours,
# by the VST3's name, with two audio inputs and two outputs (one stereo port each way), no MIDI,
# three parameters and a window (the scanner gives only the parameters' number). The scanner's line for DPF's Ping Pong Pan, a stereo effect,
# is the control: where it is missing or wrong the scanner is at fault, not the plug-in (exit 2).
# Qtractor plays and exports sessions only through its window and JACK: no sound is proven here.
# Needs root (chroot). usage: qtractor-scan.sh DIST_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
. "$here/tests/package/roots.sh"
dist=$(cd "$1" && pwd)
name=quenrix-transient-designer
[ "$(id -u)" = 0 ] || { echo "qtractor-scan.sh needs root (chroot)" >&2; exit 1; }
debs=("$dist"/${name}_*_amd64.deb)
deb=${debs[0]}
[ -f "$deb" ] || { echo "$dist holds no amd64 package" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root"
tar -C "$root" -xf "$(hosts_root)"
in_root() { unshare --mount --mount-proc="$root/proc" chroot "$root" "$@"; }
cp "$deb" "$root/tmp/"
in_root dpkg -i "/tmp/$(basename "$deb")" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; echo "FAIL: dpkg -i of the package" >&2; exit 1; }
echo "qtractor: $(in_root dpkg-query -W -f='${Package} ${Version}' qtractor), with $name installed"

scanner=$(in_root sh -c 'ls /usr/lib/*/qtractor/qtractor_plugin_scan')
# The scanner reads TYPE:PATH:INDEX lines and writes, for each plug-in it can open,
# TYPE|NAME|AUDIO_INS:OUTS|MIDI_INS:OUTS|PARAMETERS:OUTPUTS|FLAGS|PATH|INDEX|ID (GUI among the
# flags: a window; ID differs from run to run). Asked for an index past a file's last plug-in,
# it lists the first one again (it does so for DPF's files too), so only index 0 is asked for.
scan() {
  printf '%s\n' CLAP:/usr/lib/clap/PingPongPan.clap:0 CLAP:/usr/lib/clap/Quenrix_Demo.clap:0 \
    | in_root env -u DISPLAY timeout 60 "$scanner" 2>"$work/scan.err"
}
control='^CLAP\|Ping Pong Pan\|2:2\|0:0\|2:0\|[^|]*\|/usr/lib/clap/PingPongPan\.clap\|0\|'
for attempt in 1 2 3; do
  listed=$(scan) || true
  grep -qE "$control" <<<"$listed" && break
  echo "qtractor_plugin_scan run $attempt: the control was not listed: $listed $(cat "$work/scan.err")" >&2
  [ "$attempt" = 3 ] && { echo "SETUP FAILURE: Qtractor's scanner does not list DPF's Ping Pong Pan" >&2; exit 2; }
done
printf '%s\n' "$listed"

ours=$(grep -F '/usr/lib/clap/Quenrix_Demo.clap' <<<"$listed" || true)
IFS='|' read -r type plugin audio midi parameters flags path index id <<<"$ours"
failures=0
check() { # what found expected
  if [ "$2" = "$3" ]; then echo "qtractor: our $1: $2"; else echo "FAIL: Qtractor's scanner gives our $1 as '$2', not '$3'" >&2; failures=$((failures + 1)); fi
}
check "lines for Quenrix_Demo.clap" "$(grep -c . <<<"$ours" || true)" 1
check type "$type" CLAP
check name "$plugin" Quenrix_Demo
check "audio inputs:outputs" "$audio" 2:2
check "MIDI inputs:outputs" "$midi" 0:0
check "parameters:outputs" "$parameters" 3:0
check "window" "$(tr ',' '\n' <<<"$flags" | grep -x GUI || true)" GUI
check index "$index" 0
[ "$failures" = 0 ] || exit 1
echo "Qtractor's scanner lists the installed CLAP with its name, its stereo ports and its three parameters"
