"""The key map as a player sees it: every key with its letter and tone, the
quarter tones marked, held keys lit, and the readouts left as they were."""

import os
import subprocess
import tempfile
import unittest

import numpy

from harness import BUILD
from keymap_screen import (MAP_BOTTOM, MAP_TOP, KeyMapTest, fill_colour, find_keys, load_rgb, read_keys,
                           wait_for_screen)

REFERENCE = os.path.abspath(os.path.join(BUILD, "tests", "e2e", "readout_reference"))
CREDIT = "Maqam - made with SFML"
LETTER_ROWS = ["QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"]

# The tones of the keys Q..P, A..L, Z..M in three maqamat.
TONES = {
    "Rast": "G2 A2 A%2 C3 D3 D%3 F3 G3 A3 A%3 C4 D4 D%4 "
            "F4 G4 A4 A%4 C5 D5 D%5 F5 G5 A5 A%5 C6 D6".split(),
    "Sigah": "A%2 C3 D3 D%3 F3 G3 A3 A%3 C4 D4 D%4 F4 G4 "
             "A4 A%4 C5 D5 D%5 F5 G5 A5 A%5 C6 D6 D%6 F6".split(),
    "Ajam": "F2 G2 A2 A#2 C3 D3 D#3 F3 G3 A3 A#3 C4 D4 "
            "D#4 F4 G4 A4 A#4 C5 D5 D#5 F5 G5 A5 A#5 C6".split(),
}
DIGIT = {"Rast": "1", "Ajam": "2", "Sigah": "3"}


def by_rows(tones):
    return [tones[0:10], tones[10:19], tones[19:26]]


def distance(a, b):
    return float(numpy.linalg.norm(numpy.subtract(a, b, dtype=float)))


class KeyMap(KeyMapTest):
    def key_box(self, letter):
        for row, letters in zip(self.keys, LETTER_ROWS):
            if letter in letters:
                return row[letters.index(letter)]
        raise KeyError(letter)

    def screen_when(self, condition, what):
        image, held = wait_for_screen(self.instrument, condition)
        self.assertTrue(held, what)
        return image

    def switch_to(self, maqam):
        """Chooses the maqam and returns the screen once the map has changed."""
        band = slice(MAP_TOP, MAP_BOTTOM)
        before = load_rgb(self.instrument.screenshot())[band]
        self.instrument.key(DIGIT[maqam])
        return self.screen_when(lambda image: not numpy.array_equal(image[band], before),
                                "the map changes for " + maqam)

    def test_keys_are_staggered_rows_in_the_free_band(self):
        width = self.keys[0][0][2]
        for above, row in zip(self.keys, self.keys[1:]):
            self.assertGreater(row[0][1], above[0][1] + above[0][3], "rows one below the other")
            shift = row[0][0] - above[0][0]
            self.assertTrue(0 < shift < width, "each row starts %d px right of the one above" % shift)
        for row in self.keys:
            for x, y, w, h in row:
                self.assertTrue(MAP_TOP <= y and y + h <= MAP_BOTTOM and 0 <= x and x + w <= 800)
                self.assertGreaterEqual(w, 60)
                self.assertGreaterEqual(h, 60)

    def test_each_key_reads_its_letter_and_its_tone_in_the_current_maqam(self):
        image = self.idle
        for maqam in ("Rast", "Sigah"):
            if maqam != "Rast":
                image = self.switch_to(maqam)
            for row, letters, tones in zip(self.keys, LETTER_ROWS, by_rows(TONES[maqam])):
                read_letters, read_tones = read_keys(image, row)
                self.assertEqual(read_letters, list(letters), maqam)
                self.assertEqual(read_tones, tones, maqam)
        read_letters, read_tones = read_keys(image, [self.key_box("Q")])
        self.assertEqual((read_letters, read_tones), (["Q"], ["A%2"]), "Q in Sigah")

    def test_quarter_tone_keys_stand_out_by_colour(self):
        image = self.idle
        plain_colours = set()
        for maqam in ("Rast", "Sigah", "Ajam"):
            if maqam != "Rast":
                image = self.switch_to(maqam)
            keys = [box for row in self.keys for box in row]
            quarter = {fill_colour(image, box) for box, tone in zip(keys, TONES[maqam]) if "%" in tone}
            plain = {fill_colour(image, box) for box, tone in zip(keys, TONES[maqam]) if "%" not in tone}
            self.assertEqual(len(plain), 1, "%s: one colour for the semitone keys: %s" % (maqam, plain))
            plain_colours |= plain
            if maqam == "Ajam":
                continue  # no quarter tones in Ajam
            self.assertEqual(len(quarter), 1, "%s: one colour for the quarter tones: %s" % (maqam, quarter))
            self.assertGreater(distance(quarter.pop(), next(iter(plain))), 100, maqam)
        self.assertEqual(len(plain_colours), 1, "the same plain colour in every maqam")

    def test_held_key_lights_up_and_goes_dark_when_released(self):
        band = slice(MAP_TOP, MAP_BOTTOM)
        q, h = self.key_box("Q"), self.key_box("H")
        idle_q = fill_colour(self.idle, q)

        self.instrument.keydown("q")
        image = self.screen_when(lambda i: fill_colour(i, q) != idle_q, "Q lights up while held")
        lit = fill_colour(image, q)
        self.assertGreater(sum(lit), sum(idle_q) + 150, "lit is brighter than idle")
        outside = numpy.ones(self.idle.shape[:2], dtype=bool)
        outside[q[1]:q[1] + q[3], q[0]:q[0] + q[2]] = False
        self.assertTrue(numpy.array_equal(image[band][outside[band]], self.idle[band][outside[band]]),
                        "only Q changes")

        # Q keeps repeating: its repeats carry Shift and play the raised voice.
        self.instrument.keydown("shift")
        image = self.screen_when(lambda i: fill_colour(i, q) != lit, "Q changes colour with Shift")
        raised = fill_colour(image, q)
        self.assertGreater(distance(raised, lit), 100)
        self.assertGreater(distance(raised, idle_q), 100)

        self.instrument.keydown("h")  # pressed while Shift is down: lit raised at once
        self.screen_when(lambda i: fill_colour(i, h) == raised, "H lights up raised")
        self.instrument.keyup("h")
        self.instrument.keyup("shift")
        # The server repeats only the key pressed last, so Q is not struck
        # again: it sounds raised, as its last press had Shift, until let go.
        image = self.screen_when(lambda i: fill_colour(i, h) == idle_q, "H dark once let go")
        self.assertEqual(fill_colour(image, q), raised, "Q shows the voice it sounds")

        self.instrument.keyup("q")
        self.screen_when(lambda i: numpy.array_equal(i[band], self.idle[band]),
                         "the map is as before once every key is up")
        self.instrument.keydown("q")  # struck afresh without Shift
        self.screen_when(lambda i: fill_colour(i, q) == lit, "Q lights plain again")
        self.instrument.keyup("q")

    def test_picture_for_the_readme(self):
        # The window as the README shows it (scripts/screenshot.sh copies it
        # to docs/screenshot.png): Rast, with H held and read out.
        h = self.key_box("H")
        idle_h = fill_colour(self.idle, h)
        self.instrument.keydown("h")
        self.screen_when(lambda i: fill_colour(i, h) != idle_h, "H lights up while held")
        self.assertEqual(self.instrument.wait_for_readouts(("Rast", "A4", "440")), ("Rast", "A4", "440"))
        path = self.instrument.screenshot(os.path.join(BUILD, "screenshot.png"))
        self.instrument.keyup("h")
        picture = load_rgb(path)
        self.assertEqual([len(row) for row in find_keys(picture)], [10, 9, 7], "the picture shows the key map")
        self.assertNotEqual(fill_colour(picture, h), idle_h, "and H held")

    def test_map_is_stretched_with_the_window(self):
        # At the screen's corner, so the whole larger window is on the 1600 x 1200 screen.
        self.instrument._x("xdotool", "windowmove", self.instrument.window, "0", "0")
        self.instrument._x("xdotool", "windowsize", self.instrument.window, "1200", "900")
        image = self.screen_when(lambda i: i.shape[:2] == (900, 1200) and
                                 [len(row) for row in find_keys(i, 1.5)] == [10, 9, 7],
                                 "the map shows in the larger window")
        for row, large_row in zip(self.keys, find_keys(image, 1.5)):
            for small, large in zip(row, large_row):
                for a, b in zip(small, large):
                    self.assertAlmostEqual(b, a * 1.5, delta=3)
        q = find_keys(image, 1.5)[0][0]
        self.assertEqual(read_keys(image, [q]), (["Q"], ["G2"]))

    def reference(self, maqam, tone, frequency):
        path = tempfile.mktemp(suffix=".png", dir=self.instrument.dir)
        # In a sanitized build the sanitizer runtime's own leaks would fail the helper.
        env = dict(self.instrument.env)
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        subprocess.run([REFERENCE, path, maqam, tone, frequency, CREDIT], check=True, env=env,
                       timeout=30)
        return load_rgb(path)

    def assert_readouts_as_drawn_alone(self, maqam, tone, frequency):
        expected = self.reference(maqam, tone, frequency)
        outside_map = numpy.ones(expected.shape[:2], dtype=bool)
        outside_map[MAP_TOP:MAP_BOTTOM] = False

        def same(image):
            return numpy.array_equal(image[outside_map], expected[outside_map])

        image, held = wait_for_screen(self.instrument, same)
        differing = int((image != expected).any(axis=2)[outside_map].sum())
        self.assertTrue(held, "%d pixels outside the map differ from the readouts %s/%s/%s drawn alone"
                        % (differing, maqam, tone, frequency))
        return image

    def test_readouts_and_credit_line_are_as_without_the_map(self):
        self.assert_readouts_as_drawn_alone("Rast", "Tone", "Frequency")
        self.instrument.key("3", "q")
        self.assert_readouts_as_drawn_alone("Sigah", "A%2", "119.95")
        self.instrument.keydown("h")  # with a key lit
        image = self.assert_readouts_as_drawn_alone("Sigah", "C5", "523.25")
        self.instrument.keyup("h")
        self.assertNotEqual(fill_colour(image, self.key_box("H")), fill_colour(self.idle, self.key_box("H")))


if __name__ == "__main__":
    unittest.main()
