#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Fetches Debian's JUCE 8.0.6 source package (upstream JUCE with Debian's patches)
# into a git-ignored cache, through a private apt configuration: the system's own
# apt sources are never touched. apt verifies the archive signatures. Our own patches in
# tools/juce-patches (each says why) go on after Debian's; a cache made with other patches is
# made again.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cache=${QUENRIX_CACHE:-$here/.cache}
version=8.0.6+ds-2
dest=$cache/juce-$version
patches=("$here"/tools/juce-patches/*.patch)
stamp=$(cat "${patches[@]}" | sha256sum | cut -d' ' -f1)
if [ -f "$dest/CMakeLists.txt" ] && [ "$(cat "$dest/.quenrix-patches" 2>/dev/null)" = "$stamp" ]; then
  echo "$dest"
  exit 0
fi
rm -rf "$dest"
mkdir -p "$cache/apt/lists/partial" "$cache/apt/archives/partial" "$cache/apt/sources.d"

# Use the same Debian mirror the system is configured with.
mirror=$( (cat /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null || true) \
  | grep -E '^(URIs:|deb )' | grep -v security | head -n1 \
  | sed -E 's/^URIs:[[:space:]]*//; s/^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?//; s/[[:space:]].*$//' || true)
[ -n "$mirror" ] || { echo "fetch-juce: no Debian mirror found in the apt configuration" >&2; exit 1; }

keyring=/usr/share/keyrings/debian-archive-keyring.gpg
printf 'deb-src [signed-by=%s] %s trixie main\n' "$keyring" "$mirror" > "$cache/apt/sources.list"

opts=(-o "Dir::Etc::SourceList=$cache/apt/sources.list"
      -o "Dir::Etc::SourceParts=$cache/apt/sources.d"
      -o "Dir::State::Lists=$cache/apt/lists"
      -o "Dir::Cache::Archives=$cache/apt/archives"
      -o "Dir::State::Status=/var/lib/dpkg/status"
      -o "APT::Get::List-Cleanup=0"
      -o "Debug::NoLocking=1")
apt-get "${opts[@]}" -qq update >&2
work=$cache/src
rm -rf "$work" && mkdir -p "$work"
(cd "$work" && apt-get "${opts[@]}" -qq --download-only source "juce=$version" >&2)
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
