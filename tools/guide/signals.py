#!/usr/bin/python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""The test sounds of the guide and of the preset measurements, made the same every time.

  signals.py OUT_DIR    writes, at 48 kHz in 32-bit float stereo:
    drum-hit.wav   one snare hit with the room ringing after it (0.8 s)
    kick.wav       one kick drum hit: a click and a falling boom (0.6 s)
    pluck.wav      one plucked string note, G3, picked hard, dying away (2 s)
    stereo.wav     a kick and snare in the centre, hi-hats hard left and right in turn, room (2 s)

Also a module: read_wav and write_wav for 32-bit float WAV files (what the render tool writes).
"""
import struct
import sys
from pathlib import Path

import numpy as np

RATE = 48000


def write_wav(path, channels):
    """channels: array of shape (channels, frames), written as 32-bit float."""
    data = np.ascontiguousarray(np.asarray(channels, dtype="<f4").T).tobytes()
    count = len(channels)
    fmt = struct.pack("<HHIIHH", 3, count, RATE, RATE * 4 * count, 4 * count, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def read_wav(path):
    """Returns (rate, array of shape (channels, frames)) of a 32-bit float or 16/24-bit PCM WAV."""
    data = Path(path).read_bytes()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{path} is not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        if cid == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", data, pos + 8)
        elif cid == b"data":
            samples = data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    tag, count, rate, _, _, bits = fmt
    if tag in (3, 0xFFFE) and bits == 32:
        frames = np.frombuffer(samples, dtype="<f4")
    elif bits == 16:
        frames = np.frombuffer(samples, dtype="<i2") / 32768.0
    elif bits == 24:
        raw = np.frombuffer(samples, dtype=np.uint8).reshape(-1, 3)
        ints = (raw[:, 0].astype(np.int32) | (raw[:, 1].astype(np.int32) << 8) | (raw[:, 2].astype(np.int32) << 16))
        frames = np.where(ints >= 1 << 23, ints - (1 << 24), ints) / float(1 << 23)
    else:
        raise ValueError(f"{path}: {bits}-bit format {tag} is not read here")
    return rate, frames.reshape(-1, count).T.astype(np.float64)


def decay(t, rate):
    return np.exp(-t * rate)


def drum_hit(random):
    t = np.arange(int(0.8 * RATE)) / RATE
    start = int(0.05 * RATE)
    t0 = np.clip(t - t[start], 0.0, None)
    on = t >= t[start]
    body = 0.35 * np.sin(2 * np.pi * 185.0 * t0) * decay(t0, 22.0)
    crack = 0.45 * random.uniform(-1, 1, t.size) * decay(t0, 30.0)
    # The room: quieter, duller noise that dies away slowly.
    room = np.convolve(random.uniform(-1, 1, t.size), np.ones(12) / 12, mode="same") * 0.1 * decay(t0, 6.0) * (1 - decay(t0, 60.0))
    mono = (body + crack + room) * on
    return np.array([mono, mono])


def kick(random):
    t = np.arange(int(0.6 * RATE)) / RATE
    start = int(0.05 * RATE)
    t0 = np.clip(t - t[start], 0.0, None)
    boom = 0.6 * np.sin(2 * np.pi * (50.0 * t0 + 90.0 * (1 - decay(t0, 35.0)) / 35.0)) * decay(t0, 9.0)
    click = 0.25 * random.uniform(-1, 1, t.size) * decay(t0, 400.0)
    mono = (boom + click) * (t >= t[start])
    return np.array([mono, mono])


def pluck(random):
    """A Karplus-Strong string: a burst of noise in a delay line that loses its highs each round."""
    period = int(round(RATE / 196.0))
    frames = int(2.0 * RATE)
    start = int(0.05 * RATE)
    line = random.uniform(-1, 1, period)
    line -= line.mean()
    out = np.zeros(frames)
    for i in range(frames - start):
        j = i % period
        out[start + i] = line[j]
        line[j] = 0.993 * 0.5 * (line[j] + line[(j + 1) % period])
    out *= 0.15 / np.max(np.abs(out))
    return np.array([out, out])


def stereo(random):
    t = np.arange(int(2.0 * RATE)) / RATE
    left, right = np.zeros(t.size), np.zeros(t.size)
    beat = int(0.5 * RATE)
    for n, start in enumerate(range(0, t.size, beat // 2)):
        t0 = t[: t.size - start]
        if n % 4 == 0:
            kick = 0.7 * np.sin(2 * np.pi * (48.0 * t0 + 70.0 * (1 - np.exp(-t0 * 30.0)) / 30.0)) * decay(t0, 8.0)
            left[start:] += kick
            right[start:] += kick
        if n % 4 == 2:
            snare = 0.25 * np.sin(2 * np.pi * 185.0 * t0) * decay(t0, 20.0) + 0.3 * random.uniform(-1, 1, t0.size) * decay(t0, 16.0)
            left[start:] += snare
            right[start:] += snare
        # Hi-hats panned hard left and right in turn, and a room that differs on the two
        # sides: they make the side signal.
        (left if n % 2 == 0 else right)[start:] += 0.35 * random.uniform(-1, 1, t0.size) * decay(t0, 40.0)
        for channel in (left, right):
            channel[start:] += 0.04 * random.uniform(-1, 1, t0.size) * decay(t0, 6.0)
    return np.array([left, right])


def write_all(out):
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    for name, make in (("drum-hit", drum_hit), ("kick", kick), ("pluck", pluck), ("stereo", stereo)):
        write_wav(out / f"{name}.wav", make(np.random.default_rng(30)))


if __name__ == "__main__":
    write_all(sys.argv[1])
