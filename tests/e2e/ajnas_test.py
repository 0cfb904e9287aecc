"""The ajnas on the key map as a learner sees them: a band along the foot of
each jins's keys with the jins's name written on it (read back with OCR), the
lower and the upper jins in two colours, the tonic and the ghammaz marked in
their corners, all following a maqam chosen with a digit key."""

import unittest

import numpy

from keymap_screen import (MAP_BOTTOM, MAP_TOP, KeyMapTest, band_box, corner_colour, crop, fill_colour, load_rgb,
                           read_line, wait_for_screen)

LETTERS = "QWERTYUIOPASDFGHJKLZXCVBNM"
NAME_LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz'"

# The library's entries: the lower jins on the tonic and the upper on the
# ghammaz, and the keys playing them (seven degrees an octave put the tonic
# on R, A, K and N).
MAQAMAT = [
    # digit, name, lower jins, upper jins, ghammaz keys (the fifth degree in Rast, the fourth in Bayat)
    ("1", "Rast", "Rast", "Rast", "QIGC"),
    ("4", "Bayat", "Bayati", "Nahawand", "UFX"),
]
TONIC_KEYS = "RAKN"


def named_bands(image, keys):
    """(name, band colour) of every band piece with a name written on it, row by row, left to right."""
    found = []
    for row in keys:
        written = []
        for key in row:
            band = crop(image, band_box(key)).astype(int)
            # The name is dark writing on the band's light colour; the pieces without one are light throughout.
            if (band.max(axis=2) < 80).sum() >= 12:
                written.append(key)
        if written:
            names = read_line(image, [band_box(k) for k in written], NAME_LETTERS)
            found += list(zip(names, [fill_colour(image, band_box(k)) for k in written]))
    return found


class JinsBands(KeyMapTest):
    def setUp(self):
        super().setUp()
        self.by_letter = dict(zip(LETTERS, [key for row in self.keys for key in row]))

    def switch(self, digit):
        band = slice(MAP_TOP, MAP_BOTTOM)
        before = load_rgb(self.instrument.screenshot())[band]
        self.instrument.key(digit)
        image, changed = wait_for_screen(self.instrument, lambda i: not numpy.array_equal(i[band], before))
        self.assertTrue(changed, "the map changes with digit " + digit)
        return image

    def test_bands_name_the_lower_and_upper_jins_of_each_maqam(self):
        colours = {}  # "lower"/"upper" -> the band's colour, the same in every maqam
        for digit, maqam, lower, upper, ghammaz in MAQAMAT:
            with self.subTest(maqam=maqam):
                image = self.idle if digit == "1" else self.switch(digit)
                self.assertEqual(self.instrument.wait_for_readouts((maqam, "Tone", "Frequency"))[0], maqam)
                bands = named_bands(image, self.keys)
                # Q..P start inside an upper jins (the octave below's), and
                # lower and upper take turns up to M: four of each.
                self.assertEqual([name for name, _ in bands], [upper, lower] * 4,
                                 "the names read on the bands of " + maqam)
                colours.setdefault("upper", bands[0][1])
                colours.setdefault("lower", bands[1][1])
                self.assertNotEqual(colours["upper"], colours["lower"])
                self.assertEqual([colour for _, colour in bands], [colours["upper"], colours["lower"]] * 4,
                                 "each band in its jins's colour")

                for letter in LETTERS:
                    corner = corner_colour(image, self.by_letter[letter])
                    if letter in TONIC_KEYS:
                        expected = colours["lower"]
                    elif letter in ghammaz:
                        expected = colours["upper"]
                    else:
                        expected = fill_colour(image, self.by_letter[letter])
                    self.assertEqual(corner, expected, "the corner of %s in %s" % (letter, maqam))


if __name__ == "__main__":
    unittest.main()
