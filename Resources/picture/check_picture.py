#!/usr/bin/python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Checks cockpit.png against the editor's layout rules.

Exits 1 (and lists every failure) unless:
  - the file is a 1536 x 1024 PNG, 8 bits per channel, RGBA (colour type 6);
  - alpha is 0 in every pixel of rows 0..249 and of columns 0..5;
  - the roof fades in: rows 250..300 go from clear to opaque;
  - rows 310..1023 (x >= 6) are fully opaque;
  - the four display glasses (shrunk by 10 px) are dark, and the knob areas
    in the middle of the three big ones hold no bright detail;
  - the panel around the displays is not flat, and is lighter than the glass;
  - the MID / SIDE buttons and the status lamp land on the panel, off the glass.

usage: check_picture.py [cockpit.png]
"""
import os
import struct
import sys

from PIL import Image, ImageStat

HERE = os.path.dirname(os.path.abspath(__file__))
WIDTH, HEIGHT = 1536, 1024
CLEAR_ROWS, CLEAR_COLS = 250, 6
OPAQUE_FROM = 310
DARK_MEAN = 30.0          # mean luminance limit inside a glass (0..255)
KNOB_AREA_MAX = 60        # brightest pixel allowed where a knob is drawn
PANEL_MIN_STDDEV = 6.0    # the panel must carry visible shading and detail

# display glasses, picture pixels: (left, top, right, bottom), right/bottom exclusive
SCREENS = {
    "left": (210, 337, 495, 610),
    "middle": (558, 335, 934, 610),
    "right": (992, 335, 1304, 610),
    "console": (598, 674, 897, 842),
}
# what the editor draws on top, in window pixels (left, top, width, height)
KNOBS = [(173, 590, 100, 100), (433, 590, 100, 100), (703, 590, 100, 100)]
OVERLAYS = {"MID": (92, 761, 40, 25), "SIDE": (862, 761, 40, 25), "lamp": (902, 575, 7, 7)}


def to_picture(x, y, w, h):
    """Window rectangle -> picture rectangle (the editor draws at 2/3 at (-12, 318))."""
    return (round((x + 12) * 1.5), round((y - 318) * 1.5),
            round((x + w + 12) * 1.5), round((y + h - 318) * 1.5))


def shrink(box, by):
    return (box[0] + by, box[1] + by, box[2] - by, box[3] - by)


def overlaps(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def png_header(path):
    with open(path, "rb") as f:
        head = f.read(33)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    w, h, depth, colour = struct.unpack(">IIBB", head[16:26])
    return w, h, depth, colour


def main(path):
    failures = []

    def expect(ok, what):
        if not ok:
            failures.append(what)
        return ok

    header = png_header(path)
    if not expect(header is not None, f"{path} is not a PNG file"):
        return failures, ""
    w, h, depth, colour = header
    expect((w, h) == (WIDTH, HEIGHT), f"size is {w}x{h}, want {WIDTH}x{HEIGHT}")
    expect(depth == 8, f"bit depth is {depth}, want 8")
    expect(colour == 6, f"PNG colour type is {colour}, want 6 (RGBA)")

    img = Image.open(path)
    expect(img.mode == "RGBA", f"mode is {img.mode}, want RGBA")
    if failures:
        return failures, ""
    alpha = img.getchannel("A")
    lum = img.convert("RGB").convert("L")

    # transparency
    expect(alpha.crop((0, 0, WIDTH, CLEAR_ROWS)).getextrema() == (0, 0),
           "rows 0..249 are not fully transparent")
    expect(alpha.crop((0, 0, CLEAR_COLS, HEIGHT)).getextrema() == (0, 0),
           "columns 0..5 are not fully transparent")
    lo, _ = alpha.crop((CLEAR_COLS, OPAQUE_FROM, WIDTH, HEIGHT)).getextrema()
    expect(lo == 255, f"rows {OPAQUE_FROM}..1023 are not fully opaque (min alpha {lo})")

    # roof fade-in: mean alpha per row rises from clear to opaque over rows 250..300
    ramp = [ImageStat.Stat(alpha.crop((CLEAR_COLS, y, WIDTH, y + 1))).mean[0] for y in range(250, 301)]
    expect(ramp[0] < 10, f"row 250 should be almost clear (mean alpha {ramp[0]:.1f})")
    expect(ramp[-1] > 250, f"row 300 should be opaque (mean alpha {ramp[-1]:.1f})")
    expect(all(b >= a - 0.5 for a, b in zip(ramp, ramp[1:])), "alpha does not rise steadily over rows 250..300")
    expect(any(60 < v < 200 for v in ramp), "rows 250..300 jump to opaque instead of fading in")

    # dark glasses
    screen_means = {}
    for name, box in SCREENS.items():
        mean = ImageStat.Stat(lum.crop(shrink(box, 10))).mean[0]
        screen_means[name] = mean
        expect(mean < DARK_MEAN, f"{name} glass is too bright (mean luminance {mean:.1f})")
    for i, knob in enumerate(KNOBS):
        box = to_picture(*knob)
        hit = [n for n, s in SCREENS.items() if s[0] <= box[0] and box[2] <= s[2] and s[1] <= box[1] and box[3] <= s[3]]
        if not expect(len(hit) == 1, f"knob {i + 1} area {box} is not inside a glass"):
            continue
        glass = SCREENS[hit[0]]
        centre_dx = abs((box[0] + box[2]) / 2 - (glass[0] + glass[2]) / 2)
        centre_dy = abs((box[1] + box[3]) / 2 - (glass[1] + glass[3]) / 2)
        expect(centre_dx <= 6 and centre_dy <= 12,
               f"knob {i + 1} is off the centre of the {hit[0]} glass by ({centre_dx:.0f}, {centre_dy:.0f})")
        # the knob plus its read-outs above and below
        area = (box[0] - 20, max(glass[1] + 10, box[1] - 60), box[2] + 20, min(glass[3] - 10, box[3] + 60))
        brightest = lum.crop(area).getextrema()[1]
        expect(brightest <= KNOB_AREA_MAX, f"bright detail ({brightest}) behind knob {i + 1} on the {hit[0]} glass")

    # the panel around the glasses: from under the glare shield to the lower panel
    mask = Image.new("L", (WIDTH, HEIGHT), 0)
    mask.paste(255, (CLEAR_COLS, 320, WIDTH, 740))
    for box in SCREENS.values():
        mask.paste(0, box)
    panel = ImageStat.Stat(lum, mask)
    panel_mean, panel_sd = panel.mean[0], panel.stddev[0]
    expect(panel_sd >= PANEL_MIN_STDDEV, f"panel looks flat (luminance std dev {panel_sd:.1f})")
    darkest_glass = max(screen_means.values()) if screen_means else 0
    expect(panel_mean > darkest_glass + 5,
           f"panel (mean {panel_mean:.1f}) is not lighter than the glass (mean {darkest_glass:.1f})")

    # editor overlays sit on opaque panel, off the glass
    for name, rect in OVERLAYS.items():
        box = to_picture(*rect)
        for sname, sbox in SCREENS.items():
            expect(not overlaps(box, sbox), f"{name} {box} lands on the {sname} glass")
        expect(alpha.crop(box).getextrema()[0] == 255, f"{name} {box} is not on an opaque area")

    summary = (f"{os.path.basename(path)}: {w}x{h} RGBA/8, {os.path.getsize(path)} bytes; "
               + "glass mean lum " + " ".join(f"{n}={v:.1f}" for n, v in screen_means.items())
               + f"; panel mean {panel_mean:.1f} sd {panel_sd:.1f}")
    return failures, summary


if __name__ == "__main__":
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "cockpit.png")
    problems, line = main(target)
    if problems:
        for p in problems:
            print("FAIL:", p)
        sys.exit(1)
    print("OK", line)
