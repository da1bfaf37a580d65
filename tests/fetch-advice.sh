#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# On a system whose apt sources are not Debian's (here: this machine told it is Ubuntu, in a
# mount namespace of its own), configuring the build stops at once, before any download, with
# one message that says how to build against a JUCE checkout instead. Needs root (unshare).
# usage: fetch-advice.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'PRETTY_NAME="Ubuntu 24.04.1 LTS"\nNAME="Ubuntu"\nID=ubuntu\nID_LIKE=debian\n' >"$work/os-release"
status=0
QUENRIX_CACHE=$work/cache unshare --mount sh -c 'mount --bind "$1/os-release" /etc/os-release && exec cmake -S "$2" -B "$1/build"' \
  sh "$work" "$source_dir" >"$work/out" 2>&1 || status=$?
cat "$work/out"
[ "$status" != 0 ] || { echo "FAIL: configuring went on" >&2; exit 1; }
grep -q "Cannot fetch JUCE here: this is Ubuntu 24.04.1 LTS" "$work/out" || { echo "FAIL: no clear reason" >&2; exit 1; }
grep -q "QUENRIX_JUCE_DIR=" "$work/out" || { echo "FAIL: no advice" >&2; exit 1; }
[ "$(grep -c "Cannot fetch JUCE" "$work/out")" = 1 ] || { echo "FAIL: the message is not said once" >&2; exit 1; }
! grep -qi "apt\b.*\(err\|E:\)" "$work/out" || { echo "FAIL: apt's own error shows" >&2; exit 1; }
[ ! -e "$work/cache/apt" ] || { echo "FAIL: the fetch began" >&2; exit 1; }
echo "on Ubuntu the build stops at once with one message and the way out"
