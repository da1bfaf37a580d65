#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Proves that the packages and the tarballs of both architectures are reproducible: clones the
# last commit twice, into two unrelated folders, and runs tools/package.sh for x86-64 and for
# arm64 in each, one clone after the other (so at different times) and under a different
# umask, time zone and locale. Every file of the two dist/ folders must be the same bytes;
# where they are not, diffoscope's summary of the difference is printed and the check fails.
# About twice the time of the two package builds.
# usage: tools/check-reproducible.sh [COMMIT]   (default HEAD)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$here" rev-parse "${1:-HEAD}")
command -v diffoscope >/dev/null || {
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends diffoscope-minimal
}
first=$(mktemp -d /tmp/quenrix-reproducible-XXXXXX)
second=$(mktemp -d /var/tmp/another-place-XXXXXX)
trap 'rm -rf "$first" "$second"' EXIT

build() { # folder
  git clone --quiet --no-hardlinks "$here" "$1/src"
  git -C "$1/src" checkout --quiet "$commit"
  (cd "$1/src" && tools/package.sh >"$1/package.log" 2>&1 && tools/package.sh --arch arm64 >>"$1/package.log" 2>&1) \
    || { tail -30 "$1/package.log" >&2; echo "package.sh failed in $1" >&2; exit 1; }
  echo "built in $1/src at $(date -u +%H:%M:%S)"
}

build "$first"
(umask 002 && TZ=Pacific/Auckland LC_ALL=C && export TZ LC_ALL && build "$second/deeper/folder")

status=0
for file in "$first"/src/dist/*; do
  other=$second/deeper/folder/src/dist/$(basename "$file")
  if cmp -s "$file" "$other"; then
    echo "same bytes: $(basename "$file") ($(stat -c %s "$file") bytes, sha256 $(sha256sum <"$file" | cut -c1-16)...)"
  else
    status=1
    echo "DIFFERENT: $(basename "$file")"
    [ -f "$other" ] && diffoscope --no-progress --text - "$file" "$other" | head -n 120 || true
  fi
done
[ "$(ls "$first/src/dist")" = "$(ls "$second/deeper/folder/src/dist")" ] || { status=1; echo "the two dist folders hold different files"; }
[ "$status" = 0 ] && echo "reproducible: both builds of $commit gave the same bytes"
exit $status
