#!/usr/bin/python3
# SPDX-License-Identifier: OFL-1.1
"""Build QuenrixSegment-Bold.ttf, the seven-segment read-out face of the
Quenrix Transient Designer.

The face is described in two readable parts:

  * SEGMENTS: the geometry of every lit element of the display cell
    (the classic seven segments a-g with bevelled ends, split middle bars,
    centre verticals, diagonals, decimal point, colon dots and a few marks),
  * GLYPHS: for each printable ASCII character the list of lit elements.

The digits, '+' and '-' take their elements from DIGIT_SEGMENTS instead: the
same seven segments drawn narrower, in a cell of their own, so that a value
like "100.00" fits the editor's value boxes.

Every element is a polygon in an upright cell; the script slants the cell,
merges overlapping contours, fixes the path direction and writes a
TrueType (quadratic, glyf) font.  Run with Debian's python3, which provides
the fontforge module:

    python3 make_font.py            # writes QuenrixSegment-Bold.ttf here

The output is byte-reproducible: all time stamps are pinned to BUILD_EPOCH.
"""

import math
import os
import sys

BUILD_EPOCH = 1767225600  # 2026-01-01 00:00:00 UTC
os.environ["SOURCE_DATE_EPOCH"] = str(BUILD_EPOCH)

import fontforge  # noqa: E402  (after SOURCE_DATE_EPOCH on purpose)

HERE = os.path.dirname(os.path.abspath(__file__))
OUTPUT = os.path.join(HERE, "QuenrixSegment-Bold.ttf")

# --------------------------------------------------------------------------
# Metrics (font units)
# --------------------------------------------------------------------------
EM = 1100
ASCENT = 880
DESCENT = 220
CAP = 770                     # cap / digit height, 70 % of the em
ADVANCE = 640                 # cell of the letters and signs
SLANT_DEG = 9.0               # LCD-style lean to the right

# Cell geometry: centre lines of the outer segments.
H = 58                        # half stroke (stroke = 116)
GAP = 20                      # gap between neighbouring segment tips
L, R = 132, 508               # left / right vertical centre lines
C = (L + R) // 2              # centre vertical
B, T = H, CAP - H             # bottom / top horizontal centre lines
M = CAP // 2                  # middle horizontal centre line
WD = 104                      # stroke of the inner diagonals
DOT = 124                     # dot of '!' and '?'

# Digit cell.  The value boxes of the editor are 50 px wide labels with a
# 5 px border each side, so "100.00" at 22 px (1 unit = 0.02 px) must stay
# within 40 px = 2000 units: 5 digits of 360 and a point of 150 are 1950.
# Digits, '+' and '-' share this cell; '.', ',', ':' and ';' the point cell.
DIGIT_ADVANCE = 360
POINT_ADVANCE = 150
DIGIT_INK = 296               # upright width of the lit segments
DH = 52                       # half stroke (stroke = 104, 2.08 px at 22 px)
DGAP = 14                     # gap between neighbouring segment tips
DL = (DIGIT_ADVANCE - DIGIT_INK) // 2 + DH    # left / right vertical
DR = DL + DIGIT_INK - 2 * DH                  # centre lines of the digits
DC = (DL + DR) // 2
PDOT = 108                    # decimal point / colon dot size
PX = 21                       # upright left edge of the dot in the point
                              # cell; the slant tucks its foot under the
                              # digit before it, so the gaps either side
                              # of the point match the gap between digits


# --------------------------------------------------------------------------
# Polygon helpers (upright cell, y up)
# --------------------------------------------------------------------------
def hseg(x0, x1, y, h=H, flat0=False, flat1=False):
    """Horizontal segment from x0 to x1 on centre line y, hexagonal ends."""
    p0 = [(x0, y - h), (x0, y + h)] if flat0 else [(x0 + h, y - h), (x0, y), (x0 + h, y + h)]
    p1 = [(x1, y + h), (x1, y - h)] if flat1 else [(x1 - h, y + h), (x1, y), (x1 - h, y - h)]
    return p0 + p1


def vseg(y0, y1, x, h=H, flat0=False, flat1=False):
    """Vertical segment from y0 to y1 on centre line x, hexagonal ends."""
    p0 = [(x + h, y0), (x - h, y0)] if flat0 else [(x + h, y0 + h), (x, y0), (x - h, y0 + h)]
    p1 = [(x - h, y1), (x + h, y1)] if flat1 else [(x - h, y1 - h), (x, y1), (x + h, y1 - h)]
    return p0 + p1


def rect(x0, y0, x1, y1):
    return [(x0, y0), (x0, y1), (x1, y1), (x1, y0)]


def stroke(points, w):
    """Mitred outline of an open polyline of width w (butt ends)."""
    n = len(points)
    normals = []
    for i in range(n - 1):
        (ax, ay), (bx, by) = points[i], points[i + 1]
        ln = math.hypot(bx - ax, by - ay)
        normals.append((-(by - ay) / ln, (bx - ax) / ln))
    left, right = [], []
    for i in range(n):
        if i == 0:
            nx, ny = normals[0]
            k = 1.0
        elif i == n - 1:
            nx, ny = normals[-1]
            k = 1.0
        else:
            (n1x, n1y), (n2x, n2y) = normals[i - 1], normals[i]
            nx, ny = n1x + n2x, n1y + n2y
            ln = math.hypot(nx, ny)
            nx, ny = nx / ln, ny / ln
            k = 1.0 / (nx * n1x + ny * n1y)   # mitre length factor
        px, py = points[i]
        left.append((px + nx * w / 2 * k, py + ny * w / 2 * k))
        right.append((px - nx * w / 2 * k, py - ny * w / 2 * k))
    return left + right[::-1]


def clip(poly, x0=-1e9, y0=-1e9, x1=1e9, y1=1e9):
    """Clip a convex polygon to an axis-aligned box (Sutherland-Hodgman)."""
    def cut(pts, inside, inter):
        out = []
        for i, cur in enumerate(pts):
            prev = pts[i - 1]
            if inside(cur):
                if not inside(prev):
                    out.append(inter(prev, cur))
                out.append(cur)
            elif inside(prev):
                out.append(inter(prev, cur))
        return out

    def ix(xc):
        return lambda p, q: (xc, p[1] + (q[1] - p[1]) * (xc - p[0]) / (q[0] - p[0]))

    def iy(yc):
        return lambda p, q: (p[0] + (q[0] - p[0]) * (yc - p[1]) / (q[1] - p[1]), yc)

    pts = list(poly)
    pts = cut(pts, lambda p: p[0] >= x0, ix(x0))
    pts = cut(pts, lambda p: p[0] <= x1, ix(x1))
    pts = cut(pts, lambda p: p[1] >= y0, iy(y0))
    pts = cut(pts, lambda p: p[1] <= y1, iy(y1))
    return pts


def bar(p0, p1, w, ext=200):
    """Straight stroke through p0 and p1, extended both ways (to be clipped)."""
    (ax, ay), (bx, by) = p0, p1
    ln = math.hypot(bx - ax, by - ay)
    ux, uy = (bx - ax) / ln, (by - ay) / ln
    return stroke([(ax - ux * ext, ay - uy * ext), (bx + ux * ext, by + uy * ext)], w)


def mirror(poly):
    """Mirror an element about the centre vertical of the cell."""
    return [(2 * C - x, y) for (x, y) in reversed(poly)]


def flip(poly):
    """Mirror an element about the middle line of the cell."""
    return [(x, 2 * M - y) for (x, y) in reversed(poly)]


def seg_path(points, h=H):
    """A segment bent along a polyline, with the usual pointed ends."""
    outline = stroke(points, 2 * h)
    n = len(points)
    left, right = outline[:n], outline[n:]
    (ax, ay), (bx, by) = points[0], points[1]
    ln = math.hypot(bx - ax, by - ay)
    tip0 = (ax - (bx - ax) / ln * h, ay - (by - ay) / ln * h)
    (ax, ay), (bx, by) = points[-2], points[-1]
    ln = math.hypot(bx - ax, by - ay)
    tip1 = (bx + (bx - ax) / ln * h, by + (by - ay) / ln * h)
    return left + [tip1] + right + [tip0]


# --------------------------------------------------------------------------
# SEGMENTS: every element that can be lit
# --------------------------------------------------------------------------
SEGMENTS = {}



def seven(left, right, h, gap):
    """The classic seven segments a-g between the vertical centre lines
    left and right, with half stroke h and the given gap between tips."""
    bottom, top = h, CAP - h
    return {
        "a": hseg(left + gap, right - gap, top, h),
        "b": vseg(M + gap, top - gap, right, h),
        "c": vseg(bottom + gap, M - gap, right, h),
        "d": hseg(left + gap, right - gap, bottom, h),
        "e": vseg(bottom + gap, M - gap, left, h),
        "f": vseg(M + gap, top - gap, left, h),
        "g": hseg(left + gap, right - gap, M, h),
    }


# classic seven segments (letters)
SEGMENTS.update(seven(L, R, H, GAP))
# split middle bar (used with the centre verticals)
SEGMENTS["g1"] = hseg(L + GAP, C - GAP, M)
SEGMENTS["g2"] = hseg(C + GAP, R - GAP, M)
# centre verticals: pointed at the middle, flat under/over a and d
SEGMENTS["vu"] = vseg(M + GAP, T - H - GAP, C, flat1=True)
SEGMENTS["vl"] = vseg(B + H + GAP, M - GAP, C, flat0=True)
# full-height centre verticals (when a / d are dark)
SEGMENTS["vuf"] = vseg(M + GAP, T + H, C, flat1=True)
SEGMENTS["vlf"] = vseg(B - H, M - GAP, C, flat0=True)
# short lower centre vertical ('!', '?') and the dot under it
SEGMENTS["vls"] = vseg(B + H + 2 * GAP + DOT, M - GAP, C, flat0=True)
SEGMENTS["dotc"] = rect(C - DOT / 2, 0, C + DOT / 2, DOT)

# inner diagonals (the clip box keeps them clear of the outer segments)
_in_x0, _in_x1 = L + H + GAP, R - H - GAP
_up_y0, _up_y1 = M + H + GAP, T - H - GAP
_lo_y0, _lo_y1 = B + H + GAP, M - H - GAP
# the 'M' diagonals reach down to the middle line (nothing else lit there)
SEGMENTS["mul"] = clip(bar((L, T), (C, M - H), WD), _in_x0, M - H, C - GAP / 2, _up_y1)
SEGMENTS["mur"] = mirror(SEGMENTS["mul"])
# the 'W' diagonals reach up to the middle line
SEGMENTS["wll"] = clip(bar((L, B), (C, M + H), WD), _in_x0, _lo_y0, C - GAP / 2, M + H)
SEGMENTS["wlr"] = mirror(SEGMENTS["wll"])
# continuous inner diagonals ('N', 'Z')
SEGMENTS["nd"] = clip(bar((L, T), (R, B), WD), _in_x0, _lo_y0, _in_x1, _up_y1)
SEGMENTS["zd"] = mirror(SEGMENTS["nd"])
# lower half 'v': from the middle of the sides down to the bottom centre
SEGMENTS["vL"] = clip(bar((L, M + H), (C, B - H), 86), L - H, B - H, C + 30, M - GAP)
SEGMENTS["vR"] = mirror(SEGMENTS["vL"])
# full slash / backslash across the whole cell
SEGMENTS["sl"] = clip(bar((L - 10, B - H), (R + 10, T + H), 92), -1e9, B - H, 1e9, T + H)
SEGMENTS["bs"] = mirror(SEGMENTS["sl"])

# decimal point and colon dots (placed in the point cell at x = 0 .. PDOT)
SEGMENTS["dp"] = rect(0, 0, PDOT, PDOT)
SEGMENTS["colU"] = rect(0, M + 100, PDOT, M + 100 + PDOT)
SEGMENTS["colL"] = rect(0, M - 100 - PDOT, PDOT, M - 100)
SEGMENTS["comma"] = [(0, 0), (0, PDOT), (PDOT, PDOT), (PDOT, 8), (20, -120), (-36, -120), (4, 0)]

# i / j tittles
SEGMENTS["tit"] = rect(C - 45, M + H + 40, C + 45, M + H + 130)
SEGMENTS["titR"] = rect(R - 45, M + H + 40, R + 45, M + H + 130)

# quotes and ticks
SEGMENTS["tick"] = rect(C - 40, T + H - 230, C + 40, T + H)
SEGMENTS["tickL"] = rect(C - 120, T + H - 230, C - 40, T + H)
SEGMENTS["tickR"] = rect(C + 40, T + H - 230, C + 120, T + H)
SEGMENTS["grave"] = clip(bar((C - 110, T + H + 20), (C + 20, T + H - 230), 80),
                         -1e9, T + H - 230, 1e9, T + H)

# equals, less / greater, caret, tilde, brackets, asterisk
SEGMENTS["eqU"] = hseg(L + GAP, R - GAP, M + 110)
SEGMENTS["eqL"] = hseg(L + GAP, R - GAP, M - 110)
SEGMENTS["lt"] = stroke([(R - 10, M + 240), (L + 10, M), (R - 10, M - 240)], 88)
SEGMENTS["gt"] = mirror(SEGMENTS["lt"])
SEGMENTS["caret"] = stroke([(L, M + 60), (C, T + H - 60), (R, M + 60)], 88)
SEGMENTS["tilde"] = stroke([(L - 20, M - 40), (L + 100, M + 60), (R - 100, M - 60), (R + 20, M + 40)], 84)
SEGMENTS["paren_l"] = stroke([(R - 40, T + 10), (C + 10, T), (C - 90, T - 100), (C - 90, B + 100),
                             (C + 10, B), (R - 40, B - 10)], 90)
SEGMENTS["paren_r"] = mirror(SEGMENTS["paren_l"])
SEGMENTS["brace_l"] = stroke([(R - 30, T), (C + 30, T), (C - 30, T - 60), (C - 30, M + 60),
                             (L, M), (C - 30, M - 60), (C - 30, B + 60), (C + 30, B), (R - 30, B)], 90)
SEGMENTS["brace_r"] = mirror(SEGMENTS["brace_l"])
SEGMENTS["ast1"] = clip(bar((C, M - 250), (C, M + 250), 84, ext=0), -1e9, M - 250, 1e9, M + 250)
SEGMENTS["ast2"] = stroke([(C - 215, M - 125), (C + 215, M + 125)], 84)
SEGMENTS["ast3"] = stroke([(C - 215, M + 125), (C + 215, M - 125)], 84)
# percent: two small rings plus the slash
RING, HOLE = 220, 84
SEGMENTS["ring_tl"] = rect(L - H, T + H - RING, L - H + RING, T + H)
SEGMENTS["hole_tl"] = rect(L - H + (RING - HOLE) / 2, T + H - (RING + HOLE) / 2,
                           L - H + (RING + HOLE) / 2, T + H - (RING - HOLE) / 2)
SEGMENTS["ring_br"] = [(2 * C - x, 2 * M - y) for (x, y) in SEGMENTS["ring_tl"]]
SEGMENTS["hole_br"] = [(2 * C - x, 2 * M - y) for (x, y) in SEGMENTS["hole_tl"]]
# hash: two leaning-with-the-cell verticals, two bars
SEGMENTS["hashV1"] = rect(C - 105 - H, B + 20, C - 105 + H, T - 20)
SEGMENTS["hashV2"] = rect(C + 105 - H, B + 20, C + 105 + H, T - 20)
SEGMENTS["hashH1"] = rect(L - H + 20, M + 120 - H, R + H - 20, M + 120 + H)
SEGMENTS["hashH2"] = rect(L - H + 20, M - 120 - H, R + H - 20, M - 120 + H)
# square brackets (narrower than 'C' / reversed 'C')
SEGMENTS["brack_l"] = stroke([(R - 30, T), (C - 90, T), (C - 90, B), (R - 30, B)], 2 * H)
SEGMENTS["brack_r"] = mirror(SEGMENTS["brack_l"])

# 'D' / 'B': the right-hand corners are chamfered, unlike '0' / '8'
CHAMFER = 200
SEGMENTS["Dab"] = seg_path([(L + GAP + H, T), (R - CHAMFER, T), (R, T - CHAMFER), (R, M + GAP + H)])
SEGMENTS["Dcd"] = flip(SEGMENTS["Dab"])
# long arms for 'K' and 'R', tail for 'Q'
SEGMENTS["kU"] = clip(bar((C - 30, M), (R + 10, T + H), WD), -1e9, M + H + GAP * 0.7, 1e9, T + H)
SEGMENTS["kL"] = flip(SEGMENTS["kU"])
SEGMENTS["qT"] = clip(bar((C + 10, M - 40), (R + H + 30, B - H - 60), WD), C - 20, B - H - 40, 1e9, M - H - GAP)
# lower-case 'k': '<' under the middle line, next to the stem
SEGMENTS["kk"] = clip(stroke([(R + 20, M + H + 60), (L + H + GAP + 40, 215), (R + 20, B - H - 60)], WD),
                      L + H + GAP, B - H, 1e9, M + H)
# 'Y': a 'v' in the upper half on a stem
SEGMENTS["yV"] = clip(stroke([(L - 10, T + H + 60), (C, M + 20), (R + 10, T + H + 60)], WD),
                      -1e9, M + GAP / 2, 1e9, T + H)
# '$': the stroke pokes out above and below the 'S'
SEGMENTS["dolU"] = rect(C - 38, T + H + GAP, C + 38, T + H + GAP + 80)
SEGMENTS["dolL"] = rect(C - 38, B - H - GAP - 80, C + 38, B - H - GAP)

# Elements that are cut out of the others (counter-shapes)
HOLES = {"hole_tl", "hole_br"}

# The digit cell has its own, narrower seven segments
DIGIT_SEGMENTS = seven(DL, DR, DH, DGAP)
# plus: a square cross as wide as the digits; its bar is the minus (the
# 'g' segment alone, 164 units, would read as a dot at 22 px)
PLUS = DIGIT_INK // 2
DIGIT_SEGMENTS["plusH"] = hseg(DC - PLUS, DC + PLUS, M, DH)
DIGIT_SEGMENTS["plusV"] = vseg(M - PLUS, M + PLUS, DC, DH)

# --------------------------------------------------------------------------
# GLYPHS: lit elements per character (an empty list is a blank glyph)
# --------------------------------------------------------------------------
S = str.split
GLYPHS = {
    " ": [],
    # digits
    "0": S("a b c d e f"),
    "1": S("b c"),
    "2": S("a b g e d"),
    "3": S("a b g c d"),
    "4": S("f g b c"),
    "5": S("a f g c d"),
    "6": S("a f g e d c"),
    "7": S("a b c"),
    "8": S("a b c d e f g"),
    "9": S("a b c d f g"),
    # upper case
    "A": S("a b c e f g"),
    "B": S("Dab Dcd e f g"),
    "C": S("a d e f"),
    "D": S("Dab Dcd e f"),
    "E": S("a d e f g"),
    "F": S("a e f g"),
    "G": S("a c d e f g2"),
    "H": S("b c e f g"),
    "I": S("a d vu vl"),
    "J": S("b c d e"),
    "K": S("e f g1 kU kL"),
    "L": S("d e f"),
    "M": S("b c e f mul mur"),
    "N": S("b c e f nd"),
    "O": S("a b c d e f"),
    "P": S("a b e f g"),
    "Q": S("a b c d e f qT"),
    "R": S("a b e f g kL"),
    "S": S("a f g c d"),
    "T": S("a vu vl"),
    "U": S("b c d e f"),
    "V": S("b f vL vR"),
    "W": S("b c e f wll wlr"),
    "X": S("sl bs"),
    "Y": S("yV vlf"),
    "Z": S("a d zd"),
    # lower case
    "a": S("a b c d e g"),
    "b": S("c d e f g"),
    "c": S("d e g"),
    "d": S("b c d e g"),
    "e": S("a b d e f g"),
    "f": S("a e f g"),
    "g": S("a b c d f g"),
    "h": S("c e f g"),
    "i": S("vlf tit"),
    "j": S("c d titR"),
    "k": S("e f kk"),
    "l": S("e f"),
    "m": S("c e g1 g2 vl"),
    "n": S("c e g"),
    "o": S("c d e g"),
    "p": S("a b e f g"),
    "q": S("a b c f g"),
    "r": S("e g"),
    "s": S("a f g c d"),
    "t": S("d e f g"),
    "u": S("c d e"),
    "v": S("vL vR"),
    "w": S("c d e vl"),
    "x": S("sl bs"),
    "y": S("b c d f g"),
    "z": S("a d zd"),
    # punctuation and signs
    "!": S("vuf vls dotc"),
    '"': S("tickL tickR"),
    "#": S("hashV1 hashV2 hashH1 hashH2"),
    "$": S("a f g c d dolU dolL"),
    "%": S("sl ring_tl hole_tl ring_br hole_br"),
    "&": S("a b f g1 e d kL"),
    "'": S("tick"),
    "(": S("paren_l"),
    ")": S("paren_r"),
    "*": S("ast1 ast2 ast3"),
    "+": S("plusH plusV"),
    ",": S("comma"),
    "-": S("plusH"),
    ".": S("dp"),
    "/": S("sl"),
    ":": S("colU colL"),
    ";": S("colU comma"),
    "<": S("lt"),
    "=": S("eqU eqL"),
    ">": S("gt"),
    "?": S("a b g2 vls dotc"),
    "@": S("a b d e f g2 vu"),
    "[": S("brack_l"),
    "\\": S("bs"),
    "]": S("brack_r"),
    "^": S("caret"),
    "_": S("d"),
    "`": S("grave"),
    "{": S("brace_l"),
    "|": S("vuf vlf"),
    "}": S("brace_r"),
    "~": S("tilde"),
}

DIGIT_GLYPHS = set("0123456789+-")     # digit cell and DIGIT_SEGMENTS
POINT_GLYPHS = set(".,:;")             # point cell

# --------------------------------------------------------------------------
# Build
# --------------------------------------------------------------------------
SLANT = math.tan(math.radians(SLANT_DEG))


def slant(pt, dx=0.0):
    x, y = pt
    return (x + dx + (y - M) * SLANT, y)


def contour(points, reverse=False):
    pts = list(reversed(points)) if reverse else list(points)
    c = fontforge.contour()
    c.is_quadratic = True
    c.moveTo(*pts[0])
    for p in pts[1:]:
        c.lineTo(*p)
    c.closed = True
    return c


def polygon_area(pts):
    return 0.5 * sum(pts[i - 1][0] * pts[i][1] - pts[i][0] * pts[i - 1][1]
                     for i in range(len(pts)))


def draw(glyph, names, segments, width, dx=0.0):
    solid = fontforge.layer()
    solid.is_quadratic = True
    holes = []
    for name in names:
        pts = [slant(p, dx) for p in segments[name]]
        pts = [(round(x), round(y)) for x, y in pts]
        # outer contours clockwise (TrueType), counters anti-clockwise
        cw = polygon_area(pts) < 0
        if name in HOLES:
            holes.append(contour(pts, reverse=cw))
        else:
            solid += contour(pts, reverse=not cw)
    glyph.foreground = solid
    glyph.removeOverlap()
    if holes:
        layer = glyph.foreground
        for h in holes:
            layer += h
        glyph.foreground = layer
    glyph.correctDirection()
    glyph.round()
    glyph.width = width


def build():
    font = fontforge.font()
    font.encoding = "UnicodeBmp"
    font.em = EM
    font.ascent = ASCENT
    font.descent = DESCENT
    font.is_quadratic = True

    font.familyname = "Quenrix Segment"
    font.fontname = "QuenrixSegment-Bold"
    font.fullname = "Quenrix Segment Bold"
    font.weight = "Bold"
    font.version = "1.000"
    font.copyright = "Copyright (c) 2026 Quenrix"
    font.italicangle = -SLANT_DEG
    font.macstyle = 1                 # bold
    font.os2_weight = 700
    font.os2_width = 5
    font.os2_fstype = 0               # installable embedding
    font.os2_vendor = "QNRX"
    font.os2_version = 4
    font.os2_panose = (2, 0, 8, 0, 0, 0, 0, 0, 0, 0)   # text, bold
    font.os2_winascent = ASCENT
    font.os2_windescent = DESCENT
    font.os2_winascent_add = 0
    font.os2_windescent_add = 0
    font.os2_typoascent = ASCENT
    font.os2_typodescent = -DESCENT
    font.os2_typoascent_add = 0
    font.os2_typodescent_add = 0
    font.os2_typolinegap = 0
    font.hhea_ascent = ASCENT
    font.hhea_descent = -DESCENT
    font.hhea_ascent_add = 0
    font.hhea_descent_add = 0
    font.hhea_linegap = 0
    font.os2_capheight = CAP
    font.os2_xheight = M + H

    lang = "English (US)"
    for key, value in (
        ("Copyright", "Copyright (c) 2026 Quenrix"),
        ("Family", "Quenrix Segment"),
        ("SubFamily", "Bold"),
        ("UniqueID", "Quenrix Segment Bold 1.000"),
        ("Fullname", "Quenrix Segment Bold"),
        ("Version", "Version 1.000"),
        ("PostScriptName", "QuenrixSegment-Bold"),
        ("Manufacturer", "Quenrix"),
        ("Designer", "Quenrix"),
        ("Descriptor", "Seven-segment LCD read-out face of the Quenrix Transient Designer."),
        ("License", "This Font Software is licensed under the SIL Open Font License, "
                    "Version 1.1. This license is available with a FAQ at: "
                    "https://openfontlicense.org"),
        ("License URL", "https://openfontlicense.org"),
    ):
        font.appendSFNTName(lang, key, value)

    # .notdef: a hollow box
    nd = font.createChar(-1, ".notdef")
    layer = fontforge.layer()
    layer.is_quadratic = True
    layer += contour(rect(L - H, 0, R + H, CAP))
    layer += contour(rect(L - H + 70, 70, R + H - 70, CAP - 70), reverse=True)
    nd.foreground = layer
    nd.correctDirection()
    nd.width = ADVANCE

    for code in range(0x20, 0x7F):
        ch = chr(code)
        if ch not in GLYPHS:
            sys.exit("no glyph description for %r" % ch)
        glyph = font.createChar(code, fontforge.nameFromUnicode(code))
        if ch in DIGIT_GLYPHS:
            draw(glyph, GLYPHS[ch], DIGIT_SEGMENTS, DIGIT_ADVANCE)
        elif ch in POINT_GLYPHS:
            draw(glyph, GLYPHS[ch], SEGMENTS, POINT_ADVANCE, dx=PX)
        else:
            draw(glyph, GLYPHS[ch], SEGMENTS, ADVANCE)

    font.generate(OUTPUT, flags=("no-FFTM-table", "omit-instructions"))
    font.close()
    pin_timestamps(OUTPUT)


def pin_timestamps(path):
    """Belt and braces: force head.created/modified and the style bits."""
    from fontTools.ttLib import TTFont
    from fontTools.misc.timeTools import epoch_diff

    tt = TTFont(path, recalcTimestamp=False)
    head = tt["head"]
    stamp = BUILD_EPOCH - epoch_diff      # seconds since 1904-01-01
    head.created = stamp
    head.modified = stamp
    head.macStyle = (head.macStyle | 0x01) & ~0x02                 # bold only
    os2 = tt["OS/2"]
    os2.fsSelection = (os2.fsSelection | 0x20) & ~(0x40 | 0x01)    # BOLD, not REGULAR/ITALIC
    os2.usWeightClass = 700
    tt.save(path, reorderTables=True)
    tt.close()


if __name__ == "__main__":
    build()
    print("wrote %s (%d bytes)" % (OUTPUT, os.path.getsize(OUTPUT)))
