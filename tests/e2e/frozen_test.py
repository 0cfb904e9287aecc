"""Shift as it was when each key went down, even when the program handles
the press late: keys typed while the program is frozen (as behind a slow
frame) play, once it runs again, the voice their own Shift state chose,
heard in the sound and shown by the readouts."""

import contextlib
import os
import signal
import time
import unittest

import audio
import music
from harness import InstrumentTest, Keyboard

H, J, SHIFT = "AC06", "AC07", "LFSH"  # positions of H, J and the left Shift


class Frozen(InstrumentTest):
    @contextlib.contextmanager
    def frozen(self, instrument):
        """Stops the program for the length of a with block; what is typed
        meanwhile waits for it."""
        os.kill(instrument.process.pid, signal.SIGSTOP)
        try:
            yield
            time.sleep(0.2)
        finally:
            os.kill(instrument.process.pid, signal.SIGCONT)

    def test_each_press_plays_with_the_shift_it_came_with(self):
        instrument = self.start(audio="wave")
        keyboard = Keyboard(self.xvfb)
        self.addCleanup(keyboard.close)
        time.sleep(0.3)
        # (what is typed, frozen, in order; the readouts then; the pitch heard)
        cases = [
            # A quick Shift+H chord: Shift is up again before the program looks.
            ([(SHIFT, True), (H, True), (H, False), (SHIFT, False)],
             ("Rast", "Out of scale", "466.164"), music.raised(music.frequency("A4"))),
            # J, then Shift, still held as the program runs again: J was
            # pressed without it. (J is let go at once, before it repeats.)
            ([(J, True), (SHIFT, True), (J, False)],
             ("Rast", "A%4", "479.82"), music.frequency("A%4")),
        ]
        seen = []
        for typed, shown, hz in cases:
            with self.frozen(instrument):
                for position, down in typed:
                    (keyboard.down if down else keyboard.up)(position)
            seen.append(instrument.wait_for_readouts(shown))
            keyboard.up(*[position for position, down in typed if down])  # all keys up
            time.sleep(audio.settle_time(hz))
        self.assertEqual(instrument.close(), 0)
        self.assertEqual(seen, [shown for _, shown, _ in cases])

        samples, rate = instrument.sound()
        heard = audio.attacks(samples, rate)
        self.assertEqual(len(heard), len(cases), "attacks at %s s" % heard)
        ends = heard[1:] + [len(samples) / rate]
        for (_, shown, hz), attack, end in zip(cases, heard, ends):
            off = audio.note_cents(samples, rate, attack, end, hz)
            self.assertIsNotNone(off, "%s: no peak near %.2f Hz" % (shown, hz))
            self.assertLess(abs(off), 5.0, "%s: %+.1f cents off %.2f Hz" % (shown, off, hz))


if __name__ == "__main__":
    unittest.main()
