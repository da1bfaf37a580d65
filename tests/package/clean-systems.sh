#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The package and the tarball as a user installs them, on minimal Debian systems that have never
# seen the project (made with mmdebstrap from the machine's configured mirror, cached in
# .cache/roots). The package, on Debian 12 and 13 holding only lv2ls and a user account: apt
# resolves every dependency from that release, lv2ls finds the plug-in without LV2_PATH, the
# render tool renders the drum loop through the installed VST3, LV2 and CLAP (in /usr/lib/clap)
# to the same bits as the build tree's render here, the standalone app opens its window and exits 0 when closed, and
# purging leaves no file of ours. The window's X server runs here, outside the system, with
# only its socket visible inside, so the system holds no X11 library the package did not
# bring. The tarball, on a bare Debian 13 holding only glibc, FreeType, fontconfig, ALSA and
# the X11 libraries JUCE opens: an ordinary user runs install.sh, which finds nothing missing,
# renders the same through the VST3 and the CLAP (in ~/.clap), is told in one line that an LV2
# render needs lilv, opens the app's window; with lilv installed renders the same through the
# LV2; and install.sh --uninstall leaves the home folder as it was. Then install.sh finds every
# library without the loader's cache, and names exactly the two taken away.
# Needs root (chroot). usage: clean-systems.sh DIST_DIR BUILD_DIR [SUITE...]   (bare: the tarball)
#                           clean-systems.sh --prepare [SUITE...]   (only makes the cached systems)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)

. "$here/tests/package/roots.sh"

if [ "${1:-}" = --prepare ]; then
  shift
  suites=("$@")
  [ ${#suites[@]} -gt 0 ] || suites=(bookworm trixie)
  for suite in "${suites[@]}"; do base_root "$suite" >/dev/null; done
  bare_root >/dev/null
  hosts_root >/dev/null
  exit 0
fi

dist=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
shift 2
suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=(bookworm trixie bare)
name=quenrix-transient-designer
uri=https://quenrix.example/plugins/transient-designer
clap_id=com.quenrix.transient-designer
failures=0
fail() { echo "FAIL ($suite): $*" >&2; failures=$((failures + 1)); }
[ "$(id -u)" = 0 ] || { echo "clean-systems.sh needs root (chroot)" >&2; exit 1; }

debs=("$dist"/${name}_*_amd64.deb)
tarballs=("$dist"/${name}-*-linux-x86_64.tar.gz)
deb=${debs[0]} tarball=${tarballs[0]}
[ -f "$deb" ] && [ -f "$tarball" ] || { echo "$dist lacks the package or the tarball" >&2; exit 1; }

work=$(mktemp -d)
root=""
x_server=""
cleanup() {
  if [ -n "$x_server" ]; then kill "$x_server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The X server, here: it picks a free display and writes its number once it listens.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1100x24 3>"$work/display" 2>"$work/xvfb.log" &
x_server=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
display=:$(tr -d '\n' <"$work/display")

# The reference: the build tree's render tool and bundles, here on the build machine.
art=$build/Quenrix_artefacts/Release
"$build/tools/quenrix-render" --plugin "$art/VST3/Quenrix_Demo.vst3" --out "$work/reference.wav" >/dev/null
preset="Parallel Punch"
"$build/tools/quenrix-render" --plugin "$art/VST3/Quenrix_Demo.vst3" --attack 100 --sustain 0 --mix 50 --out "$work/reference-preset.wav" >/dev/null
"$build/tools/quenrix-snapshot" --idle "$work/editor.png" >/dev/null
probe=$build/tests/quenrix_standalone_probe

# Runs a command inside the root with its own /proc and the X server's socket folder, both
# gone when the command ends; chroot options (--userspec) may come first.
in_root() {
  local options=()
  while [ "${1:-}" != "${1#--}" ]; do options+=("$1"); shift; done
  unshare --mount --mount-proc="$root/proc" sh -c 'root=$1; shift
    mkdir -p "$root/tmp/.X11-unix" && mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix" && exec chroot "$@"' \
    sh "$root" "${options[@]}" "$root" "$@"
}

# The standalone app in the root, on the X server outside, with no sound card.
app_window() { # chroot-options... app
  cp "$probe" "$work/editor.png" "$root/tmp/"
  : >"$root/tmp/alsa.conf"
  local app=${*: -1}
  in_root "${@:1:$#-1}" env HOME="$home" DISPLAY="$display" ALSA_CONFIG_PATH=/tmp/alsa.conf JACK_NO_START_SERVER=1 \
    /tmp/quenrix_standalone_probe "$app" /tmp/editor.png --no-device >"$work/probe.log" 2>&1 || {
    cat "$work/probe.log" >&2
    fail "the standalone app"
    return
  }
  echo "$suite: standalone app: $(grep -E '^(window size|exited|[0-9.]+ of [0-9]+ pixels match)' "$work/probe.log" | tr '\n' ';')"
}

# Every file of the system outside the folders that apt, dpkg, logs and caches change.
snapshot() {
  in_root find / -xdev \( -path /proc -o -path /tmp -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /var/cache \
    -o -path /var/log -o -path /root -o -path /home -o -path /etc/ld.so.cache \) -prune -o -print | sort
}

same_render() { # label file-in-root [reference]
  if cmp -s "$work/${3:-reference}.wav" "$root$2"; then
    echo "$suite: $1 render = the build tree's render here"
  else
    fail "$1 render differs from the build tree's render"
  fi
}

# The tarball on the bare system, installed by an ordinary user (made by hand: the system has
# no passwd package), first without lilv, then with it. Without apt, the system has no C++
# library either.
tarball_on_bare() {
  mkdir -p "$root"
  tar -C "$root" -xf "$(bare_root)"
  echo "musician:x:1000:1000::/home/musician:/bin/sh" >>"$root/etc/passwd"
  echo "musician:x:1000:" >>"$root/etc/group"
  install -d -o 1000 -g 1000 "$root/home/musician"
  tar -C "$root/tmp" -xzf "$tarball"
  local top=/tmp/$(basename "$tarball" .tar.gz) home=/home/musician
  local user=(--userspec=1000:1000)
  as_user() { in_root "${user[@]}" env HOME=$home PATH=/usr/bin:/bin "$@"; }
  local home_before installed said
  home_before=$(in_root find $home | sort)
  if in_root ldconfig -p | grep -qE 'libstdc\+\+\.so|libjpeg\.so|liblilv'; then
    fail "the bare system holds a C++, JPEG or lilv library: it proves nothing about the binaries"
  else
    echo "$suite: $(in_root dpkg-query -W -f='.\n' | wc -l) packages, no libstdc++, no libjpeg, no lilv"
  fi

  as_user "$top/install.sh" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "install.sh"; }
  if grep -q 'every library' "$work/install.log" && ! grep -q warning "$work/install.log"; then
    echo "$suite: install.sh: $(grep -E 'every library|^note' "$work/install.log" | tr '\n' ' ')"
  else
    cat "$work/install.log" >&2
    fail "install.sh reports missing libraries"
  fi
  grep -q '^note: .*liblilv-0.so.0' "$work/install.log" || fail "install.sh does not say that an LV2 render needs lilv"

  said=$(as_user $home/.local/bin/quenrix-render --out /tmp/user-vst3.wav 2>&1 >/dev/null)
  [ "$said" = "quenrix-render: using $home/.vst3/Quenrix_Demo.vst3" ] || fail "the render tool said '$said'"
  same_render "tarball's VST3" /tmp/user-vst3.wav
  [ -f "$root$home/.vst3/presets/Quenrix/Quenrix_Demo/$preset.vstpreset" ] \
    || fail "install.sh put no VST3 presets in ~/.vst3/presets/Quenrix/Quenrix_Demo"
  as_user $home/.local/bin/quenrix-render --preset "$preset" --out /tmp/user-preset.wav >/dev/null || fail "--preset with the tarball's VST3"
  same_render "tarball's VST3 preset '$preset'" /tmp/user-preset.wav reference-preset
  as_user $home/.local/bin/quenrix-render --plugin "$clap_id" --out /tmp/user-clap.wav >/dev/null || fail "rendering through the tarball's CLAP"
  same_render "tarball's CLAP (~/.clap)" /tmp/user-clap.wav
  # Without lilv, an LV2 render stops with one line that names the library.
  if said=$(as_user $home/.local/bin/quenrix-render --plugin $home/.lv2/Quenrix_Demo.lv2 --out /tmp/user-lv2.wav 2>&1 >/dev/null); then
    fail "an LV2 render without lilv succeeded"
  elif [ "$(wc -l <<<"$said")" = 1 ] && grep -q 'liblilv-0\.so\.0' <<<"$said"; then
    echo "$suite: an LV2 render without lilv says: $said"
  else
    fail "an LV2 render without lilv said '$said'"
  fi
  # The app keeps its settings and fontconfig its cache in a home of their own: those are the
  # user's files, which --uninstall rightly leaves.
  install -d -o 1000 -g 1000 "$root/tmp/app-home"
  home=/tmp/app-home app_window "${user[@]}" $home/.local/bin/$name

  # With lilv (the render tool's only optional library), the LV2 renders the same bits.
  if in_root sh -c 'dpkg -i /opt/lilv/*.deb' >"$work/apt.log" 2>&1; then
    as_user env -u LV2_PATH $home/.local/bin/quenrix-render --plugin "$uri" --out /tmp/user-lv2.wav >/dev/null \
      || fail "rendering through the tarball's LV2"
    same_render "tarball's LV2, with liblilv-0-0 installed," /tmp/user-lv2.wav
  else
    tail -20 "$work/apt.log" >&2
    fail "dpkg -i of liblilv-0-0 and its dependencies"
  fi

  installed=$(in_root find $home -type f | wc -l)
  as_user "$top/install.sh" --uninstall >/dev/null || fail "install.sh --uninstall"
  if [ "$home_before" = "$(in_root find $home | sort)" ]; then
    echo "$suite: the home folder held $installed files after install.sh; --uninstall left the home folder as it was"
  else
    fail "install.sh --uninstall left: $(comm -13 <(echo "$home_before") <(in_root find $home | sort) | tr '\n' ' ')"
  fi
  missing_libraries
}

# install.sh's account of the libraries, on the same bare system: without the loader's cache it
# still finds every one (and lilv, now installed); with one X11 library that JUCE opens and one
# that the binaries link taken away, its warning names exactly those two.
missing_libraries() {
  local said expected="libXinerama.so.1 libfontconfig.so.1"
  rm -f "$root/etc/ld.so.cache"
  as_user "$top/install.sh" >"$work/install.log" 2>&1 || fail "install.sh without the loader's cache"
  if grep -q 'every library' "$work/install.log" && ! grep -qE '^warning|^note: .*lilv' "$work/install.log"; then
    echo "$suite: without /etc/ld.so.cache install.sh still finds every library, lilv too"
  else
    fail "without /etc/ld.so.cache install.sh says: $(grep -E 'every library|^(warning|note)' "$work/install.log" | tr '\n' ' ')"
  fi
  find "$root/usr/lib" \( -name 'libXinerama.so.1*' -o -name 'libfontconfig.so.1*' \) -delete
  as_user "$top/install.sh" >"$work/install.log" 2>&1 || fail "install.sh with libraries missing"
  said=$(sed -n 's/^warning: this system lacks \(.*\) - install them.*/\1/p' "$work/install.log" | tr ' ' '\n' | sort | tr '\n' ' ')
  if [ "$said" = "$(tr ' ' '\n' <<<"$expected" | sort | tr '\n' ' ')" ] && ! grep -q 'every library' "$work/install.log"; then
    echo "$suite: with $expected taken away install.sh warns: $(grep '^warning' "$work/install.log")"
  else
    fail "with $expected taken away install.sh says: $(grep -E 'every library|^warning' "$work/install.log" | tr '\n' ' ')"
  fi
  as_user "$top/install.sh" --uninstall >/dev/null || fail "install.sh --uninstall"
  [ "$home_before" = "$(in_root find $home | sort)" ] || fail "the second install.sh --uninstall left files in the home folder"
}

for suite in "${suites[@]}"; do
  started=$SECONDS
  root=$work/$suite
  if [ "$suite" = bare ]; then
    tarball_on_bare
    echo "$suite: $((SECONDS - started)) s"
    rm -rf "$root"
    continue
  fi
  mkdir -p "$root"
  tar -C "$root" -xf "$(base_root "$suite")"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  cp "$deb" "$root/tmp/"
  before=$(snapshot)

  export DEBIAN_FRONTEND=noninteractive
  if ! in_root apt-get -qq update || ! in_root apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$deb")" >"$work/apt.log" 2>&1; then
    tail -20 "$work/apt.log" >&2
    fail "apt-get install of the package"
    continue
  fi
  echo "$suite: installed with $(grep -c '^Setting up' "$work/apt.log") packages from $suite ($(in_root dpkg-query -W -f='${Depends}' $name))"

  listed=$(in_root env -u LV2_PATH lv2ls)
  grep -qxF "$uri" <<<"$listed" && echo "$suite: lv2ls lists $uri" || fail "lv2ls does not list the plug-in"

  # A user with no ~/.vst3: the render tool finds the VST3 where the package put it.
  mkdir -p "$root/tmp/home"
  said=$(in_root env HOME=/tmp/home quenrix-render --out /tmp/vst3.wav 2>&1 >/dev/null)
  [ "$said" = "quenrix-render: using /usr/lib/vst3/Quenrix_Demo.vst3" ] || fail "the render tool said '$said'"
  same_render "installed VST3" /tmp/vst3.wav
  in_root env HOME=/tmp/home quenrix-render --plugin "$uri" --out /tmp/lv2.wav >/dev/null || fail "rendering through the installed LV2"
  same_render "installed LV2" /tmp/lv2.wav
  # The CLAP by its id: the render tool looks in ~/.clap and /usr/lib/clap, as CLAP hosts do.
  in_root env -u CLAP_PATH HOME=/tmp/home quenrix-render --plugin "$clap_id" --out /tmp/clap.wav >/dev/null || fail "rendering through the installed CLAP"
  same_render "installed CLAP (/usr/lib/clap)" /tmp/clap.wav
  # The factory presets where the package put them: /usr/share/vst3/presets, the LV2's bundle.
  in_root env HOME=/tmp/home quenrix-render --preset "$preset" --out /tmp/vst3-preset.wav >/dev/null || fail "--preset with the installed VST3"
  same_render "installed VST3's preset '$preset'" /tmp/vst3-preset.wav reference-preset
  in_root env HOME=/tmp/home quenrix-render --plugin "$uri" --preset "$preset" --out /tmp/lv2-preset.wav >/dev/null || fail "--preset with the installed LV2"
  same_render "installed LV2's preset '$preset'" /tmp/lv2-preset.wav reference-preset
  in_root env -u CLAP_PATH HOME=/tmp/home quenrix-render --plugin "$clap_id" --preset "$preset" --out /tmp/clap-preset.wav >/dev/null || fail "--preset with the installed CLAP"
  same_render "installed CLAP's preset '$preset'" /tmp/clap-preset.wav reference-preset

  home=/tmp/home app_window /usr/bin/$name

  ours=$(in_root dpkg -L $name)
  in_root apt-get purge -y -qq $name >/dev/null 2>&1 || fail "apt-get purge"
  after=$(snapshot)
  left=$(while IFS= read -r path; do
    if [ -e "$root$path" ] && [ ! -d "$root$path" ]; then echo "$path"; fi
  done <<<"$ours")
  left+=$(comm -13 <(echo "$before") <(echo "$after") | grep -i quenrix || true)
  if [ -n "$left" ]; then
    fail "files left after purge: $left"
  else
    echo "$suite: after apt-get purge no file of ours is left ($(wc -l <<<"$ours") paths were installed)"
  fi
  echo "$suite: $((SECONDS - started)) s"
  rm -rf "$root"
done

[ "$failures" = 0 ] || exit 1
echo "the package and the tarball install, work and go away cleanly on: ${suites[*]}"
