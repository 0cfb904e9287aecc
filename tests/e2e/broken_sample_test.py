"""The instrument without a usable sample or without an audio device: one
clear line on standard error, then it plays silently, its readouts follow the
keys, and it closes with status 0."""

import os
import unittest

from harness import InstrumentTest, program_lines

BROKEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "broken")
NO_DEVICE = "maqam: no audio output device could be opened; playing without sound"


def sample_line(reason):
    return "maqam: cannot use piano.wav: %s; playing without sound" % reason


def corpus():
    with open(os.path.join(BROKEN, "reasons.txt")) as f:
        return [line.rstrip("\n").split("\t") for line in f if line.strip() and not line.startswith("#")]


class Silent(InstrumentTest):

    def check_plays_silently(self, instrument, expected_lines):
        """H in Rast shows "A4" and "440"; 3 then Q shows Sigah's lowest tone; close gives 0."""
        instrument.key("h")
        expected = ("Rast", "A4", "440")
        self.assertEqual(instrument.wait_for_readouts(expected), expected)
        instrument.key("3", "q")
        expected = ("Sigah", "A%2", "119.95")
        self.assertEqual(instrument.wait_for_readouts(expected), expected)
        self.assertEqual(instrument.close(), 0)
        self.assertEqual(program_lines(instrument.stderr()), expected_lines)

    def test_no_audio_device(self):
        self.check_plays_silently(self.start(audio="none"), [NO_DEVICE])

    def test_no_audio_device_and_no_sample(self):
        self.check_plays_silently(self.start(audio="none", sample=None),
                                  [sample_line("not found"), NO_DEVICE])

    def test_each_broken_sample_is_named_with_its_reason(self):
        for name, reason in corpus():
            with self.subTest(sample=name):
                instrument = self.start(sample=os.path.join(BROKEN, name))
                self.check_plays_silently(instrument, [sample_line(reason)])

    def test_problems_of_the_file_itself(self):
        cases = [
            ("directory", os.mkdir, "not a regular file"),
            ("pipe", os.mkfifo, "not a regular file"),
            ("symlink loop", lambda path: os.symlink("piano.wav", path),
             "cannot be read (Too many levels of symbolic links)"),
        ]
        for what, make, reason in cases:
            with self.subTest(what):
                self.check_plays_silently(self.start(sample=make), [sample_line(reason)])

    def test_no_sample(self):
        self.check_plays_silently(self.start(sample=None), [sample_line("not found")])


if __name__ == "__main__":
    unittest.main()
