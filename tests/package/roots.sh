# SPDX-License-Identifier: AGPL-3.0-or-later
# Sourced by the clean-system and host tests: minimal Debian systems made with mmdebstrap from
# the machine's configured mirror and cached as tarballs in .cache/roots. Each function prints
# its tarball's path. Needs $here (the repository root).
cache=${QUENRIX_CACHE:-$here/.cache}/roots

# The same mirror the machine's apt uses.
mirror=$("$here"/tools/apt-mirror.sh)

# A minimal system: name, suite, the packages it holds beyond Debian's essential ones, variant
# (apt: with apt; essential: without), mmdebstrap's further options.
make_root() {
  local tar=$cache/$1.tar
  if [ ! -s "$tar" ]; then
    mkdir -p "$cache"
    mmdebstrap --quiet --mode=root --format=tar --variant="$4" --include="$3" "${@:5}" "$2" "$tar.tmp" "$mirror" >&2
    mv "$tar.tmp" "$tar"
  fi
  echo "$tar"
}
# For the package: only what the checks themselves use, lv2ls and a user account.
base_root() { make_root "$1-without-x" "$1" lilv-utils,passwd apt; }
# For the tarball: only the libraries the binaries need, and the X11 ones JUCE opens; no apt
# (and so no C++ library). lilv's packages lie beside, in /opt/lilv, not installed.
bare_root() {
  make_root trixie-desktop-libs trixie libc6,libfreetype6,libfontconfig1,libasound2t64,libx11-6,libxext6,libxcursor1,libxinerama1,libxrender1,libxrandr2 essential \
    --customize-hook='rm -f "$1"/var/cache/apt/archives/*.deb && APT_CONFIG=$MMDEBSTRAP_APT_CONFIG apt-get --yes --download-only install liblilv-0-0 >&2 && mkdir -p "$1/opt/lilv" && mv "$1"/var/cache/apt/archives/*.deb "$1/opt/lilv/"'
}
# For the host tests: Debian 13's own hosts (Audacity, Qtractor) and CLAP plug-ins of other
# makers (LSP, DPF), which need trixie's glibc. The X server runs outside.
hosts_root() {
  make_root trixie-hosts trixie audacity,qtractor,lsp-plugins-clap,dpf-plugins-clap,lilv-utils,passwd apt
}
