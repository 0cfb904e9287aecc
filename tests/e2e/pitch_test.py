"""Every key of every maqam, and the raised keys of one, sound in tune: the
real program plays them, its sound is captured and each note's fundamental
is measured and compared in cents with the frequency the key should play."""

import contextlib
import time
import unittest

import audio
import music
from harness import READOUT_BAND, Instrument, Xvfb, program_lines

TOLERANCE_CENTS = 5.0


class Pitch(unittest.TestCase):
    """Plays keys and measures them; the maqamat are split between two
    subclasses so that ctest can run the halves side by side."""

    worst = (0.0, None)

    @classmethod
    def setUpClass(cls):
        cls.xvfb = Xvfb()

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.stop()
        cents, what = Pitch.worst
        print("\nworst pitch deviation of these keys: %+.2f cents (%s)" % (cents, what))

    def perform(self, prefix, keys, expected, shift=False):
        """Plays keys (after the maqam key prefix, if any; with Shift held
        throughout if shift) in one run of the program and checks one attack
        per key, each within tolerance."""
        instrument = Instrument(self.xvfb, audio="wave")
        self.addCleanup(instrument.cleanup)
        if prefix:
            instrument.key(prefix)
        time.sleep(0.3)
        with instrument.holding("Shift_L") if shift else contextlib.nullcontext():
            instrument.play(keys, [audio.settle_time(hz) for hz in expected])
        screen = instrument.screenshot()  # read only if the count below is wrong
        self.assertEqual(instrument.close(), 0)
        samples, rate = instrument.sound()
        heard, offs = audio.notes_cents(samples, rate, expected)
        if len(heard) != len(keys):
            self.fail("%d attacks heard for %d keys, at %s s\n%s"
                      % (len(heard), len(keys), ["%.2f" % t for t in heard],
                         self.what_went_on(instrument, screen, samples, rate)))
        wrong = []
        for key, hz, off in zip(keys, expected, offs):
            if off is None:
                wrong.append("%s: no peak near %.2f Hz" % (key, hz))
                continue
            if abs(off) > abs(Pitch.worst[0]):
                Pitch.worst = (off, "key %s after %s, %.2f Hz" % (key, prefix or "nothing", hz))
            if abs(off) >= TOLERANCE_CENTS:
                wrong.append("%s: %+.1f cents off %.2f Hz" % (key, off, hz))
        self.assertEqual(wrong, [], "notes out of tune")

    @staticmethod
    def what_went_on(instrument, screen, samples, rate):
        """What tells keys lost from sound lost: the level of each half second
        of the capture, the readouts after the last key, the program's own lines."""
        levels = ["%.0f" % audio.level(samples, rate, t / 2, t / 2 + 0.5) for t in range(2 * len(samples) // rate)]
        return ("capture %.2f s, dBFS each 0.5 s: %s\nreadouts after the last key: %s\nprogram wrote: %s"
                % (len(samples) / rate, " ".join(levels), instrument.read(READOUT_BAND, png=screen, lines=3),
                   program_lines(instrument.stderr()) or "nothing"))

    def check_maqamat(self, digits):
        for digit in digits:
            maqam = music.MAQAM_KEYS[digit]
            with self.subTest(maqam=maqam):
                expected = [music.frequency(tone) for tone in music.SCALES[maqam]]
                self.perform(digit, list(music.NOTE_KEYS), expected)


class FirstMaqamat(Pitch):
    def test_every_key_of_rast_ajam_sigah_bayat(self):
        self.check_maqamat("1234")


class LastMaqamat(Pitch):
    def test_every_key_of_kurd_hijaz_saba_nahawand(self):
        self.check_maqamat("5678")

    def test_raised_keys_of_rast(self):
        expected = [music.raised(music.frequency(tone)) for tone in music.SCALES["Rast"]]
        self.perform(None, list(music.NOTE_KEYS), expected, shift=True)


if __name__ == "__main__":
    unittest.main()
