"""What the window shows: the readouts read back from the screen with OCR
while real keys are pressed, keys that must do nothing, a resized window,
and a run without the sample."""

import os
import time
import unittest

import numpy

import audio
import music
from harness import InstrumentTest
from midi_rig import JackServer

# Steps of one run from the start: keys pressed (with a Shift key held, if
# named) and the readouts then shown: maqam, tone, frequency.
READOUT_STEPS = [
    ("h", None, ("Rast", "A4", "440")),
    ("h", "Shift_L", ("Rast", "Out of scale", "466.164")),
    ("h", None, ("Rast", "A4", "440")),
    ("h", "Shift_R", ("Rast", "Out of scale", "466.164")),
    ("ctrl+j", None, ("Rast", "A%4", "479.82")),  # Control changes nothing
    ("3 h", None, ("Sigah", "C5", "523.25")),
    ("q", None, ("Sigah", "A%2", "119.95")),
    ("2", None, ("Ajam", "A%2", "119.95")),  # the maqam changes, the readouts stay
    ("8", None, ("Nahawand", "A%2", "119.95")),
    ("h", "Shift_L", ("Nahawand", "Out of scale", "439.995")),
    ("3", "Shift_L", ("Sigah", "Out of scale", "439.995")),
    ("1", "Shift_R", ("Rast", "Out of scale", "439.995")),
]

# Keys that are neither note keys nor the digits 1 to 8.
IGNORED_KEYS = ["9", "0", "KP_1", "KP_2", "KP_8", "KP_0", "Escape", "F1", "F2", "F5", "F10", "F12",
                "Left", "Right", "Up", "Down", "Shift_L", "Shift_R", "Tab", "space", "Return"]



def watched(picture):
    """The parts of the picture that tell whether anything changed: the
    readouts and the credit line (rows of the 800x600 drawing space)."""
    return numpy.concatenate([picture[0:300], picture[560:600]])


def similarity(a, b):
    """Correlation of two pictures: 1 when they match."""
    return float(numpy.corrcoef(a.ravel(), b.ravel())[0, 1])


def mean_difference(a, b):
    """Mean absolute difference of two pictures in grey levels (0 to 255)."""
    return float(numpy.abs(a - b).mean())


class Screen(InstrumentTest):

    def assertShows(self, instrument, expected):
        self.assertEqual(instrument.wait_for_readouts(expected), tuple(expected))

    def test_first_frame_shows_rast_tone_frequency_and_credit(self):
        instrument = self.start()
        # Top to bottom; the maqam label's first string, "Maqam", never shows.
        self.assertEqual(instrument.readouts(), ("Rast", "Tone", "Frequency"))
        credit = instrument.credit()
        self.assertGreaterEqual(len(credit), 5, "credit line read as %r" % credit)
        self.assertEqual(instrument.close(), 0)

    def test_readouts_follow_the_keys(self):
        instrument = self.start()
        for keys, shift, expected in READOUT_STEPS:
            with self.subTest(keys=keys, shift=shift):
                if shift:
                    with instrument.holding(shift):
                        instrument.key(*keys.split())
                        self.assertShows(instrument, expected)
                else:
                    instrument.key(*keys.split())
                    self.assertShows(instrument, expected)
        self.assertEqual(instrument.close(), 0)

    def test_other_keys_do_nothing(self):
        instrument = self.start(audio="wave")
        before = watched(instrument.picture())
        instrument.key(*IGNORED_KEYS, delay_ms=50)
        time.sleep(0.5)
        self.assertEqual(mean_difference(watched(instrument.picture()), before), 0.0, "the window changed")
        self.assertEqual(instrument.readouts(), ("Rast", "Tone", "Frequency"))
        instrument.key("h")  # the capture works: this one is heard
        self.assertShows(instrument, ("Rast", "A4", "440"))
        time.sleep(0.5)
        self.assertEqual(instrument.close(), 0)
        samples, rate = instrument.sound()
        heard = audio.attacks(samples, rate)
        self.assertEqual(len(heard), 1, "attacks at %s s" % heard)
        self.assertLess(audio.level(samples, rate, 0, heard[0] - 0.1), -90.0,
                        "sound before the only note key")

    def test_key_pressed_as_the_window_shows_plays(self):
        # The window shows before the MIDI ports are open (here on a JACK
        # server, which takes a moment): a key pressed meanwhile still plays.
        server = JackServer()
        self.addCleanup(server.stop)
        instrument = self.start(audio="wave", env=dict(server.env), args=["--midi", "jack"], settle=False)
        instrument.key("h", delay_ms=0)
        self.assertShows(instrument, ("Rast", "A4", "440"))
        server.wait_for_port("Maqam:in")
        time.sleep(0.5)
        self.assertEqual(instrument.close(), 0)
        samples, rate = instrument.sound()
        self.assertEqual(len(audio.attacks(samples, rate)), 1)

    def test_resizing_stretches_the_picture(self):
        instrument = self.start()
        instrument.key("h")
        self.assertShows(instrument, ("Rast", "A4", "440"))
        before = instrument.picture()
        instrument.resize(1200, 900)
        self.assertEqual(instrument.size(), (1200, 900))
        # Scaled back to 800x600, the stretched picture is the one before, up
        # to the smoothing of the scaling; drawn unstretched in the corner,
        # its text would be two thirds the size and hardly overlap.
        deadline = time.time() + 10
        while similarity(instrument.picture(), before) < 0.9 and time.time() < deadline:
            time.sleep(0.2)
        self.assertGreater(similarity(instrument.picture(), before), 0.9)
        self.assertEqual(instrument.readouts(), ("Rast", "A4", "440"))
        instrument.key("j")
        self.assertShows(instrument, ("Rast", "A%4", "479.82"))
        self.assertEqual(instrument.close(), 0)

    def test_without_sample_readouts_change_and_nothing_is_heard(self):
        instrument = self.start(audio="wave", sample=None)
        for key, tone in zip(music.NOTE_KEYS, music.SCALES["Rast"]):
            with self.subTest(key=key):
                instrument.key(key)
                self.assertShows(instrument, ("Rast", tone, music.readout(music.table_frequency(tone))))
        instrument.key("5")
        self.assertShows(instrument, ("Kurd", "D6", "1174.66"))
        self.assertEqual(instrument.close(), 0)
        # Without a sample the program starts no audio output at all, so the
        # wave writer writes nothing; if it ever does, it must be silence.
        if os.path.exists(instrument.wav_path) and os.path.getsize(instrument.wav_path) > 0:
            samples, rate = instrument.sound()
            self.assertEqual(audio.attacks(samples, rate), [])
            self.assertLess(audio.level(samples, rate, 0, len(samples) / rate), -90.0)
        self.assertIn("piano.wav", instrument.stderr())


if __name__ == "__main__":
    unittest.main()
