"""What a person notices of the running instrument: the readouts on the
screen (read with tesseract), the messages on standard error, and the pitch
of the sound it made (measured in the capture of OpenAL Soft's wave output)."""

import re
import struct
import subprocess
import tempfile
import time

import numpy

# The three readouts: white text on black, one line of size 50 each, 100
# pixels apart.
BANDS = {"maqam": 0, "tone": 100, "frequency": 200}

# Lines the libraries print on their own on this test set-up (SFML on Xvfb's GLX).
LIBRARY_LINES = {"Setting vertical sync not supported"}


def read_readouts(instrument, names=tuple(BANDS)):
    """Returns {"maqam": ..., "tone": ..., "frequency": ...} as the window shows them."""
    shot = instrument.screenshot()
    return {name: _read_band(shot, BANDS[name]) for name in names}


def readouts_once_shown(instrument, expected, timeout=10):
    """Reads the readouts named in `expected` until they show it or the timeout
    passes (a slow build may draw the frame after the key press returned);
    returns what was read last, for the test to compare."""
    deadline = time.time() + timeout
    while True:
        shown = read_readouts(instrument, tuple(expected))
        if shown == expected or time.time() > deadline:
            return shown
        time.sleep(0.2)


def _read_band(shot, top):
    with tempfile.NamedTemporaryFile(suffix=".png") as band:
        # Black text on white, enlarged: what tesseract reads best.
        subprocess.run(["convert", shot, "-crop", "800x90+0+%d" % top, "+repage", "-negate",
                        "-resize", "200%", band.name], check=True)
        text = subprocess.run(
            ["tesseract", band.name, "-", "--psm", "7", "-c",
             "tessedit_char_whitelist=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.,%# "],
            check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    # Tesseract sometimes sees a gap after "%" or "#" in a tone name ("A% 2").
    return re.sub(r"(?<=[%#]) ", "", text.strip())


def program_lines(stderr):
    """The lines of standard error, without those the libraries print on their own."""
    return [line for line in stderr.splitlines() if line.strip() and line not in LIBRARY_LINES]


def read_capture(path):
    """The 16-bit mono capture as floats, and its rate. OpenAL Soft writes an
    extensible WAV header, which Python's wave module does not read."""
    with open(path, "rb") as f:
        riff = f.read()
    at, rate, samples = 12, None, None
    while at + 8 <= len(riff):
        kind, length = riff[at:at + 4], struct.unpack("<I", riff[at + 4:at + 8])[0]
        body = riff[at + 8:at + 8 + length]
        if kind == b"fmt ":
            channels, rate = struct.unpack("<HI", body[2:8])
            bits = struct.unpack("<H", body[14:16])[0]
            assert (channels, bits) == (1, 16), "the capture must be 16-bit mono"
        elif kind == b"data":
            # The wave backend may leave the length unset if stopped early: take the rest.
            body = riff[at + 8:] if length in (0, 0xFFFFFFFF) else body
            samples = numpy.frombuffer(body[:len(body) // 2 * 2], dtype="<i2")
        at += 8 + length + (length & 1)
    assert rate and samples is not None, "no sound in the capture " + path
    return samples.astype(numpy.float64) / 32768.0, rate


def note_pitch(samples, rate, near_hz):
    """Frequency of the strongest partial within 10% of near_hz in the first note of the capture."""
    loud = numpy.flatnonzero(numpy.abs(samples) > 0.1 * numpy.abs(samples).max())
    if len(loud) == 0 or numpy.abs(samples).max() == 0:
        raise AssertionError("the capture is silent")
    start = loud[0] + int(0.05 * rate)
    piece = samples[start:start + rate // 2]
    if len(piece) < rate // 4:
        raise AssertionError("the note in the capture is too short to measure")
    size = 1 << 20
    spectrum = numpy.abs(numpy.fft.rfft(piece * numpy.hanning(len(piece)), size))
    bins = numpy.fft.rfftfreq(size, 1.0 / rate)
    band = numpy.flatnonzero((bins > near_hz * 0.9) & (bins < near_hz * 1.1))
    peak = band[numpy.argmax(spectrum[band])]
    # A parabola through the peak and its neighbours (log magnitude) finds the frequency between bins.
    a, b, c = numpy.log(spectrum[peak - 1:peak + 2] + 1e-12)
    offset = 0.5 * (a - c) / (a - 2 * b + c)
    return float(bins[peak] + offset * rate / size)


def cents(measured, expected):
    return 1200 * numpy.log2(measured / expected)
