#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The plug-ins' stand-ins for glibc's stderr and arc4random (Source/link), checked in each
# plug-in as a host loads it, and its unloading while another thread holds a stream's lock.
# usage: link-shims.sh PROBE PLUGIN_SO...
set -euo pipefail
probe=$1
shift
for so in "$@"; do
  offset() { nm "$so" | awk -v name="$1" '$3 == name && ($2 == "b" || $2 == "t") { print $1 }'; }
  stderr_at=$(offset stderr) random_at=$(offset arc4random)
  [ -n "$stderr_at" ] && [ -n "$random_at" ] || { echo "FAIL: $so has no hidden stderr or arc4random" >&2; exit 1; }
  echo "$(basename "$so"):"
  "$probe" "$so" "$stderr_at" "$random_at" || { echo "FAIL: $so" >&2; exit 1; }
done
