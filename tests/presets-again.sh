#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Making the factory presets again, as the build does whenever the preset maker or the VST3 is
# linked again but the LV2 is not, leaves every file of both bundles' presets and the LV2's
# manifest as the first run made them: the package's bytes do not depend on the build's history.
# usage: presets-again.sh MAKE_PRESETS TABLE VST3_BUNDLE LV2_BUNDLE VST3_PRESETS
set -euo pipefail
[ $# = 5 ] || { echo "usage: $0 MAKE_PRESETS TABLE VST3_BUNDLE LV2_BUNDLE VST3_PRESETS" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$3" "$work/Quenrix_Demo.vst3"
cp -R "$4" "$work/Quenrix_Demo.lv2"
mkdir -p "$work/presets" && cp -R "$5"/. "$work/presets/"
"$1" "$2" "$work/Quenrix_Demo.vst3" "$work/Quenrix_Demo.lv2" "$work/presets" >/dev/null
diff -r "$4" "$work/Quenrix_Demo.lv2" && diff -r "$5" "$work/presets" \
  || { echo "FAIL: making the presets a second time changed the files above" >&2; exit 1; }
echo "a second run of the preset maker leaves the LV2 bundle and the VST3 presets as they were"
