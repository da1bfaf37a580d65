#!/usr/bin/python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Measures what settings do to the guide's drum hit and plucked note, through the render tool.

  measure.py RENDER_TOOL VST3_BUNDLE WORK_DIR [--preset NAME | ATTACK SUSTAIN MIX] ...

Prints, for each setting, the change in dB against the dry sound of:
  hit onset    the drum hit's peak in its first 10 ms
  hit room     the drum hit's room, RMS from 200 to 700 ms after the hit
  kick onset   the kick's peak in its first 10 ms
  kick boom    the kick's boom, RMS from 60 to 300 ms
  pick         the plucked note's peak in its first 10 ms
  body         the note's body, RMS from 100 to 400 ms
  ring         the note's ring-out, RMS from 0.6 to 1.5 s
The factory presets' values were chosen with it (see packaging/presets/factory-presets.tsv).
"""
import subprocess
import sys
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
import signals  # noqa: E402

START = int(0.05 * signals.RATE)  # both sounds begin 50 ms in
MS = signals.RATE // 1000


def render(tool, bundle, source, out, args):
    subprocess.run([tool, "--plugin", bundle, "--in", source, "--out", out, *args], check=True, stdout=subprocess.DEVNULL)
    return signals.read_wav(out)[1][0]


def peak(x, a, b):
    return np.max(np.abs(x[START + a * MS:START + b * MS]))


def rms(x, a, b):
    return np.sqrt(np.mean(x[START + a * MS:START + b * MS] ** 2))


def db(after, before):
    return 20 * np.log10(after / before)


MEASURES = (("hit onset", "drum-hit", peak, 0, 10), ("hit room", "drum-hit", rms, 200, 700),
            ("kick onset", "kick", peak, 0, 10), ("kick boom", "kick", rms, 60, 300),
            ("pick", "pluck", peak, 0, 10), ("body", "pluck", rms, 100, 400), ("ring", "pluck", rms, 600, 1500))


def main():
    tool, bundle, work = sys.argv[1:4]
    work = Path(work)
    signals.write_all(work)
    settings, rest = [], sys.argv[4:]
    while rest:
        if rest[0] == "--preset":
            settings.append(["--preset", rest[1]])
            rest = rest[2:]
        else:
            settings.append(["--attack", rest[0], "--sustain", rest[1], "--mix", rest[2]])
            rest = rest[3:]
    dry = {name: render(tool, bundle, str(work / f"{name}.wav"), str(work / f"{name}-dry.wav"), ["--mix", "0"])
           for name in ("drum-hit", "kick", "pluck")}
    print("setting".ljust(34) + "".join(m[0].rjust(11) for m in MEASURES))
    for args in settings:
        wet = {name: render(tool, bundle, str(work / f"{name}.wav"), str(work / f"{name}-wet.wav"), args) for name in dry}
        cells = [f"{db(f(wet[s], a, b), f(dry[s], a, b)):+.1f} dB".rjust(11) for _, s, f, a, b in MEASURES]
        print(" ".join(args).replace("--", "").ljust(34) + "".join(cells))


if __name__ == "__main__":
    main()
