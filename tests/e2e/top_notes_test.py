"""The top notes are clean: the instrument's fastest notes play the recording
up to 4.24 times faster, and a resampler that only interpolates folds the
sound above half the mixing rate back between the notes' partials. The
resampler the instrument ships in its audio settings keeps that noise down;
measured in the captured sound, 50 ms after each attack."""

import time
import unittest

import audio
import music
from harness import InstrumentTest

# Energy off the partials relative to the partials' own, at most, in dB.
# Measured here with OpenAL Soft 1.19: the shipped bsinc12 -24.1 (F6) and
# -24.0 (F#6); linear interpolation -19.4 and -20.0; the recording resampled
# offline by sox's best resampler -20.4 and -23.3.
CLEAN_DB = -22.0

# (maqam key, note key, tone): M in Sigah plays F6, the recording at exactly
# 4 times its speed; with Shift F#6, at 4.24 times, the fastest of all.
TOP_NOTES = [("3", "m", "F6"), ("3", "shift+m", "F#6")]


class TopNotes(InstrumentTest):
    def off_partials(self, **options):
        """Plays the top notes one by one; returns each one's energy off its
        partials (dB), by tone."""
        instrument = self.start(**options)
        for maqam, key, tone in TOP_NOTES:
            instrument.key(maqam)
            time.sleep(0.1)
            instrument.key(key)
            time.sleep(1.0)
        self.assertEqual(instrument.close(), 0)
        samples, rate = instrument.sound()
        heard = audio.attacks(samples, rate)
        self.assertEqual(len(heard), len(TOP_NOTES), "attacks at %s s" % heard)
        return {tone: audio.off_harmonic_db(samples, rate, attack, music.frequency(tone))
                for (_, _, tone), attack in zip(TOP_NOTES, heard)}

    def test_shipped_resampler_keeps_the_top_notes_clean(self):
        # The user's settings choose only the wave writer; the program's own
        # (beside it in the build folder) choose the resampler.
        figures = self.off_partials(audio="wave-user")
        for tone, db in figures.items():
            self.assertLessEqual(db, CLEAN_DB, "%s: %.1f dB off its partials" % (tone, db))

    def test_the_measurement_hears_a_plain_interpolator(self):
        # A user's own settings win, here linear interpolation: the same
        # measurement must find the top notes noisy, or it proves nothing.
        figures = self.off_partials(audio="wave", wave_settings="resampler = linear\n")
        for tone, db in figures.items():
            self.assertGreater(db, CLEAN_DB, "%s: %.1f dB off its partials" % (tone, db))


if __name__ == "__main__":
    unittest.main()
