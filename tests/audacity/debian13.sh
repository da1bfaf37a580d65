#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# audacity-lv2.sh with Debian 13's own Audacity: in a fresh copy of the cached Debian 13 root of
# hosts (tests/package/roots.sh), with the X server outside. Needs root (chroot).
# usage: debian13.sh BUILD_DIR PRESET_TABLE
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
. "$here/tests/package/roots.sh"
[ "$(id -u)" = 0 ] || { echo "debian13.sh needs root (chroot)" >&2; exit 1; }
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
tar -C "$root" -xf "$(hosts_root)"
art=$build/Quenrix_artefacts/Release
"$here/tests/audacity/audacity-lv2.sh" "$art/LV2/Quenrix_Demo.lv2" "$art/VST3/Quenrix_Demo.vst3" "$build/tools/quenrix-render" "$2" "$root"
