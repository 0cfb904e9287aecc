"""Starts the real program in an X server and closes it as a window manager would."""

import unittest

from harness import InstrumentTest


class Smoke(InstrumentTest):
    def run_and_close(self, **options):
        instrument = self.start(**options)
        instrument.key("h", "3", "q")
        self.assertIsNone(instrument.process.poll(), "program exited while playing")
        self.assertEqual(instrument.close(), 0)
        return instrument

    def test_starts_plays_and_closes_with_status_0(self):
        self.run_and_close()

    def test_runs_without_sample(self):
        self.run_and_close(sample=None)


if __name__ == "__main__":
    unittest.main()
