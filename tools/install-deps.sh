#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Installs the Debian packages the build, the tests and the render tool need, if missing.
set -euo pipefail
packages=(
  build-essential cmake pkg-config dpkg-dev debian-archive-keyring
  libfreetype-dev libfontconfig1-dev libpng-dev libjpeg-dev zlib1g-dev
  libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxrender-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
  # The font checker (fontTools; HarfBuzz's hb-shape cross-checks its widths)
  python3-fonttools libharfbuzz-bin
  # LV2: JUCE's wrapper links against the system's lilv stack; lilv-utils, lv2_validate and sordi check the bundle
  lv2-dev liblilv-dev libserd-dev libsord-dev libsratom-dev lilv-utils sordi serdi
  # Standalone: ALSA always, JACK when present
  libasound2-dev libjack-jackd2-dev
  # Real hosts for the format tests and the format benchmark
  ardour jalv calf-plugins
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
$sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
