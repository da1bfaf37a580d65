#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The package and the tarball as a user installs them, on minimal Debian 12 and Debian 13
# systems that have never seen the project (made with mmdebstrap from the machine's configured
# mirror, cached in .cache/roots): apt resolves every dependency from that release, lv2ls
# finds the plug-in without LV2_PATH, the render tool renders the drum loop through the
# installed VST3 and LV2 to the same bits as the build tree's render here, the standalone app
# opens its window under Xvfb and exits 0 when closed, and purging leaves no file of ours. On
# Debian 13, an ordinary user runs the tarball's install.sh, renders the same, and
# install.sh --uninstall leaves the home folder as it was.
# Needs root (chroot). usage: clean-systems.sh DIST_DIR BUILD_DIR [SUITE...]
#                           clean-systems.sh --prepare [SUITE...]   (only makes the cached systems)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
cache=${QUENRIX_CACHE:-$here/.cache}/roots

# The same mirror the machine's apt uses.
mirror=$("$here"/tools/apt-mirror.sh)

# A minimal system with only what the checks themselves use: lv2ls, Xvfb and a user account.
base_root() {
  local tar=$cache/$1.tar
  if [ ! -s "$tar" ]; then
    mkdir -p "$cache"
    mmdebstrap --quiet --mode=root --format=tar --variant=apt --include=lilv-utils,xvfb,xauth,passwd "$1" "$tar.tmp" "$mirror" >&2
    mv "$tar.tmp" "$tar"
  fi
  echo "$tar"
}

if [ "${1:-}" = --prepare ]; then
  shift
  suites=("$@")
  [ ${#suites[@]} -gt 0 ] || suites=(bookworm trixie)
  for suite in "${suites[@]}"; do base_root "$suite" >/dev/null; done
  exit 0
fi

dist=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
shift 2
suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=(bookworm trixie)
name=quenrix-transient-designer
uri=https://quenrix.example/plugins/transient-designer
failures=0
fail() { echo "FAIL ($suite): $*" >&2; failures=$((failures + 1)); }
[ "$(id -u)" = 0 ] || { echo "clean-systems.sh needs root (chroot)" >&2; exit 1; }

debs=("$dist"/${name}_*_amd64.deb)
tarballs=("$dist"/${name}-*-linux-x86_64.tar.gz)
deb=${debs[0]} tarball=${tarballs[0]}
[ -f "$deb" ] && [ -f "$tarball" ] || { echo "$dist lacks the package or the tarball" >&2; exit 1; }

work=$(mktemp -d)
root=""
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

# The reference: the build tree's render tool and bundles, here on the build machine.
art=$build/Quenrix_artefacts/Release
"$build/tools/quenrix-render" --plugin "$art/VST3/Quenrix_Demo.vst3" --out "$work/reference.wav" >/dev/null
preset="Parallel Punch"
"$build/tools/quenrix-render" --plugin "$art/VST3/Quenrix_Demo.vst3" --attack 100 --sustain 0 --mix 50 --out "$work/reference-preset.wav" >/dev/null
"$build/tools/quenrix-snapshot" --idle "$work/editor.png" >/dev/null
probe=$build/tests/quenrix_standalone_probe

# Runs a command inside the root with its own /proc, gone when the command ends.
in_root() {
  unshare --mount --mount-proc="$root/proc" chroot "$root" "$@"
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

for suite in "${suites[@]}"; do
  started=$SECONDS
  root=$work/$suite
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
  # The factory presets where the package put them: /usr/share/vst3/presets, the LV2's bundle.
  in_root env HOME=/tmp/home quenrix-render --preset "$preset" --out /tmp/vst3-preset.wav >/dev/null || fail "--preset with the installed VST3"
  same_render "installed VST3's preset '$preset'" /tmp/vst3-preset.wav reference-preset
  in_root env HOME=/tmp/home quenrix-render --plugin "$uri" --preset "$preset" --out /tmp/lv2-preset.wav >/dev/null || fail "--preset with the installed LV2"
  same_render "installed LV2's preset '$preset'" /tmp/lv2-preset.wav reference-preset

  # The standalone app on a virtual display with no sound card.
  cp "$probe" "$work/editor.png" "$root/tmp/"
  : >"$root/tmp/alsa.conf"
  if in_root env HOME=/tmp/home ALSA_CONFIG_PATH=/tmp/alsa.conf JACK_NO_START_SERVER=1 \
    xvfb-run -a -s "-screen 0 1280x1100x24" /tmp/quenrix_standalone_probe /usr/bin/$name /tmp/editor.png --no-device >"$work/probe.log" 2>&1; then
    echo "$suite: standalone app: $(grep -E '^(window size|exited|[0-9.]+ of [0-9]+ pixels match)' "$work/probe.log" | tr '\n' ';')"
  else
    cat "$work/probe.log" >&2
    fail "the standalone app under Xvfb"
  fi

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

  if [ "$suite" = trixie ]; then
    # The tarball, installed by an ordinary user; the dependencies stay from the package.
    in_root useradd --create-home musician
    tar -C "$root/tmp" -xzf "$tarball"
    top=/tmp/$(basename "$tarball" .tar.gz)
    home_before=$(in_root find /home/musician | sort)
    as_user() { in_root runuser -u musician -- env HOME=/home/musician PATH=/usr/bin:/bin "$@"; }
    as_user "$top/install.sh" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "install.sh"; }
    said=$(as_user /home/musician/.local/bin/quenrix-render --out /tmp/user-vst3.wav 2>&1 >/dev/null)
    [ "$said" = "quenrix-render: using /home/musician/.vst3/Quenrix_Demo.vst3" ] || fail "the render tool said '$said'"
    same_render "tarball's VST3" /tmp/user-vst3.wav
    as_user env -u LV2_PATH /home/musician/.local/bin/quenrix-render --plugin "$uri" --out /tmp/user-lv2.wav >/dev/null \
      || fail "rendering through the tarball's LV2"
    same_render "tarball's LV2" /tmp/user-lv2.wav
    [ -f "$root/home/musician/.vst3/presets/Quenrix/Quenrix_Demo/$preset.vstpreset" ] \
      || fail "install.sh put no VST3 presets in ~/.vst3/presets/Quenrix/Quenrix_Demo"
    as_user /home/musician/.local/bin/quenrix-render --preset "$preset" --out /tmp/user-preset.wav >/dev/null || fail "--preset with the tarball's VST3"
    same_render "tarball's VST3 preset '$preset'" /tmp/user-preset.wav reference-preset
    installed=$(in_root find /home/musician -type f | wc -l)
    as_user "$top/install.sh" --uninstall >/dev/null || fail "install.sh --uninstall"
    home_after=$(in_root find /home/musician | sort)
    if [ "$home_before" = "$home_after" ]; then
      echo "$suite: the home folder held $installed files after install.sh; --uninstall left the home folder as it was"
    else
      fail "install.sh --uninstall left: $(comm -13 <(echo "$home_before") <(echo "$home_after") | tr '\n' ' ')"
    fi
  fi
  echo "$suite: $((SECONDS - started)) s"
  rm -rf "$root"
done

[ "$failures" = 0 ] || exit 1
echo "the package and the tarball install, work and go away cleanly on: ${suites[*]}"
