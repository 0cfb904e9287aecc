"""Unusual but valid samples (stereo, 8 and 24-bit, other rates, FLAC and Ogg
Vorbis, always named piano.wav) play at the right pitch: H in Rast is A4,
440 Hz, within 5 cents, measured in the sound OpenAL actually mixed."""

import os
import subprocess
import tempfile
import time
import unittest

import audio
from harness import SAMPLE, Instrument, Xvfb, program_lines

# sox output options and effects that turn the shipped sample into each form.
FORMS = [
    ("stereo, right channel quieter", "wav", [], ["remix", "1", "1v0.5"]),
    ("8-bit", "wav", ["-b", "8"], []),
    ("24-bit", "wav", ["-b", "24"], []),
    ("48 kHz", "wav", [], ["rate", "48000"]),
    ("22.05 kHz stereo", "wav", ["-c", "2"], ["rate", "22050"]),
    ("96 kHz 32-bit float", "wav", ["-e", "floating-point", "-b", "32"], ["rate", "96000"]),
    ("FLAC", "flac", [], []),
    ("Ogg Vorbis", "ogg", [], []),
]


class UnusualSamples(unittest.TestCase):
    def setUp(self):
        self.xvfb = Xvfb()
        self.addCleanup(self.xvfb.stop)
        self.scratch = tempfile.TemporaryDirectory()
        self.addCleanup(self.scratch.cleanup)

    def convert(self, kind, options, effects):
        path = os.path.join(self.scratch.name, "sample." + kind)
        subprocess.run(["sox", SAMPLE] + options + [path] + effects, check=True)
        return path

    def test_each_form_plays_a4_at_440(self):
        for what, kind, options, effects in FORMS:
            with self.subTest(what):
                instrument = Instrument(self.xvfb, audio="wave", sample=self.convert(kind, options, effects))
                self.addCleanup(instrument.cleanup)
                time.sleep(0.3)
                instrument.key("h")
                pressed = time.time()
                # What the window shows tells a wrong key from a wrong sound.
                expected = ("Rast", "A4", "440")
                self.assertEqual(instrument.wait_for_readouts(expected), expected, what)
                time.sleep(max(0.0, pressed + 1.0 - time.time()))
                self.assertEqual(instrument.close(), 0)
                self.assertEqual(program_lines(instrument.stderr()), [])
                samples, rate = audio.read_wav(instrument.wav_path)
                pitch = audio.first_note_pitch(samples, rate, 440)
                self.assertIsNotNone(pitch, "%s: no note near 440 Hz in the capture" % what)
                print("%s: %.2f Hz, %+.2f cents" % (what, pitch, audio.cents(pitch, 440)))
                self.assertLess(abs(audio.cents(pitch, 440)), 5, "%s sounds at %.2f Hz" % (what, pitch))


if __name__ == "__main__":
    unittest.main()
