#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""WAV helper for compare-exports.sh (standard library only).

  wavtool.py gen OUT.wav                      write the deterministic stereo drum-like test signal
                                              (48 kHz, 24-bit PCM, 2.5 s)
  wavtool.py info IN.wav                      print "frames channels rate" (exit 2 if unreadable)
  wavtool.py inject IN.wav LEFT.wav RIGHT.wav SIGNAL.wav
                                              overwrite the sample data of two mono 32-bit float
                                              WAV files (the region's sources) with IN's channels
                                              (a mono IN feeds both) and write the injected stereo
                                              signal, as 32-bit float, to SIGNAL.wav
  wavtool.py check FILE FRAMES                check an export: 2 channels, 48 kHz, 32-bit float,
                                              FRAMES frames, all finite; prints its peak
  wavtool.py compare A B                      bit-for-bit comparison of two WAV files' samples as
                                              32-bit floats; exit 0 if equal, 1 if not (prints the
                                              first difference and the largest)

IEEE-float WAV files are parsed by hand: the 'wave' module only reads integer PCM.
"""
import array
import math
import struct
import sys

RATE = 48000
FORMAT_PCM = 1
FORMAT_FLOAT = 3
FORMAT_EXTENSIBLE = 0xFFFE


class WavError(Exception):
    pass


def read_chunks(data):
    if len(data) < 12 or data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise WavError("not a RIFF/WAVE file")
    pos = 12
    chunks = {}
    while pos + 8 <= len(data):
        cid = data[pos:pos + 4]
        size = struct.unpack_from("<I", data, pos + 4)[0]
        if cid not in chunks:
            chunks[cid] = (pos + 8, size)
        pos += 8 + size + (size & 1)
    if b"fmt " not in chunks or b"data" not in chunks:
        raise WavError("missing fmt or data chunk")
    return chunks


def parse(path):
    """Returns (format, channels, rate, bits, data_offset, data_size, bytes)."""
    with open(path, "rb") as f:
        data = f.read()
    chunks = read_chunks(data)
    off, size = chunks[b"fmt "]
    fmt, channels, rate, _, _, bits = struct.unpack_from("<HHIIHH", data, off)
    if fmt == FORMAT_EXTENSIBLE and size >= 40:
        fmt = struct.unpack_from("<H", data, off + 24)[0]  # first two bytes of the sub-format GUID
    doff, dsize = chunks[b"data"]
    dsize = min(dsize, len(data) - doff)
    return fmt, channels, rate, bits, doff, dsize, data


def read_float_frames(path):
    """Reads any 16/24/32-bit PCM or 32-bit float WAV; returns (channels, rate, list of float32 arrays)."""
    fmt, channels, rate, bits, doff, dsize, data = parse(path)
    raw = data[doff:doff + dsize]
    width = bits // 8
    if channels < 1 or width < 1:
        raise WavError("bad format")
    n = dsize // (width * channels)
    raw = raw[:n * width * channels]
    if fmt == FORMAT_FLOAT and bits == 32:
        inter = array.array("f")
        inter.frombytes(raw)
    elif fmt == FORMAT_PCM and bits in (16, 24, 32):
        if bits == 16:
            ints = array.array("h")
            ints.frombytes(raw)
            scale = 32768.0
        elif bits == 32:
            ints = array.array("i")
            ints.frombytes(raw)
            scale = 2147483648.0
        else:
            ints = [int.from_bytes(raw[i:i + 3], "little", signed=True) for i in range(0, len(raw), 3)]
            scale = 8388608.0
        inter = array.array("f", (v / scale for v in ints))
    else:
        raise WavError("unsupported sample format %d with %d bits" % (fmt, bits))
    if sys.byteorder != "little":
        inter.byteswap()
    return channels, rate, [inter[c::channels] for c in range(channels)]


def make_signal():
    """A 2.5 s stereo drum loop: kicks, snares and hats with sharp onsets and decaying tails.
    Each hit has its own pan, the snare noise is decorrelated between channels and the hats are
    delayed on the right, so the side (L-R) signal is substantial. Quantised to 24 bits."""
    frames = int(2.5 * RATE)
    left = [0.0] * frames
    right = [0.0] * frames
    state = [0x12345678]

    def noise():  # 32-bit LCG, deterministic everywhere
        state[0] = (state[0] * 1664525 + 1013904223) & 0xFFFFFFFF
        return state[0] / 2147483648.0 - 1.0

    pattern = "KHSHKKSHKHSH"
    for k, kind in enumerate(pattern):
        start = int((0.04 + 0.2 * k) * RATE)
        pan = math.sin(1.7 * k) * 0.6          # -0.6 .. 0.6
        gl, gr = math.sqrt(0.5 * (1.0 - pan)), math.sqrt(0.5 * (1.0 + pan))
        level = 0.55 + 0.35 * ((k * 7) % 5) / 4.0
        length = int(0.19 * RATE)
        phase = 0.0
        prev = 0.0
        delay = 14 if kind == "H" else 0       # 0.3 ms on the right
        for i in range(length):
            t = i / RATE
            onset = min(1.0, i / 8.0)          # 8-sample rise: a sharp transient
            if kind == "K":
                freq = 50.0 + 110.0 * math.exp(-t / 0.03)
                phase += 2.0 * math.pi * freq / RATE
                s = math.sin(phase) * math.exp(-t / 0.11)
                sl = sr = s
            elif kind == "S":
                tone = math.sin(2.0 * math.pi * 190.0 * t) * math.exp(-t / 0.07)
                env = math.exp(-t / 0.05)
                sl = 0.5 * tone + 0.6 * noise() * env
                sr = 0.5 * tone + 0.6 * noise() * env
            else:
                n = noise()
                s = (n - prev) * 0.5 * math.exp(-t / 0.015)
                prev = n
                sl = sr = s
            a = level * onset
            if start + i < frames:
                left[start + i] += a * gl * sl
            if start + i + delay < frames:
                right[start + i + delay] += a * gr * sr
    peak = max(max(abs(v) for v in left), max(abs(v) for v in right))
    g = 0.7 / peak
    q = lambda v: max(-8388608, min(8388607, int(round(v * g * 8388608.0))))
    return frames, [q(v) for v in left], [q(v) for v in right]


def cmd_gen(out):
    frames, left, right = make_signal()
    body = bytearray()
    for a, b in zip(left, right):
        body += a.to_bytes(3, "little", signed=True) + b.to_bytes(3, "little", signed=True)
    import wave
    with wave.open(out, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(3)
        w.setframerate(RATE)
        w.writeframes(bytes(body))
    print("%d %d %d" % (frames, 2, RATE))
    return 0


def cmd_info(path):
    channels, rate, chans = read_float_frames(path)
    print("%d %d %d" % (len(chans[0]), channels, rate))
    return 0


def write_float_wav(path, chans):
    """Writes a 32-bit IEEE float WAV (WAVE_FORMAT_IEEE_FLOAT with a fact chunk)."""
    inter = array.array("f", [0.0]) * (len(chans[0]) * len(chans))
    for c, samples in enumerate(chans):
        inter[c::len(chans)] = array.array("f", samples)
    if sys.byteorder != "little":
        inter.byteswap()
    data = inter.tobytes()
    nch = len(chans)
    fmt = struct.pack("<HHIIHH", FORMAT_FLOAT, nch, RATE, RATE * 4 * nch, 4 * nch, 32)
    fact = struct.pack("<I", len(chans[0]))
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"fact" + struct.pack("<I", 4) + fact \
        + b"data" + struct.pack("<I", len(data)) + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def cmd_inject(src, left_path, right_path, signal_path):
    channels, rate, chans = read_float_frames(src)
    if rate != RATE:
        raise WavError("%s: sample rate %d, need %d" % (src, rate, RATE))
    if channels == 1:
        chans = [chans[0], chans[0]]
    elif channels != 2:
        raise WavError("%s: %d channels, need 1 or 2" % (src, channels))
    for samples, path in zip(chans, (left_path, right_path)):
        fmt, ch, r, bits, doff, dsize, _ = parse(path)
        if fmt != FORMAT_FLOAT or bits != 32 or ch != 1:
            raise WavError("%s: expected a mono 32-bit float source (format %d, %d bits, %d ch)" % (path, fmt, bits, ch))
        if dsize != 4 * len(samples):
            raise WavError("%s: data is %d bytes, signal needs %d" % (path, dsize, 4 * len(samples)))
        out = array.array("f", samples)
        if sys.byteorder != "little":
            out.byteswap()
        with open(path, "r+b") as f:
            f.seek(doff)
            f.write(out.tobytes())
    write_float_wav(signal_path, chans)
    print("%d" % len(chans[0]))
    return 0


def load_export(path, frames=None):
    fmt, channels, rate, bits, doff, dsize, data = parse(path)
    if fmt != FORMAT_FLOAT or bits != 32 or channels != 2 or rate != RATE:
        raise WavError("%s: format %d, %d bits, %d channels, %d Hz; expected float 32, 2, %d" % (path, fmt, bits, channels, rate, RATE))
    if dsize % 8:
        raise WavError("%s: data size %d is not a whole number of frames" % (path, dsize))
    if frames is not None and dsize != frames * 8:
        raise WavError("%s: %d frames, expected %d" % (path, dsize // 8, frames))
    return data[doff:doff + dsize]


def cmd_check(path, frames):
    raw = load_export(path, int(frames))
    samples = array.array("f")
    samples.frombytes(raw)
    if sys.byteorder != "little":
        samples.byteswap()
    peak = 0.0
    for v in samples:
        if not math.isfinite(v):
            raise WavError("%s: non-finite sample" % path)
        peak = max(peak, abs(v))
    print("%.9g" % peak)
    return 0


def cmd_compare(a_path, b_path):
    ach, arate, a = read_float_frames(a_path)
    bch, brate, b = read_float_frames(b_path)
    if (ach, arate) != (bch, brate):
        print("format differs: %d channels %d Hz vs %d channels %d Hz" % (ach, arate, bch, brate))
        return 1
    if len(a[0]) != len(b[0]):
        print("length differs: %d vs %d frames" % (len(a[0]), len(b[0])))
        return 1
    fa = array.array("f", [0.0]) * (len(a[0]) * ach)
    fb = array.array("f", [0.0]) * (len(b[0]) * bch)
    for c in range(ach):
        fa[c::ach] = a[c]
        fb[c::bch] = b[c]
    if fa.tobytes() == fb.tobytes():
        print("identical: %d frames" % len(a[0]))
        return 0
    first, maxdiff, maxat, count = None, 0.0, 0, 0
    for i, (x, y) in enumerate(zip(fa, fb)):
        if x != y or struct.pack("<f", x) != struct.pack("<f", y):
            count += 1
            if first is None:
                first = (i, x, y)
            d = abs(x - y)
            if d > maxdiff or (math.isnan(d) and not math.isnan(maxdiff)):
                maxdiff, maxat = d, i
    i, x, y = first
    db = 20.0 * math.log10(maxdiff) if maxdiff > 0 else float("-inf")
    print("differ: first at frame %d channel %d (%.9g vs %.9g); %d of %d samples differ; "
          "max difference %.9g (%.1f dBFS) at frame %d channel %d"
          % (i // ach, i % ach, x, y, count, len(fa), maxdiff, db, maxat // ach, maxat % ach))
    return 1


def main(argv):
    cmds = {"gen": (cmd_gen, 1), "info": (cmd_info, 1), "inject": (cmd_inject, 4), "check": (cmd_check, 2), "compare": (cmd_compare, 2)}
    if len(argv) < 2 or argv[1] not in cmds or len(argv) - 2 != cmds[argv[1]][1]:
        sys.stderr.write(__doc__)
        return 2
    try:
        return cmds[argv[1]][0](*argv[2:])
    except (WavError, OSError, EOFError) as e:
        sys.stderr.write("wavtool: %s\n" % e)
        return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
