#!/usr/bin/python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Draws the guide's pictures from renders (tools/make-guide-pictures.sh runs it).

  plot.py RENDER_TOOL VST3_BUNDLE MODE_TOOL WORK_DIR OUT_DIR PRESET_TABLE

attack.png, sustain.png, mix.png: the drum hit and the plucked note before (grey) and after
(colour) at 0, 50 and 100 of one control, as a waveform and as a level in dBFS.
modes.png: a stereo recording's mid and side before and after in L/R, MID and SIDE mode.
presets.png: how much each factory preset raises the drum hit and the plucked note over time
(5 ms levels after minus before), rendered with --preset from the preset files beside the VST3.
"""
import subprocess
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent))
import signals  # noqa: E402

RATE = signals.RATE
DRY, WET = "#9a9a9a", "#1f77b4"
SETTINGS = {  # the other two controls while one goes 0, 50, 100
    "attack": {"sustain": 0, "mix": 100},
    "sustain": {"attack": 0, "mix": 100},
    "mix": {"attack": 100, "sustain": 100},
}
SOUNDS = (("drum-hit", "Drum hit", 0.6), ("pluck", "Plucked note", 1.6))


def render(tool, bundle, source, out, values):
    args = sum((["--" + k, str(v)] for k, v in values.items()), [])
    subprocess.run([tool, "--plugin", bundle, "--in", str(source), "--out", str(out), *args], check=True, stdout=subprocess.DEVNULL)
    return signals.read_wav(out)[1]


def level_db(x):
    window = RATE // 200  # 5 ms
    frames = len(x) // window
    rms = np.sqrt(np.mean(x[: frames * window].reshape(frames, window) ** 2, axis=1))
    return np.arange(frames) * window / RATE, 20 * np.log10(np.maximum(rms, 1e-6))


def save(figure, path):
    figure.savefig(path, dpi=80, metadata={"Software": None})
    plt.close(figure)


def control_picture(tool, bundle, work, out, control):
    figure, axes = plt.subplots(4, 3, figsize=(12, 9), sharex="row", constrained_layout=True)
    for column, value in enumerate((0, 50, 100)):
        values = dict(SETTINGS[control], **{control: value})
        for row, (sound, title, seconds) in enumerate(SOUNDS):
            dry = signals.read_wav(work / f"{sound}.wav")[1][0]
            wet = render(tool, bundle, work / f"{sound}.wav", work / f"{sound}-{control}-{value}.wav", values)[0]
            n = int(seconds * RATE)
            t = np.arange(n) / RATE
            wave, level = axes[2 * row][column], axes[2 * row + 1][column]
            wave.plot(t, wet[:n], color=WET, linewidth=0.6, label="after")
            wave.plot(t, dry[:n], color=DRY, linewidth=0.6, label="before")
            wave.set_ylim(-1.25, 1.25)
            others = ", ".join(f"{k} {v}" for k, v in values.items() if k != control)
            wave.set_title(f"{title}: {control} {value} ({others})", fontsize=9)
            for x, colour, name in ((wet, WET, "after"), (dry, DRY, "before")):
                lt, ldb = level_db(x[:n])
                level.plot(lt, ldb, color=colour, linewidth=0.9, label=name)
            level.set_ylim(-70, 5)
            level.set_ylabel("level, dBFS", fontsize=8)
            level.set_xlabel("seconds", fontsize=8)
            if column == 0:
                wave.legend(loc="upper right", fontsize=7)
    save(figure, out / f"{control}.png")


def presets_picture(tool, bundle, work, out, table):
    """Each preset's gain over time on both sounds: the level after minus the level before."""
    names = [line.split("\t")[0] for line in Path(table).read_text().splitlines() if line and not line.startswith("#")]
    rows = (len(names) + 2) // 3
    figure, axes = plt.subplots(rows, 3, figsize=(12, 2.4 * rows), sharex=True, sharey=True, constrained_layout=True)
    for axis, name in zip(axes.flat, names):
        for (sound, title, seconds), colour in zip(SOUNDS, (WET, "#d62728")):
            n = int(seconds * RATE)
            dry = signals.read_wav(work / f"{sound}.wav")[1][0][:n]
            subprocess.run([tool, "--plugin", bundle, "--in", str(work / f"{sound}.wav"), "--out", str(work / "preset.wav"), "--preset", name],
                           check=True, stdout=subprocess.DEVNULL)
            wet = signals.read_wav(work / "preset.wav")[1][0][:n]
            t, before = level_db(dry)
            _, after = level_db(wet)
            heard = before > -65
            axis.plot(t[heard], (after - before)[heard], color=colour, linewidth=1.0, label=title.lower())
        axis.axhline(0, color=DRY, linewidth=0.6)
        axis.set_title(name, fontsize=9)
        axis.set_ylim(-0.5, 4)
        axis.set_xlim(0, 1.6)
    for axis in axes.flat[len(names):]:
        axis.set_visible(False)
    axes[0][0].legend(loc="upper right", fontsize=7)
    for axis in axes[:, 0]:
        axis.set_ylabel("gain, dB", fontsize=8)
    for axis in axes[-1, :]:
        axis.set_xlabel("seconds", fontsize=8)
    save(figure, out / "presets.png")


def mid_side(x):
    return (x[0] + x[1]) / 2, (x[0] - x[1]) / 2


def modes_picture(mode_tool, work, out):
    _, stereo = signals.read_wav(work / "stereo.wav")
    raw = np.ascontiguousarray(stereo.T.astype("<f4")).tobytes()
    figure, axes = plt.subplots(2, 3, figsize=(12, 5.5), sharex=True, sharey="row", constrained_layout=True)
    dry_mid, dry_side = mid_side(stereo)
    t = np.arange(stereo.shape[1]) / RATE
    for column, (mode, title) in enumerate((("lr", "L/R"), ("mid", "MID"), ("side", "SIDE"))):
        done = subprocess.run([mode_tool, mode, "100", "0", "100"], input=raw, stdout=subprocess.PIPE, check=True).stdout
        wet = np.frombuffer(done, dtype="<f4").reshape(-1, 2).T.astype(np.float64)
        wet_mid, wet_side = mid_side(wet)
        for row, (before, after, name) in enumerate(((dry_mid, wet_mid, "mid (L+R)/2"), (dry_side, wet_side, "side (L-R)/2"))):
            axis = axes[row][column]
            axis.plot(t, after, color=WET, linewidth=0.5, label="after")
            axis.plot(t, before, color=DRY, linewidth=0.5, alpha=0.8, label="before")
            axis.set_title(f"{title} mode, attack 100: {name}", fontsize=9)
        axes[1][column].set_xlabel("seconds", fontsize=8)
    axes[0][0].legend(loc="upper right", fontsize=7)
    save(figure, out / "modes.png")


def main():
    tool, bundle, mode_tool, work, out, table = sys.argv[1:7]
    work, out = Path(work), Path(out)
    out.mkdir(parents=True, exist_ok=True)
    signals.write_all(work)
    for control in SETTINGS:
        control_picture(tool, bundle, work, out, control)
    modes_picture(mode_tool, work, out)
    presets_picture(tool, bundle, work, out, table)


if __name__ == "__main__":
    main()
