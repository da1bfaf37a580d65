#!/usr/bin/python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Post-process the rendered cockpit picture.

Forces the editor's transparency rules exactly (anti-aliasing must not leak):
rows 0..249 and columns 0..5 get alpha 0, then the picture is written as an
8-bit RGBA PNG.

usage: finish.py RAW.png OUT.png
"""
import sys

from PIL import Image

CLEAR_ROWS = 250   # rows 0..249: the star field shows through
CLEAR_COLS = 6     # columns 0..5
WIDTH, HEIGHT = 1536, 1024


def main(src, dst):
    img = Image.open(src).convert("RGBA")
    if img.size != (WIDTH, HEIGHT):
        sys.exit(f"finish.py: expected {WIDTH}x{HEIGHT}, got {img.size[0]}x{img.size[1]}")
    r, g, b, a = img.split()
    a.paste(0, (0, 0, WIDTH, CLEAR_ROWS))
    a.paste(0, (0, 0, CLEAR_COLS, HEIGHT))
    # fully transparent pixels carry black colour, which also keeps the file small
    clear = a.point(lambda v: 255 if v == 0 else 0)
    for ch in (r, g, b):
        ch.paste(0, mask=clear)
    Image.merge("RGBA", (r, g, b, a)).save(dst, "PNG", optimize=True)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
