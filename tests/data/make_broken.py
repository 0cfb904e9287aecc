#!/usr/bin/python3
"""Writes the corpus of unusable samples in broken/, each file with the reason
the instrument must give for refusing it (broken/reasons.txt).

Every file is small: a few hundred bytes of a 440 Hz tone at most, with one
fault written into it. Run again after changing a case; needs sox (for FLAC)."""

import math
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "broken")


def tone(frames=100, rate=44100):
    return b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * i / rate)))
                    for i in range(frames))


def fmt(encoding=1, channels=1, rate=44100, bits=16, block=None):
    block = channels * bits // 8 if block is None else block
    body = struct.pack("<HHIIHH", encoding, channels, rate, rate * block & 0xFFFFFFFF, block, bits)
    return b"fmt " + struct.pack("<I", len(body)) + body


def data(payload, length=None):
    length = len(payload) if length is None else length
    return b"data" + struct.pack("<I", length) + payload


def riff(*chunks, kind=b"WAVE"):
    body = kind + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def flac(cut):
    """A real FLAC file of the tone, cut to `cut` of its length."""
    with tempfile.TemporaryDirectory() as scratch:
        wav = os.path.join(scratch, "tone.wav")
        out = os.path.join(scratch, "tone.flac")
        with open(wav, "wb") as f:
            f.write(riff(fmt(rate=8000), data(tone(4000, 8000))))
        subprocess.run(["sox", wav, out], check=True)
        with open(out, "rb") as f:
            whole = f.read()
    return whole[:int(len(whole) * cut)]


good = riff(fmt(), data(tone()))

CASES = [
    ("empty.wav", b"", "damaged: the file is empty"),
    ("text.wav", b"These are notes, not a recording.\n",
     "unsupported: not a WAV, FLAC or Ogg Vorbis file"),
    ("avi.wav", riff(b"LIST" + struct.pack("<I", 4) + b"hdrl", kind=b"AVI "),
     "unsupported: a RIFF file but not WAVE"),
    ("header-cut.wav", good[:20], "damaged: a chunk runs past the end of the file"),
    ("riff-only.wav", good[:12], "damaged: no format chunk"),
    ("zero-channels.wav", riff(fmt(channels=0, block=2), data(tone())), "damaged: no channels"),
    ("200-channels.wav", riff(fmt(channels=200), data(tone(200))),
     "unsupported: 200 channels (only mono or stereo)"),
    ("rate-0.wav", riff(fmt(rate=0), data(tone())), "damaged: sample rate 0"),
    ("rate-4G.wav", riff(fmt(rate=4000000000), data(tone())),
     "unsupported: sample rate 4000000000 Hz (only 8000 to 192000)"),
    ("rate-1.wav", riff(fmt(rate=1), data(tone())),
     "unsupported: sample rate 1 Hz (only 8000 to 192000)"),
    ("7-bit.wav", riff(fmt(bits=7, block=1), data(tone())),
     "unsupported: 7-bit samples (only 8, 16, 24 or 32-bit)"),
    ("0-bit.wav", riff(fmt(bits=0, block=0), data(tone())),
     "unsupported: 0-bit samples (only 8, 16, 24 or 32-bit)"),
    ("frame-size.wav", riff(fmt(block=3), data(tone())),
     "damaged: the frame size does not match the channels and bits"),
    ("mp3-in-wav.wav", riff(fmt(encoding=0x55), data(tone())),
     "unsupported: WAV encoding 85 (only PCM or float)"),
    ("data-2G.wav", riff(fmt(), data(tone(), length=0x7FFFFFF0)),
     "damaged: the data chunk runs past the end of the file"),
    ("truncated.wav", riff(fmt(), data(tone(), length=1000 * 2)),
     "damaged: the data chunk runs past the end of the file"),
    ("no-data.wav", riff(fmt()), "damaged: no data chunk"),
    ("data-first.wav", riff(data(tone()), fmt()), "damaged: a data chunk before the format chunk"),
    ("empty-data.wav", riff(fmt(), data(b"")), "damaged: the data chunk holds no sound"),
    ("fmt-short.wav", riff(b"fmt " + struct.pack("<I", 8) + fmt()[8:16], data(tone())),
     "damaged: the format chunk is too short"),
    ("flac-noise.wav", b"fLaC" + bytes(range(256)) * 2,
     "damaged: not a readable FLAC file (file contains data in an unimplemented format)"),
    ("flac-truncated.wav", flac(0.5), "damaged: the FLAC sound is broken (flac decoder lost sync)"),
    ("ogg-noise.wav", b"OggS" + bytes(range(255, -1, -1)) * 2,
     "damaged: not a readable Ogg file (file contains data in an unimplemented format)"),
]


def main():
    os.makedirs(OUT, exist_ok=True)
    reasons = []
    for old in os.listdir(OUT):
        os.remove(os.path.join(OUT, old))
    for name, content, reason in CASES:
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(content)
        reasons.append("%s\t%s\n" % (name, reason))
    with open(os.path.join(OUT, "reasons.txt"), "w") as f:
        f.write("# file<TAB>why the instrument refuses it\n")
        f.writelines(reasons)


if __name__ == "__main__":
    main()
