#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Debian's own Audacity (which reaches plug-ins through LV2 and LADSPA only) with the LV2, in one
# Audacity session driven through its scripting module, mod-script-pipe, on a virtual display
# and with a fresh home: Audacity registers the plug-in as valid and shows no notice of an
# incompatible one; its own list of the effect's controls (the factory defaults it writes to
# pluginsettings.cfg) is Attack, Sustain and Mix at 0; and a user preset (values set through its
# settings, as mod-script-pipe ignores values given in the effect's command) and a factory preset
# chosen with "Use_Preset" each export, as 32-bit float WAV, the bits the render tool gives
# through the VST3 at the same values. A plain import and export first, the control, must give
# the input back: a difference there is Audacity's, not the plug-in's.
# With ROOT, Audacity runs inside that unpacked system (chroot, so as root) on the X server
# outside; the bundle is copied into the root's home and the pipes are read from outside.
# usage: audacity-lv2.sh LV2_BUNDLE VST3_BUNDLE RENDER_TOOL PRESET_TABLE [ROOT]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lv2=$(cd "$1" && pwd) vst3=$(cd "$2" && pwd) render=$3 table=$4 root=${5:-}
suite=${root:+Debian $(cat "$root/etc/debian_version")}
suite=${suite:-this system}
failures=0
fail() { echo "FAIL (Audacity, $suite): $*" >&2; failures=$((failures + 1)); }
wavtool() { python3 "$here/../ardour/wavtool.py" "$@"; }
started=$SECONDS

# Settings no other test uses: a user preset of values set by hand, and a factory preset.
user=(35 70 80)
factory="Clearer Picking"
fa=$(awk -F'\t' -v n="$factory" '$1 == n { print $2 }' "$table")
fs=$(awk -F'\t' -v n="$factory" '$1 == n { print $3 }' "$table")
fm=$(awk -F'\t' -v n="$factory" '$1 == n { print $4 }' "$table")
[ -n "$fa" ] || { echo "no preset '$factory' in $table" >&2; exit 2; }

work=$(mktemp -d)
x_server="" audacity=""
cleanup() {
  for p in $audacity $x_server; do kill "$p" 2>/dev/null || true; done
  if [ -n "$root" ]; then rm -rf "$root/tmp/audacity"; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Inside the root, paths are the root's; outside, $top is where the root's /tmp/audacity lies.
inside=/tmp/audacity
top=${root:+$root$inside}
top=${top:-$work/session}
mkdir -p "$top/home/.lv2" "$top/home/tmp" "$top/out"
home=$inside/home
[ -n "$root" ] || home=$top/home
cp -RL "$lv2" "$top/home/.lv2/"
wavtool gen "$top/in.wav" >/dev/null
frames=$(wavtool info "$top/in.wav" | cut -d' ' -f1)
in_system() { # a path under $top as Audacity sees it
  if [ -n "$root" ]; then echo "${1#"$root"}"; else echo "$1"; fi
}

# The reference: the render tool through the VST3, on the same input, at the same values.
"$render" --plugin "$vst3" --in "$top/in.wav" --attack "${user[0]}" --sustain "${user[1]}" --mix "${user[2]}" \
  --out "$work/user.wav" >/dev/null
"$render" --plugin "$vst3" --in "$top/in.wav" --attack "$fa" --sustain "$fs" --mix "$fm" --out "$work/factory.wav" >/dev/null

module=$(cd "${root:-/}" && ls usr/lib/audacity/modules/mod-script-pipe.so usr/lib/*/audacity/modules/mod-script-pipe.so 2>/dev/null | head -1 || true)
[ -n "$module" ] || { echo "no mod-script-pipe in ${root:-this system}" >&2; exit 2; }
version=$(cd "${root:-/}" && dpkg-query --admindir=var/lib/dpkg -W -f='${Version}' audacity)
python3 "$here/settings.py" "$top/home/.config/audacity" "${version%%+*}" "/$module" \
  "$(date -r "${root:-}/$module" +%Y-%m-%dT%H:%M:%S)" "$(in_system "$top/home/tmp")" "${user[@]}"

Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" 2>"$work/xvfb.log" &
x_server=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 2; }
display=:$(tr -d '\n' <"$work/display")

run=(env HOME="$home" DISPLAY="$display" LV2_PATH="$home/.lv2" audacity)
start_audacity() { # log-file
  if [ -n "$root" ]; then
    unshare --mount --mount-proc="$root/proc" sh -c 'root=$1; shift
      mkdir -p "$root/tmp/.X11-unix" && mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix" && exec chroot "$root" "$@"' \
      sh "$root" "${run[@]}" >"$1" 2>&1 &
  elif [ "$(id -u)" = 0 ]; then
    # Only the bundle under test: Audacity adds /usr/local/lib/lv2 and /usr/lib/lv2 to LV2_PATH,
    # and another LV2 installed here that fails its validation (Calf's Emphasis does, about one
    # start in two) brings up the "New Plugins" dialog.
    mkdir -p "$work/empty"
    unshare --mount sh -c 'empty=$1; shift
      for d in /usr/local/lib/lv2 /usr/lib/lv2; do [ ! -d "$d" ] || mount --bind "$empty" "$d"; done
      exec "$@"' sh "$work/empty" "${run[@]}" >"$1" 2>&1 &
  else
    "${run[@]}" >"$1" 2>&1 &
  fi
  audacity=$!
}
pipes=${root:+$root/tmp}
pipes=${pipes:-/tmp}
config=$top/home/.config/audacity
windows() { timeout 20 xwininfo -display "$display" -root -tree 2>/dev/null | grep -o '"[^"]*"' | sort -u | tr '\n' ' '; }

# The first start, as a new user's, without the scripting module: Audacity finds the new
# plug-ins and validates each in a child process of its own, which would load the module too and
# answer the pipes in its place. It registers the LV2 or, refusing it, brings up its modal "New
# Plugins" dialog ("Incompatible plugin(s) found").
sed -i 's/^mod-script-pipe=1$/mod-script-pipe=0/' "$config/audacity.cfg"
start_audacity "$work/first-start.log"
refused=""
for _ in $(seq 60); do
  if grep -q '"New Plugins"' <<<"$(windows)"; then refused=yes; break; fi
  grep -qs 'transient-designer' "$config/pluginregistry.cfg" && sleep 2 && break
  sleep 1
done
grep -q '"New Plugins"' <<<"$(windows)" && refused=yes
if [ -n "$refused" ]; then
  fail "Audacity shows its incompatible plug-in notice (\"New Plugins\") at its first start"
  python3 "$here/registry.py" "$config" "https://quenrix.example/plugins/transient-designer" || true
  exit 1
fi
kill "$audacity"
wait "$audacity" || true
# Then the scripted session, with the module, as Audacity starts from now on.
sed -i 's/^mod-script-pipe=[0-9]$/mod-script-pipe=1/' "$config/audacity.cfg"
start_audacity "$work/audacity.log"

cmd() { timeout 300 python3 "$here/pipe.py" "$pipes" "$(id -u)" "$@"; }
# The first answer comes once Audacity is up (timeout itself in the background, so that killing
# it ends the pipe's reader too).
timeout 600 python3 "$here/pipe.py" "$pipes" "$(id -u)" "GetInfo: Type=Commands Format=JSON" >"$work/commands.json" 2>"$work/pipe.log" &
asked=$!
wait "$asked" || { cat "$work/pipe.log"; tail -20 "$work/audacity.log"; exit 2; } >&2
echo "Audacity ($suite): first answer $((SECONDS - started)) s after the start"
# The effect's command: the entry that Audacity's list names after the plug-in.
python3 -c 'import json, sys
text = open(sys.argv[1]).read()
ids = [c["id"] for c in json.loads(text[: text.rindex("]") + 1]) if c["name"] == "Quenrix_Demo"]
print(ids[0] if ids else "")' "$work/commands.json" >"$work/effect"
effect=$(cat "$work/effect")
input=$(in_system "$top/in.wav")
if [ -z "$effect" ]; then
  fail "Audacity lists no effect named Quenrix_Demo"
  cmd "Import2: Filename=\"$input\"" "SelectAll:" "Export2: Filename=\"$(in_system "$top/out/control.wav")\" NumChannels=2" >/dev/null
else
  cmd "Import2: Filename=\"$input\"" "SelectAll:" "Export2: Filename=\"$(in_system "$top/out/control.wav")\" NumChannels=2" "RemoveTracks:" \
    "Import2: Filename=\"$input\"" "SelectAll:" "$effect: Use_Preset=\"User Preset:Audacity test\"" \
    "Export2: Filename=\"$(in_system "$top/out/user.wav")\" NumChannels=2" "RemoveTracks:" \
    "Import2: Filename=\"$input\"" "SelectAll:" "$effect: Use_Preset=\"Factory Preset:$factory\"" \
    "Export2: Filename=\"$(in_system "$top/out/factory.wav")\" NumChannels=2" >"$work/session.log" \
    || { cat "$work/session.log" >&2; fail "a scripted command failed"; }
fi
grep -q '"New Plugins"' <<<"$(windows)" && fail "Audacity shows its incompatible plug-in notice (\"New Plugins\")"
# Audacity writes its settings as it quits; its registry and defaults are on disk already.
python3 "$here/registry.py" "$config" "https://quenrix.example/plugins/transient-designer" || fail "Audacity's registry and settings (above)"

# Control: Audacity's import and export alone give the input's samples back.
if wavtool check "$top/out/control.wav" "$frames" >/dev/null && wavtool compare "$top/in.wav" "$top/out/control.wav" >/dev/null; then
  echo "Audacity ($suite): import and export alone give the input back"
else
  fail "import and export alone change the input: Audacity's path is not transparent, nothing below is judged"
fi
for case in user factory; do
  if ! wavtool check "$top/out/$case.wav" "$frames" >"$work/check.log" 2>&1; then
    fail "the $case preset's export: $(cat "$work/check.log")"
  elif wavtool compare "$work/$case.wav" "$top/out/$case.wav" >"$work/compare.log"; then
    echo "Audacity ($suite): the $case preset's export = the VST3's render, bit for bit ($(cat "$work/check.log"))"
  else
    fail "the $case preset's export differs from the VST3's render: $(cat "$work/compare.log")"
  fi
done
echo "Audacity ($suite, $version): $((SECONDS - started)) s"
[ "$failures" = 0 ] || exit 1
echo "PASS: Audacity $version registers, lists and applies the LV2 to the model's bits"
