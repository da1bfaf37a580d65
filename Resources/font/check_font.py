#!/usr/bin/python3
"""Verify QuenrixSegment-Bold.ttf (Debian python3 + python3-fonttools).

    python3 check_font.py [path/to/font.ttf]

Exits 0 and prints a one-line summary when every check passes; otherwise
prints each failure and exits 1.  Before checking the real file the script
feeds a few deliberately broken copies of it through the same checks and
makes sure each one is rejected, so a check that can no longer fail is
itself reported as a failure.
"""

import copy
import io
import os
import sys

from fontTools.ttLib import TTFont

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT = os.path.join(HERE, "QuenrixSegment-Bold.ttf")

FAMILY = "Quenrix Segment"
SUBFAMILY = "Bold"
WEIGHT = 700
CODEPOINTS = range(0x20, 0x7F)        # printable ASCII, 95 characters


def name_strings(font, name_id):
    return {rec.toUnicode() for rec in font["name"].names if rec.nameID == name_id}


def has_outline(font, glyph_name):
    glyf = font["glyf"]
    glyph = glyf[glyph_name]
    if glyph.isComposite():
        return any(has_outline(font, c.glyphName) for c in glyph.components)
    if glyph.numberOfContours <= 0:
        return False
    coords, _ends, _flags = glyph.getCoordinates(glyf)
    if len(coords) < 3:
        return False
    xs = [x for x, _ in coords]
    ys = [y for _, y in coords]
    return max(xs) > min(xs) and max(ys) > min(ys)


def check(font):
    """Return a list of failure messages (empty when the font is fine)."""
    failures = []

    if "glyf" not in font or "loca" not in font:
        failures.append("not a TrueType font: no glyf/loca table")
    if "CFF " in font or "CFF2" in font:
        failures.append("font carries CFF outlines")

    families = name_strings(font, 1)
    if families != {FAMILY}:
        failures.append("family (nameID 1) is %r, want %r" % (sorted(families), FAMILY))
    subfamilies = name_strings(font, 2)
    if subfamilies != {SUBFAMILY}:
        failures.append("subfamily (nameID 2) is %r, want %r" % (sorted(subfamilies), SUBFAMILY))

    weight = font["OS/2"].usWeightClass
    if weight != WEIGHT:
        failures.append("usWeightClass is %d, want %d" % (weight, WEIGHT))

    cmap = font.getBestCmap() or {}
    missing = [cp for cp in CODEPOINTS if cp not in cmap]
    if missing:
        failures.append("cmap lacks %s" % " ".join("U+%04X" % cp for cp in missing))

    if "glyf" in font:
        glyph_order = set(font.getGlyphOrder())
        empty = []
        for cp in CODEPOINTS:
            name = cmap.get(cp)
            if name is None:
                continue
            if name not in glyph_order:
                failures.append("U+%04X maps to unknown glyph %r" % (cp, name))
                continue
            if cp != 0x20 and not has_outline(font, name):
                empty.append("U+%04X" % cp)
        if empty:
            failures.append("no outline for %s" % " ".join(empty))
        if 0x20 in cmap:
            if has_outline(font, cmap[0x20]):
                failures.append("space has an outline")
            if font["hmtx"][cmap[0x20]][0] <= 0:
                failures.append("space has no advance width")

    return failures


def reload(font):
    buf = io.BytesIO()
    font.save(buf)
    buf.seek(0)
    return TTFont(buf)


def self_test(path):
    """Each broken copy must be rejected; returns a list of checks that were not."""
    def set_weight(f):
        f["OS/2"].usWeightClass = 400

    def set_subfamily(f):
        for rec in f["name"].names:
            if rec.nameID == 2:
                rec.string = "Regular"

    def set_family(f):
        for rec in f["name"].names:
            if rec.nameID == 1:
                rec.string = "Other Segment"

    def drop_cmap_entry(f):
        for table in f["cmap"].tables:
            table.cmap.pop(ord("/"), None)

    def empty_glyph(f):
        name = f.getBestCmap()[ord("W")]
        glyph = f["glyf"][name]
        glyph.numberOfContours = 0
        glyph.coordinates = type(glyph.coordinates)()
        glyph.endPtsOfContours = []
        glyph.flags = bytearray()
        glyph.program = None

    def drop_glyf(f):
        del f["glyf"]

    mutations = [set_weight, set_subfamily, set_family, drop_cmap_entry,
                 empty_glyph, drop_glyf]
    not_caught = []
    for mutate in mutations:
        font = TTFont(path)
        mutate(font)
        if mutate is not drop_glyf:
            font = reload(font)
        if not check(font):
            not_caught.append(mutate.__name__)
    return not_caught, len(mutations)


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else DEFAULT
    try:
        font = TTFont(path)
        font.ensureDecompiled()
        for tag in font.keys():
            font[tag]
    except Exception as exc:  # any parse error is a failure
        print("FAIL: %s does not parse: %s: %s" % (path, type(exc).__name__, exc))
        return 1

    failures = check(font)
    not_caught, n_mutations = self_test(path)
    for name in not_caught:
        failures.append("self-test: broken copy %r was not rejected" % name)

    if failures:
        for msg in failures:
            print("FAIL:", msg)
        return 1

    cmap = font.getBestCmap()
    n_outlined = sum(1 for cp in CODEPOINTS if cp != 0x20 and has_outline(font, cmap[cp]))
    print("OK: %s, %s %s, weight %d, %d glyphs, U+0020-U+007E: %d mapped, %d outlined + space, "
          "TrueType glyf, upem %d, %d bytes; self-test caught %d/%d broken copies"
          % (os.path.basename(path), name_strings(font, 1).pop(), name_strings(font, 2).pop(),
             font["OS/2"].usWeightClass, len(font.getGlyphOrder()), len(CODEPOINTS), n_outlined,
             font["head"].unitsPerEm, os.path.getsize(path), n_mutations, n_mutations))
    return 0


if __name__ == "__main__":
    sys.exit(main())
