#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Another maker's CLAP through our CLAP host, as a control of the host side: Debian 13's
# dpf-plugins-clap (it needs trixie's glibc), in the cached trixie root of hosts, run by the CLAP
# test program copied in (ClapControl.*). Needs root (chroot).
# usage: clap-control.sh CLAP_TEST_PROGRAM [ROOT_TARBALL]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 CLAP_TEST_PROGRAM [ROOT_TARBALL]" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "clap-control.sh needs root (chroot)" >&2; exit 1; }
here=$(cd "$(dirname "$0")/.." && pwd)
program=$1
if [ $# -ge 2 ]; then
  tarball=$2
else
  . "$here/tests/package/roots.sh"
  tarball=$(hosts_root)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The libraries and the plug-ins; the hosts' shared data is not needed here.
tar -xf "$tarball" -C "$work" --exclude='./usr/share/*' --exclude='./var/*'
cp "$program" "$work/tmp/clap-tests"

failures=0
for control in /usr/lib/clap/3BandEQ.clap /usr/lib/clap/PingPongPan.clap; do
  if [ ! -f "$work$control" ]; then
    echo "FAIL: the root has no $control" >&2
    failures=$((failures + 1))
  elif ! chroot "$work" /tmp/clap-tests --control "$control"; then
    echo "FAIL: $control through our CLAP host" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" = 0 ] || exit 1
echo "other makers' CLAP plug-ins run through our CLAP host"
