#!/bin/sh
# SPDX-License-Identifier: AGPL-3.0-or-later
# Rebuilds cockpit.png from cockpit.svg.
# Needs: librsvg2-bin (rsvg-convert), python3-pil, optionally optipng.
set -eu
cd "$(dirname "$0")"

raw=$(mktemp /tmp/cockpit-raw.XXXXXX.png)
trap 'rm -f "$raw"' EXIT

rsvg-convert -w 1536 -h 1024 -f png -o "$raw" cockpit.svg
/usr/bin/python3 finish.py "$raw" cockpit.png
if command -v optipng >/dev/null 2>&1; then
    optipng -quiet -o2 -nx -strip all cockpit.png
fi
echo "cockpit.png: $(wc -c < cockpit.png) bytes"
