#!/bin/sh
# SPDX-License-Identifier: AGPL-3.0-or-later
# Renders the application icon com.quenrix.transientdesigner.svg to PNGs at the hicolor
# theme's sizes, in hicolor/<N>x<N>/apps/ beside this script, with rsvg-convert (Debian:
# librsvg2-bin). Each PNG keeps only its image chunks (no time stamp, no text, no background
# colour), so the same SVG and the same librsvg give the same bytes.
#
#   ./render-icons.sh          render the PNGs (the committed ones are made this way)
#   ./render-icons.sh --check  render into a temporary folder and compare with the PNGs
#                              here byte for byte; exits 1 on any difference
#
# Exits non-zero when rsvg-convert or python3 is missing, a rendering fails or a PNG does not
# have the size it was asked for.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
name=com.quenrix.transientdesigner
sizes="16 24 32 48 64 128 256 512"

mode=render
case "${1:-}" in
    "") ;;
    --check) mode=check ;;
    *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

for tool in rsvg-convert python3; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$0: $tool not found (Debian: librsvg2-bin, python3)" >&2; exit 1; }
done

if [ "$mode" = check ]; then
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
else
    out=$here/hicolor
fi

# Keeps IHDR, PLTE, tRNS, IDAT, IEND and the colour-space chunks; checks the size.
strip_png() {
    python3 - "$1" "$2" <<'PY'
import struct, sys, zlib
path, size = sys.argv[1], int(sys.argv[2])
data = open(path, "rb").read()
signature = b"\x89PNG\r\n\x1a\n"
if data[:8] != signature:
    sys.exit(f"{path}: not a PNG")
keep = {b"IHDR", b"PLTE", b"tRNS", b"IDAT", b"IEND", b"sRGB", b"gAMA", b"cHRM", b"iCCP"}
out, i = [signature], 8
while i < len(data):
    (length,) = struct.unpack(">I", data[i:i + 4])
    kind = data[i + 4:i + 8]
    chunk = data[i:i + 12 + length]
    if len(chunk) != 12 + length or zlib.crc32(chunk[4:8 + length]) != struct.unpack(">I", chunk[8 + length:])[0]:
        sys.exit(f"{path}: damaged chunk {kind!r}")
    if kind == b"IHDR":
        width, height = struct.unpack(">II", chunk[8:16])
        if (width, height) != (size, size):
            sys.exit(f"{path}: {width}x{height}, not {size}x{size}")
    if kind in keep:
        out.append(chunk)
    i += 12 + length
if out[-1][4:8] != b"IEND":
    sys.exit(f"{path}: no IEND chunk at the end")
open(path, "wb").write(b"".join(out))
PY
}

for n in $sizes; do
    dir=$out/${n}x${n}/apps
    mkdir -p "$dir"
    rsvg-convert --format=png --width="$n" --height="$n" --output="$dir/$name.png.tmp" "$here/$name.svg"
    strip_png "$dir/$name.png.tmp" "$n"
    mv "$dir/$name.png.tmp" "$dir/$name.png"
done

if [ "$mode" = check ]; then
    status=0
    for n in $sizes; do
        file=${n}x${n}/apps/$name.png
        if ! cmp -s "$out/$file" "$here/hicolor/$file"; then
            echo "$0: hicolor/$file differs from a fresh rendering (or is missing)" >&2
            status=1
        fi
    done
    [ "$status" -eq 0 ] && echo "all $(echo $sizes | wc -w) PNGs match a fresh rendering ($(rsvg-convert --version))"
    exit "$status"
fi

echo "rendered $(echo $sizes | wc -w) PNGs into $out"
