"""Reads the key map off a screenshot: finds the keys as a person sees them
(lit rectangles on the black window), their colours, and their writing (OCR)."""

import os
import subprocess
import tempfile
import time
import unittest

import numpy

from harness import Instrument, Xvfb

MAP_TOP, MAP_BOTTOM = 300, 570  # the band below the readouts, above the credit line


def load_rgb(path):
    """The picture at path as a height x width x 3 array of bytes."""
    ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True,
                         stdout=subprocess.PIPE).stdout
    # Binary PPM: "P6" width height maxval, each followed by one whitespace byte.
    fields, start = [], 0
    while len(fields) < 4:
        while ppm[start:start + 1].isspace():
            start += 1
        end = start
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[start:end])
        start = end
    width, height = int(fields[1]), int(fields[2])
    data = numpy.frombuffer(ppm[start + 1:], dtype=numpy.uint8, count=width * height * 3)
    return data.reshape(height, width, 3)


def _runs(flags):
    """(start, end) of each run of True in a 1-D array, end exclusive."""
    runs, start = [], None
    for i, flag in enumerate(list(flags) + [False]):
        if flag and start is None:
            start = i
        elif not flag and start is not None:
            runs.append((start, i))
            start = None
    return runs


def find_keys(image, scale=1.0):
    """The keys of the map as rows (top first) of (x, y, width, height), left to right.

    A key is a block of non-black pixels; black gaps separate keys and rows.
    scale: the window's size over 800 x 600 (the picture is stretched with it)."""
    map_top, map_bottom = int(MAP_TOP * scale), int(MAP_BOTTOM * scale)
    band = image[map_top:map_bottom].max(axis=2) > 16
    rows = []
    for top, bottom in _runs(band.any(axis=1)):
        columns = band[top:bottom].any(axis=0)
        rows.append([(left, map_top + top, right - left, bottom - top)
                     for left, right in _runs(columns)])
    return rows


def crop(image, box, inset=0):
    x, y, w, h = box
    return image[y + inset:y + h - inset, x + inset:x + w - inset]


def fill_colour(image, box):
    """The commonest colour inside a key: its fill, whatever is written on it."""
    pixels = crop(image, box, inset=3).reshape(-1, 3)
    colours, counts = numpy.unique(pixels, axis=0, return_counts=True)
    return tuple(int(v) for v in colours[counts.argmax()])


def _ink_on_paper(region):
    """The writing of a region black on white, whatever its colours."""
    grey = region.astype(float).mean(axis=2)
    ink = numpy.clip(numpy.abs(grey - numpy.median(grey)) * 2, 0, 255)
    return (255 - ink).astype(numpy.uint8)


def _ocr(paper, whitelist, scale=4):
    """Tesseract's reading of one line of black-on-white writing, enlarged first."""
    paper = numpy.pad(paper, 12, constant_values=255)  # a margin helps tesseract
    with tempfile.TemporaryDirectory() as scratch:
        small = os.path.join(scratch, "text.pgm")
        large = os.path.join(scratch, "text.png")
        with open(small, "wb") as f:
            f.write(b"P5 %d %d 255\n" % (paper.shape[1], paper.shape[0]))
            f.write(paper.tobytes())
        subprocess.run(["convert", small, "-resize", "%d%%" % (scale * 100), large], check=True)
        result = subprocess.run(
            ["tesseract", large, "-", "--psm", "7", "-c", "tessedit_char_whitelist=" + whitelist],
            check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return result.stdout.split()


def read_line(image, boxes, whitelist):
    """The words written in the boxes, read as one line (one OCR run for all)."""
    height = max(h for _, _, _, h in boxes)
    gap = numpy.full((height, 40), 255, dtype=numpy.uint8)
    parts = []
    for box in boxes:
        paper = _ink_on_paper(crop(image, box))
        paper = numpy.pad(paper, ((0, height - paper.shape[0]), (0, 0)), constant_values=255)
        parts += [paper, gap]
    return _ocr(numpy.hstack(parts[:-1]), whitelist)


def letter_box(key):
    """Where a key's letter is written: its top left corner."""
    x, y, w, h = key
    return (x + 3, y + 3, w // 2, h * 3 // 10)


def label_box(key):
    """Where a key's tone is written: below its letter, across the key, above its jins's band."""
    x, y, w, h = key
    return (x + 3, y + h * 4 // 10, w - 6, h * 78 // 100 - h * 4 // 10)


def band_box(key):
    """Where a key's piece of a jins's band lies: across its foot, below the tone."""
    x, y, w, h = key
    return (x + 3, y + h * 80 // 100, w - 6, h - h * 80 // 100 - 3)


def corner_colour(image, key):
    """The colour in a key's top right corner, where the tonic and the ghammaz are marked."""
    x, y, w, h = key
    return tuple(int(v) for v in image[y + 4, x + w - 5])


def read_keys(image, keys):
    """(letters, tone labels) written on the keys, in the order given."""
    # In this sans-serif font "I" is a bare upright stroke, the very shape of "|".
    letters = read_line(image, [letter_box(k) for k in keys], "ABCDEFGHIJKLMNOPQRSTUVWXYZ|")
    letters = ["I" if letter == "|" else letter for letter in letters]
    labels = read_line(image, [label_box(k) for k in keys], "ABCDEFG#%0123456789")
    return letters, labels


def wait_for_screen(instrument, condition, timeout=5.0):
    """Screenshots until condition(image) holds; returns (image, held)."""
    deadline = time.time() + timeout
    while True:
        image = load_rgb(instrument.screenshot())
        if condition(image):
            return image, True
        if time.time() > deadline:
            return image, False
        time.sleep(0.05)


class KeyMapTest(unittest.TestCase):
    """A test of the key map on screen: the program started in its own X
    server, its map shown (three letter rows of 10, 9 and 7 keys); self.idle
    is that first picture and self.keys its keys' boxes, row by row."""

    def setUp(self):
        self.xvfb = Xvfb()
        self.addCleanup(self.xvfb.stop)
        self.instrument = Instrument(self.xvfb)
        self.addCleanup(self.instrument.cleanup)
        self.idle, shown = wait_for_screen(
            self.instrument, lambda image: [len(row) for row in find_keys(image)] == [10, 9, 7])
        self.assertTrue(shown, "the map shows three letter rows of 10, 9 and 7 keys")
        self.keys = find_keys(self.idle)
