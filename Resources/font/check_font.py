#!/usr/bin/python3
# SPDX-License-Identifier: OFL-1.1
"""Verify QuenrixSegment-Bold.ttf (Debian python3 + python3-fonttools).

    python3 check_font.py [path/to/font.ttf]

Exits 0 and prints a summary when every check passes; otherwise prints
each failure and exits 1.  Besides the file's names, weight, cmap and
outlines it checks that every value the editor's value boxes show, "0.00"
to "100.00", fits their text area at 22 px, and that the ink of the digits
stays within their cell.  Before checking the real file the script feeds a
few deliberately broken copies of it through the same checks and makes
sure each one is rejected, so a check that can no longer fail is itself
reported as a failure.
"""

import io
import json
import os
import shutil
import subprocess
import sys
import tempfile

from fontTools.ttLib import TTFont

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT = os.path.join(HERE, "QuenrixSegment-Bold.ttf")

FAMILY = "Quenrix Segment"
SUBFAMILY = "Bold"
WEIGHT = 700
CODEPOINTS = range(0x20, 0x7F)        # printable ASCII, 95 characters

# The editor's value boxes: juce::Label, 50 px wide, JUCE's default label
# border of 5 px left and right, font height 22 px.  JUCE maps the height
# to ascent + descent; text wider than the box is squeezed and, past a
# limit, cut short ("10...").
VALUE_HEIGHT_PX = 22.0
VALUE_BOX_PX = 50.0
LABEL_BORDER_PX = 5.0
VALUE_TEXT_PX = VALUE_BOX_PX - 2 * LABEL_BORDER_PX          # 40 px
# every value the boxes show: 0.00 to 100.00 in steps of 0.01
VALUES = ["%.2f" % (i / 100.0) for i in range(10001)]

# Slanted glyphs lean out of their cell: the top right of a digit past its
# advance, the bottom left before its origin.  The label clips at its box,
# so the ink of the digit-cell glyphs may overhang the cell only a little.
DIGIT_CELL = "0123456789+-"
POINT_CELL = ".,:;"
OVERHANG = 20                         # font units (0.4 px at 22 px)
POINT_REACH = 110                     # the foot of '.', ',', ':' and ';'
                                      # leans under the digit before them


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


def px_per_unit(font):
    """Scale at the value boxes' height, and any disagreement between the
    vertical metrics a renderer might map the font height to."""
    hhea, os2 = font["hhea"], font["OS/2"]
    spans = {"hhea": hhea.ascent - hhea.descent,
             "OS/2 typo": os2.sTypoAscender - os2.sTypoDescender,
             "OS/2 win": os2.usWinAscent + os2.usWinDescent}
    problems = []
    if len(set(spans.values())) != 1:
        problems.append("ascent + descent differ (%s): the px size of a unit at %g px is ambiguous"
                        % (", ".join("%s %d" % kv for kv in sorted(spans.items())), VALUE_HEIGHT_PX))
    return VALUE_HEIGHT_PX / spans["hhea"], problems


def value_widths(font):
    """Advance width in font units of every value string: hmtx advances plus
    the pair kerning of a 'kern' table, as a shaper applies it."""
    cmap = font.getBestCmap()
    hmtx = font["hmtx"]
    pairs = {}
    if "kern" in font:
        for sub in font["kern"].kernTables:
            if getattr(sub, "format", None) == 0 and (sub.coverage & 0x01):   # horizontal
                pairs.update(sub.kernTable)
    widths = {}
    for text in VALUES:
        names = [cmap[ord(ch)] for ch in text]
        width = sum(hmtx[n][0] for n in names)
        width += sum(pairs.get(pair, 0) for pair in zip(names, names[1:]))
        widths[text] = width
    return widths


def check_values(font, widths):
    """Failures for value strings wider than the value box's text area."""
    scale, failures = px_per_unit(font)
    limit = VALUE_TEXT_PX / scale                          # in font units
    too_wide = [t for t in VALUES if widths[t] > limit]
    if too_wide:
        widest = max(VALUES, key=lambda t: widths[t])
        failures.append("%d of %d values are wider than %g px at %g px (the %g px box minus its "
                        "%g px borders), e.g. %s; widest %r = %.2f px"
                        % (len(too_wide), len(VALUES), VALUE_TEXT_PX, VALUE_HEIGHT_PX, VALUE_BOX_PX,
                           LABEL_BORDER_PX, ", ".join(repr(t) for t in too_wide[:3]), widest,
                           widths[widest] * scale))
    return failures


def ink_extents(font, ch):
    """(xMin, xMax, advance) of a character's glyph in font units."""
    name = font.getBestCmap()[ord(ch)]
    glyph = font["glyf"][name]
    glyph.recalcBounds(font["glyf"])
    return glyph.xMin, glyph.xMax, font["hmtx"][name][0]


def check_ink(font):
    """Failures for digit-cell and point-cell glyphs whose ink leaves the cell."""
    failures = []
    for ch in DIGIT_CELL + POINT_CELL:
        x0, x1, adv = ink_extents(font, ch)
        left = -POINT_REACH if ch in POINT_CELL else -OVERHANG
        if x0 < left or x1 > adv + OVERHANG:
            failures.append("ink of %r spans x %d..%d, outside %d..%d (advance %d with the allowed "
                            "overhang)" % (ch, x0, x1, left, adv + OVERHANG, adv))
    return failures


def shaped_widths(path):
    """Value widths as HarfBuzz (JUCE 8's shaper) lays them out, one line
    per value; None when hb-shape is not installed."""
    hb_shape = shutil.which("hb-shape")
    if hb_shape is None:
        return None
    with tempfile.NamedTemporaryFile("w", suffix=".txt") as text:
        text.write("\n".join(VALUES) + "\n")
        text.flush()
        out = subprocess.run([hb_shape, "--output-format=json", "--text-file=" + text.name, path],
                             check=True, capture_output=True, text=True).stdout
    lines = [line for line in out.splitlines() if line.strip()]
    if len(lines) != len(VALUES):
        raise RuntimeError("hb-shape gave %d lines for %d values" % (len(lines), len(VALUES)))
    return {t: sum(g["ax"] for g in json.loads(line)) for t, line in zip(VALUES, lines)}


def check_shaping(font, path):
    """Failures when HarfBuzz lays the values out at other widths than
    value_widths() counts, or too wide; None when hb-shape is missing."""
    shaped = shaped_widths(path)
    if shaped is None:
        return None
    widths = value_widths(font)
    failures = []
    differ = [t for t in VALUES if shaped[t] != widths[t]]
    if differ:
        failures.append("HarfBuzz lays out %d values at another width than hmtx/kern give, e.g. "
                        "%r: %d units, not %d" % (len(differ), differ[0], shaped[differ[0]],
                                                  widths[differ[0]]))
    failures += ["HarfBuzz: " + msg for msg in check_values(font, shaped)]
    return failures


def gpos_kerned_digits(f):
    """Broken copy: '1' followed by '0' kerned 100 units apart through GPOS."""
    from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
    cmap = f.getBestCmap()
    addOpenTypeFeaturesFromString(f, "languagesystem DFLT dflt;\n"
                                  "feature kern { pos %s %s 100; } kern;\n"
                                  % (cmap[ord("1")], cmap[ord("0")]))


def self_test_shaping(path):
    """A copy kerned through GPOS, which value_widths() does not read, must
    make HarfBuzz disagree; returns whether it did."""
    font = TTFont(path)
    gpos_kerned_digits(font)
    with tempfile.TemporaryDirectory() as tmp:
        copy_path = os.path.join(tmp, "gpos-kerned.ttf")
        font.save(copy_path)
        failures = check_shaping(TTFont(copy_path), copy_path)
    return any("another width" in msg for msg in failures)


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
        if not empty and all(ord(ch) in cmap for ch in DIGIT_CELL + POINT_CELL):
            failures += check_ink(font)

    if "GPOS" in font:
        failures.append("font has a GPOS table: the value width check counts hmtx and 'kern' only")
    if all(ord(ch) in cmap for ch in "0123456789."):
        failures += check_values(font, value_widths(font))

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

    def wide_digits(f):
        # the digits in a 640-unit cell, as before the value boxes needed them narrow
        for ch in DIGIT_CELL:
            name = f.getBestCmap()[ord(ch)]
            f["hmtx"][name] = (640, f["hmtx"][name][1])

    def kerned_digits(f):
        # '1' followed by '0' 100 units apart: "100.00" becomes 100 units wider
        from fontTools.ttLib import newTable
        from fontTools.ttLib.tables._k_e_r_n import KernTable_format_0
        cmap = f.getBestCmap()
        sub = KernTable_format_0()
        sub.version, sub.format, sub.coverage, sub.tupleIndex = 0, 0, 1, None
        sub.kernTable = {(cmap[ord("1")], cmap[ord("0")]): 100}
        f["kern"] = newTable("kern")
        f["kern"].version = 0
        f["kern"].kernTables = [sub]

    def squeezed_digits(f):
        # advances cut to 300 units under unchanged outlines: the ink spills
        for ch in DIGIT_CELL:
            name = f.getBestCmap()[ord(ch)]
            f["hmtx"][name] = (300, f["hmtx"][name][1])

    def tall_win_metrics(f):
        # usWinAscent no longer agrees with hhea: which one sets the px size?
        f["OS/2"].usWinAscent += 100

    mutations = [set_weight, set_subfamily, set_family, drop_cmap_entry,
                 empty_glyph, drop_glyf, wide_digits, kerned_digits, squeezed_digits,
                 gpos_kerned_digits, tall_win_metrics]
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

    # the same values as laid out by HarfBuzz (JUCE 8's shaper), when installed
    shaping = check_shaping(font, path)
    if shaping is None:
        shaping_note = "hb-shape not installed, HarfBuzz cross-check skipped"
    else:
        failures += shaping
        shaping_note = "HarfBuzz: %s" % ("same widths" if not any("another width" in m for m in shaping)
                                         else "other widths")
        n_mutations += 1
        if not self_test_shaping(path):
            failures.append("self-test: a copy kerned through GPOS did not make HarfBuzz disagree")

    widths = value_widths(font)
    scale, _ = px_per_unit(font)
    widest = max(VALUES, key=lambda t: widths[t])
    print("values %r..%r at %g px: widest %r = %d units = %.2f px of %g px (%.2f px to spare); %s"
          % (VALUES[0], VALUES[-1], VALUE_HEIGHT_PX, widest, widths[widest], widths[widest] * scale,
             VALUE_TEXT_PX, VALUE_TEXT_PX - widths[widest] * scale, shaping_note))
    cells = []
    for group in (DIGIT_CELL, POINT_CELL):
        ext = [ink_extents(font, ch) for ch in group]
        cells.append("%s: ink x %d..%d, advance %s"
                     % (group, min(e[0] for e in ext), max(e[1] for e in ext),
                        "/".join(str(a) for a in sorted({e[2] for e in ext}))))
    print("cells " + "; ".join(cells))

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
