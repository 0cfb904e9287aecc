"""The instrument under other keyboard layouts, played by key position
through XTEST: the same physical key plays the same tone and the readouts
agree under US, French (AZERTY), Arabic, Persian, Hebrew and Greek layouts; the digit positions
choose the maqam under AZERTY, where they print & é " ' ( - è _; and the key
map writes what the layout prints on each key, following a layout switch
while the program runs."""

import os
import subprocess
import tempfile
import time
import unittest

import numpy

import audio
import music
from harness import BUILD, Instrument, Keyboard, Xvfb
from keymap_screen import crop, find_keys, load_rgb

GLYPH_REFERENCE = os.path.abspath(os.path.join(BUILD, "tests", "e2e", "glyph_reference"))
LETTER_SIZE = 16  # the key map's letters, in pixels
TOLERANCE_CENTS = 5.0

# The positions of the note keys, in key index order: the three letter rows,
# each from the left (Q..P, A..L, Z..M on a US keyboard).
NOTE_POSITIONS = (["AD%02d" % i for i in range(1, 11)] + ["AC%02d" % i for i in range(1, 10)]
                  + ["AB%02d" % i for i in range(1, 8)])
DIGIT_POSITIONS = ["AE%02d" % i for i in range(1, 9)]  # the main-row digits 1..8

# What each layout prints on the 26 note keys, in key index order, upper
# case where the script has case (from the layouts' own key tables).
PRINTED = {
    "us": "QWERTYUIOP" "ASDFGHJKL" "ZXCVBNM",
    "fr": "AZERTYUIOP" "QSDFGHJKL" "WXCVBN,",
    "de": "QWERTZUIOP" "ASDFGHJKL" "YXCVBNM",
    "ru": "ЙЦУКЕНГШЩЗ" "ФЫВАПРОЛД" "ЯЧСМИТЬ",
    # dad sad theh qaf feh ghain ain heh khah hah; sheen seen yeh beh lam alef
    # teh noon meem; yeh with hamza, hamza, waw with hamza, reh, lam-alef,
    # alef maksura, teh marbuta.
    "ara": "\u0636\u0635\u062b\u0642\u0641\u063a\u0639\u0647\u062e\u062d"
           "\u0634\u0633\u064a\u0628\u0644\u0627\u062a\u0646\u0645"
           "\u0626\u0621\u0624\u0631\ufefb\u0649\u0629",
    # Persian: as Arabic on the top row; sheen seen farsi-yeh beh lam alef teh
    # noon meem; zah tah zain reh thal dal peh.
    "ir": "\u0636\u0635\u062b\u0642\u0641\u063a\u0639\u0647\u062e\u062d"
          "\u0634\u0633\u06cc\u0628\u0644\u0627\u062a\u0646\u0645"
          "\u0638\u0637\u0632\u0631\u0630\u062f\u067e",
    # Hebrew: slash, apostrophe, qof resh alef tet vav final-nun final-mem pe;
    # shin dalet gimel kaf ayin yod het lamed final-kaf; zayin samekh bet he
    # nun mem tsadi.
    "il": "/'\u05e7\u05e8\u05d0\u05d8\u05d5\u05df\u05dd\u05e4"
          "\u05e9\u05d3\u05d2\u05db\u05e2\u05d9\u05d7\u05dc\u05da"
          "\u05d6\u05e1\u05d1\u05d4\u05e0\u05de\u05e6",
    # Greek: the final sigma has no capital of its own, and a Greek keyboard
    # prints it so on that key.
    "gr": ";\u03c2\u0395\u03a1\u03a4\u03a5\u0398\u0399\u039f\u03a0"
          "\u0391\u03a3\u0394\u03a6\u0393\u0397\u039e\u039a\u039b"
          "\u0396\u03a7\u03a8\u03a9\u0392\u039d\u039c",
}


def frequency_text(tone):
    return music.readout(music.table_frequency(tone))


def ink(grey, paper):
    """Where a grey picture has writing: pixels at least half way from the
    paper's grey to the writing's, cropped to the writing's bounding box."""
    strength = numpy.abs(grey - paper)
    if strength.max() < 60:
        return numpy.zeros((0, 0), dtype=bool)
    marked = strength >= strength.max() / 2
    rows, columns = numpy.flatnonzero(marked.any(axis=1)), numpy.flatnonzero(marked.any(axis=0))
    return marked[rows[0]:rows[-1] + 1, columns[0]:columns[-1] + 1]


def likeness(a, b):
    """How alike two ink shapes are: the share of inked pixels they have in
    common, 0 when their sizes differ by more than a pixel."""
    if a.size == 0 or b.size == 0 or abs(a.shape[0] - b.shape[0]) > 1 or abs(a.shape[1] - b.shape[1]) > 1:
        return 0.0
    shape = (max(a.shape[0], b.shape[0]), max(a.shape[1], b.shape[1]))
    a = numpy.pad(a, ((0, shape[0] - a.shape[0]), (0, shape[1] - a.shape[1])))
    b = numpy.pad(b, ((0, shape[0] - b.shape[0]), (0, shape[1] - b.shape[1])))
    return (a & b).sum() / max(1, (a | b).sum())


def reference_shapes(characters, env, scratch):
    """The ink shape of each character drawn alone in the program's font, by character."""
    characters = sorted(set(characters))
    path = os.path.join(scratch, "glyphs.png")
    env = dict(env)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    subprocess.run([GLYPH_REFERENCE, path, str(LETTER_SIZE)] + characters, check=True, env=env,
                   timeout=60)
    grey = load_rgb(path).astype(float).mean(axis=2)
    return {c: ink(grey[:, 40 * i:40 * (i + 1)], 0.0) for i, c in enumerate(characters)}


def letter_shape(image, key):
    """The ink shape of the letter in a key's top-left corner."""
    x, y, w, h = key
    grey = crop(image, (x + 3, y + 3, w // 2, h * 4 // 10)).astype(float).mean(axis=2)
    return ink(grey, numpy.median(grey))


class LayoutSound(unittest.TestCase):
    """The same positions under three layouts: the same tones, heard and shown."""

    # (positions pressed in turn, the maqam then, the tone each plays)
    PLAYED = [
        ("AD01", "Rast", "G2"),    # top left: the lowest tone, wherever A, Q or dad sits on it
        ("AC06", "Rast", "A4"),    # H on US and French keyboards, alef on Arabic ones
        ("AB07", "Rast", "D6"),    # M on US keyboards, a comma on French, teh marbuta on Arabic
        ("AD10", "Rast", "A%3"),
        ("AE03", "Sigah", None),   # digit 3: Sigah
        ("AD01", "Sigah", "A%2"),
    ]

    def check_layout(self, layout):
        xvfb = Xvfb()
        self.addCleanup(xvfb.stop)
        xvfb.set_layout(layout)
        instrument = Instrument(xvfb, audio="wave")
        self.addCleanup(instrument.cleanup)
        keyboard = Keyboard(xvfb)
        self.addCleanup(keyboard.close)
        time.sleep(0.3)
        expected, shown = [], []
        for position, maqam, tone in self.PLAYED:
            keyboard.tap(position)
            if tone is None:
                continue
            expected.append(music.frequency(tone))
            shown.append((instrument.wait_for_readouts((maqam, tone, frequency_text(tone))),
                          (maqam, tone, frequency_text(tone))))
            time.sleep(audio.settle_time(expected[-1]))
        self.assertEqual(instrument.close(), 0)
        for seen, wanted in shown:
            self.assertEqual(seen, wanted, layout)
        samples, rate = instrument.sound()
        heard = audio.attacks(samples, rate)
        self.assertEqual(len(heard), len(expected), "%s: attacks at %s s" % (layout, heard))
        ends = heard[1:] + [len(samples) / rate]
        for hz, attack, end in zip(expected, heard, ends):
            off = audio.note_cents(samples, rate, attack, end, hz)
            self.assertIsNotNone(off, "%s: no peak near %.2f Hz" % (layout, hz))
            self.assertLess(abs(off), TOLERANCE_CENTS, "%s: %+.1f cents off %.2f Hz" % (layout, off, hz))

    def test_us(self):
        self.check_layout("us")

    def test_french(self):
        self.check_layout("fr")

    def test_arabic(self):
        self.check_layout("ara")

    def test_persian(self):
        self.check_layout("ir")  # its digit row prints Persian digits

    def test_hebrew(self):
        self.check_layout("il")

    def test_greek(self):
        self.check_layout("gr")


class LayoutMap(unittest.TestCase):
    """What the key map writes, and the maqam keys, as the layout changes."""

    def setUp(self):
        self.xvfb = Xvfb()
        self.addCleanup(self.xvfb.stop)
        self.xvfb.set_layout("fr")
        self.instrument = Instrument(self.xvfb)
        self.addCleanup(self.instrument.cleanup)
        self.keyboard = Keyboard(self.xvfb)
        self.addCleanup(self.keyboard.close)
        self.scratch = tempfile.mkdtemp(prefix="maqam-glyphs-", dir=self.instrument.dir)
        self.shapes = reference_shapes("".join(PRINTED.values()), self.instrument.env, self.scratch)

    def letters_shown(self, image, layout):
        """The layout's character for each key whose letter looks like it (at
        least as much as like any other layout's character: Latin and
        Cyrillic A are one shape), else the character it looks most like, or
        "?" where it looks like none; in key index order. None where the map
        is not all there."""
        rows = find_keys(image)
        if [len(row) for row in rows] != [10, 9, 7]:
            return None
        shown = ""
        for key, printed in zip([box for row in rows for box in row], PRINTED[layout]):
            shape = letter_shape(image, key)
            alike = {c: likeness(shape, reference) for c, reference in self.shapes.items()}
            best = max(alike, key=alike.get)
            if alike[printed] > 0.8 and alike[printed] >= alike[best]:
                shown += printed
            else:
                shown += best if alike[best] > 0.8 else "?"
        return shown

    def assert_map_shows(self, layout, timeout=10):
        deadline = time.time() + timeout
        while True:
            shown = self.letters_shown(load_rgb(self.instrument.screenshot()), layout)
            if shown == PRINTED[layout] or time.time() > deadline:
                break
            time.sleep(0.1)
        self.assertEqual(shown, PRINTED[layout], "the key map under the %s layout" % layout)

    def test_map_writes_the_layouts_characters_and_follows_a_switch(self):
        self.assert_map_shows("fr")  # as the program found it
        for layout in ("ara", "ir", "il", "gr", "de", "ru", "us"):  # a new keymap while it runs
            self.xvfb.set_layout(layout)
            self.assert_map_shows(layout)
        # Two layouts, switched as a layout key does: the group changes.
        self.xvfb.set_layout("us,ara")
        self.assert_map_shows("us")
        self.keyboard.lock_group(1)
        self.assert_map_shows("ara")
        self.keyboard.tap("AC06")  # alef in this group, still the key H of a US keyboard
        self.assertEqual(self.instrument.wait_for_readouts(("Rast", "A4", "440")), ("Rast", "A4", "440"))
        self.keyboard.lock_group(0)
        self.assert_map_shows("us")

    def test_digit_positions_choose_the_maqam_under_azerty(self):
        for position, maqam in zip(DIGIT_POSITIONS, music.MAQAM_KEYS.values()):
            self.keyboard.tap(position)
            self.keyboard.tap("AD01")
            tone = music.SCALES[maqam][0]
            wanted = (maqam, tone, frequency_text(tone))
            self.assertEqual(self.instrument.wait_for_readouts(wanted), wanted, position)


if __name__ == "__main__":
    unittest.main()
