#!/usr/bin/python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Make preview.png: cockpit.png as the editor shows it (not a resource).

1000 x 1000 black window, the picture scaled to 1024 x 682 at (-12, 318),
a few stars above, grey discs where the three knobs go and the two small
MID / SIDE buttons.
"""
import random

from PIL import Image, ImageDraw

win = Image.new("RGBA", (1000, 1000), (0, 0, 0, 255))
d = ImageDraw.Draw(win)
rng = random.Random(7)
for _ in range(160):
    x, y = rng.randrange(1000), rng.randrange(560)
    v = rng.randrange(120, 256)
    s = rng.choice((0, 0, 0, 1))
    d.ellipse((x - s, y - s, x + s, y + s), fill=(v, v, v, 255))

pic = Image.open("cockpit.png").convert("RGBA").resize((1024, 682), Image.LANCZOS)
win.paste(pic, (-12, 318), pic)  # alpha_composite refuses a negative offset

d = ImageDraw.Draw(win)
for x, y in ((173, 590), (433, 590), (703, 590)):
    d.ellipse((x, y, x + 100, y + 100), fill=(128, 128, 128, 255), outline=(200, 200, 200, 255))
for x, y, label in ((92, 761, "MID"), (862, 761, "SIDE")):
    d.rectangle((x, y, x + 39, y + 24), fill=(0x1d, 0x1f, 0x1d, 255))
    d.text((x + 8, y + 7), label, fill=(255, 255, 255, 255))
d.rectangle((902, 575, 908, 581), fill=(90, 200, 110, 255))
win.convert("RGB").save("preview.png")
print("preview.png written")
