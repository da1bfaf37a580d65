#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Fetches Debian's JUCE 8.0.6 source package (upstream JUCE with Debian's patches)
# into a git-ignored cache, through a private apt configuration: the system's own
# apt sources are never touched. apt verifies the archive signatures. Our own patches in
# tools/juce-patches (each says why) go on after Debian's; a cache made with other patches is
# made again. With --check it only says whether fetching can work on this system.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cache=${QUENRIX_CACHE:-$here/.cache}
version=8.0.6+ds-2
dest=$cache/juce-$version
patches=("$here"/tools/juce-patches/*.patch)
stamp=$(cat "${patches[@]}" | sha256sum | cut -d' ' -f1)
if [ -f "$dest/CMakeLists.txt" ] && [ "$(cat "$dest/.quenrix-patches" 2>/dev/null)" = "$stamp" ]; then
  [ "${1:-}" = --check ] || echo "$dest"
  exit 0
fi

# The one message for every way the fetch cannot work here, so the build stops with advice
# instead of apt's own error.
cannot_fetch() {
  cat >&2 <<MESSAGE
Cannot fetch JUCE here: $1.
The build fetches Debian's juce $version source package through the system's Debian apt
sources. On other systems (Ubuntu, Fedora, Arch, ...) build against a JUCE 8 checkout instead:
  git clone --depth 1 --branch 8.0.6 https://github.com/juce-framework/JUCE.git ~/JUCE
  QUENRIX_JUCE_DIR=~/JUCE tools/run.sh
(or configure CMake yourself with -DQUENRIX_JUCE_DIR=\$HOME/JUCE).
MESSAGE
  exit 3
}

. /etc/os-release 2>/dev/null || true
[ "${ID:-}" = debian ] || cannot_fetch "this is ${PRETTY_NAME:-not Debian}, whose apt sources do not carry Debian's packages"
[ "${1:-}" = --check ] && exit 0
[ -r /usr/share/keyrings/debian-archive-keyring.gpg ] || cannot_fetch "Debian's archive keyring (package debian-archive-keyring) is not installed"
rm -rf "$dest"
mkdir -p "$cache/apt/lists/partial" "$cache/apt/archives/partial" "$cache/apt/sources.d"

# Use the same Debian mirror the system is configured with.
mirror=$("$here"/tools/apt-mirror.sh)
[ -n "$mirror" ] || cannot_fetch "no Debian mirror is configured in /etc/apt"

keyring=/usr/share/keyrings/debian-archive-keyring.gpg
printf 'deb-src [signed-by=%s] %s trixie main\n' "$keyring" "$mirror" > "$cache/apt/sources.list"

opts=(-o "Dir::Etc::SourceList=$cache/apt/sources.list"
      -o "Dir::Etc::SourceParts=$cache/apt/sources.d"
      -o "Dir::State::Lists=$cache/apt/lists"
      -o "Dir::Cache::Archives=$cache/apt/archives"
      -o "Dir::State::Status=/var/lib/dpkg/status"
      -o "APT::Get::List-Cleanup=0"
      -o "Debug::NoLocking=1")
apt-get "${opts[@]}" -qq update >&2 || cannot_fetch "apt could not read the source index from $mirror"
work=$cache/src
rm -rf "$work" && mkdir -p "$work"
(cd "$work" && apt-get "${opts[@]}" -qq --download-only source "juce=$version" >&2) \
  || cannot_fetch "apt could not download juce=$version from $mirror"
dsc=$(ls "$work"/juce_*.dsc | head -n1)
rm -rf "$dest.tmp"
dpkg-source -x "$dsc" "$dest.tmp" >&2
for p in "${patches[@]}"; do
  patch -d "$dest.tmp" -p1 --forward --quiet <"$p" >&2
done
echo "$stamp" >"$dest.tmp/.quenrix-patches"
mv "$dest.tmp" "$dest"
rm -rf "$work"
echo "$dest"
