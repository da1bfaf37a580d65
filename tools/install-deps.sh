#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Installs the Debian packages a job needs, if missing:
#   tools/install-deps.sh build     building the plug-in, the standalone app and the render tool
#   tools/install-deps.sh package   the above, and making the Debian package and the tarball
#   tools/install-deps.sh guide     the above, and matplotlib for the guide's pictures
#   tools/install-deps.sh package-arm64  the package job, and cross-building it for arm64 (the arm64
#                                   libraries come from a root that tools/arm64-root.sh makes)
#   tools/install-deps.sh test      the above (both architectures), and the test suites, the benchmarks and the hosts
#                                   and checkers the tests run (Ardour, jalv, Calf, lintian, ...)
set -euo pipefail
job=${1:-build}
build=(
  build-essential cmake pkg-config dpkg-dev debian-archive-keyring
  libfreetype-dev libfontconfig1-dev
  # Their static archives (libpng16.a, libjpeg.a, libz.a) are linked into the binaries
  libpng-dev libjpeg-dev zlib1g-dev
  libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxrender-dev
  # The render tool's LV2 host (lilv's headers; the tool opens liblilv at run time)
  lv2-dev liblilv-dev libserd-dev libsord-dev libsratom-dev
  # Standalone: ALSA always, JACK when present
  libasound2-dev libjack-jackd2-dev
  # The CLAP 1.1.1 headers (MIT) that the CLAP wrapper and our CLAP host include, nothing else of it
  dpf-source
)
package=(
  # Reproducible archives: the build's timestamps from git, file lists sorted by tar
  git tar gzip
)
guide=(
  # tools/make-guide-pictures.sh plots the renders
  python3-matplotlib python3-numpy
)
arm64=(
  # The cross compiler, and the arm64 root of -dev packages it builds against
  crossbuild-essential-arm64 mmdebstrap
  # The build's helpers (LV2 Turtle, moduleinfo.json) and the tests run the arm64 programs
  qemu-user-static
)
test=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
  # The standalone app on scaled displays: an xsettings daemon, Ubuntu's dconf setting, xprop
  xsettingsd dconf-cli x11-utils
  # The font checker (fontTools; HarfBuzz's hb-shape cross-checks its widths)
  python3-fonttools libharfbuzz-bin
  # lilv-utils, lv2_validate and sordi check the LV2 bundle
  lilv-utils sordi serdi
  # Real hosts for the format tests and the format benchmark
  ardour jalv calf-plugins
  # A JACK server (its dummy backend) to play into the standalone app for the window benchmark
  jackd2
  # Debian's checkers of the package, and the clean Debian systems it is installed into
  lintian desktop-file-utils appstream man-db mmdebstrap
)
case $job in
  build) packages=("${build[@]}") ;;
  package) packages=("${build[@]}" "${package[@]}") ;;
  guide) packages=("${build[@]}" "${guide[@]}") ;;
  package-arm64) packages=("${build[@]}" "${package[@]}" "${arm64[@]}") ;;
  test) packages=("${build[@]}" "${package[@]}" "${arm64[@]}" "${test[@]}") ;;
  *) echo "usage: $0 [build|package|guide|package-arm64|test]" >&2; exit 2 ;;
esac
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
