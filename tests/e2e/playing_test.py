"""How the voices behave under a player's hands, heard in the captured sound:
a key struck again restarts its voice, a key and its raised key sound
together, a maqam change retunes a ringing note without striking it again,
and a held key repeats at the X server's repeat rate, following Shift."""

import math
import time
import unittest

import audio
import music
from harness import Instrument, Xvfb

A4, RAISED_A4, G4 = 440.0, music.raised(440.0), 392.0
G2, RAISED_G2 = music.frequency("G2"), music.raised(music.frequency("G2"))

# The X server's auto-repeat during these tests, in ms: the first repeat
# after 400, then one every 250, slow enough for every repeat to be heard as
# an attack of its own (the default, 40 ms, restarts a note before it is heard).
KEY_REPEAT = (400, 250)


def struck_voice(samples, rate, attack):
    """Which voice of H an attack (re)started: the louder one just after it.
    The other may still be ringing, but from an attack a repeat or more ago."""
    in_scale, raised = (audio.band_peak(samples, rate, attack + 0.01, attack + 0.2, hz)
                        for hz in (A4, RAISED_A4))
    return "raised" if raised > in_scale else "in scale"


class Playing(unittest.TestCase):
    def setUp(self):
        self.xvfb = Xvfb(repeat=KEY_REPEAT)
        self.addCleanup(self.xvfb.stop)

    def run_instrument(self, perform):
        """Starts the program capturing its sound, lets perform(instrument)
        play, closes it and returns (samples, rate, attack times)."""
        instrument = Instrument(self.xvfb, audio="wave")
        self.addCleanup(instrument.cleanup)
        time.sleep(0.2)
        perform(instrument)
        time.sleep(0.3)
        self.assertEqual(instrument.close(), 0)
        samples, rate = instrument.sound()
        return samples, rate, audio.attacks(samples, rate)

    def assertNear(self, measured, hz, what, tolerance=5.0):
        self.assertIsNotNone(measured, "%s: no peak near %.2f Hz" % (what, hz))
        self.assertLess(abs(audio.cents(measured, hz)), tolerance,
                        "%s: %.2f Hz measured, %.2f Hz expected" % (what, measured, hz))

    def test_same_key_twice_restarts_its_voice(self):
        samples, rate, heard = self.run_instrument(lambda i: i.play(["q", "q"], 0.8))
        self.assertEqual(len(heard), 2, "attacks at %s s" % heard)
        # Restarted from the beginning, the second note is the first again,
        # not the first with another copy of the recording on top of it.
        self.assertGreater(audio.similarity(samples, rate, heard[0], heard[1], 0.3), 0.95)
        for attack in heard:
            self.assertNear(audio.fundamental(samples, rate, attack + 0.15, attack + 0.75, G2), G2, "Q")

    def test_key_then_raised_key_sound_together(self):
        def perform(instrument):
            instrument.key("q")
            time.sleep(0.6)
            with instrument.holding("Shift_L"):
                instrument.key("q")
                time.sleep(0.3)
            time.sleep(1.2)
        samples, rate, heard = self.run_instrument(perform)
        self.assertEqual(len(heard), 2, "attacks at %s s" % heard)
        start, end = heard[1] + 0.2, heard[1] + 1.2
        both = []
        for hz, what in [(G2, "Q"), (RAISED_G2, "Shift+Q")]:
            measured = audio.fundamental(samples, rate, start, end, hz, search_cents=40)
            self.assertNear(measured, hz, what + " after Shift+Q")
            both.append(audio.band_peak(samples, rate, start, end, hz))
        self.assertLess(abs(20 * math.log10(both[0] / both[1])), 12.0, "one voice much fainter")

    def test_maqam_change_retunes_a_ringing_note(self):
        def perform(instrument):
            instrument.key("h")  # A4 in Rast
            time.sleep(0.5)
            instrument.key("2")  # Ajam: the same key is G4
            time.sleep(1.5)
        samples, rate, heard = self.run_instrument(perform)
        self.assertEqual(len(heard), 1, "attacks at %s s" % heard)
        attack = heard[0]
        self.assertNear(audio.fundamental(samples, rate, attack + 0.05, attack + 0.35, A4), A4, "H in Rast")
        later = attack + 0.9, attack + 1.6
        self.assertNear(audio.fundamental(samples, rate, *later, G4), G4, "H after 2")
        self.assertLess(audio.band_peak(samples, rate, *later, A4),
                        0.1 * audio.band_peak(samples, rate, *later, G4), "440 Hz still sounding after the change")
        # Still the same note dying away, not a fresh one.
        self.assertLess(audio.level(samples, rate, *later), audio.level(samples, rate, attack, attack + 0.3))

    def test_held_key_repeats_at_the_server_rate(self):
        held = {}

        def perform(instrument):
            instrument.keydown("h")
            start = time.monotonic()
            time.sleep(2.0)
            instrument.keyup("h")
            held["for"] = time.monotonic() - start
        samples, rate, heard = self.run_instrument(perform)
        delay, per_second = self.xvfb.key_repeat()
        repeats = 1 + int((held["for"] - delay) * per_second)
        self.assertLessEqual(abs(len(heard) - (1 + repeats)), 2, "attacks at %s s" % heard)
        # Spacing as the server repeats; generous, the machine may be busy.
        gaps = sorted(b - a for a, b in zip(heard[1:], heard[2:]))
        self.assertAlmostEqual(gaps[len(gaps) // 2], 1.0 / per_second, delta=0.3 / per_second)
        self.assertAlmostEqual(heard[1] - heard[0], delay, delta=0.15)
        ends = heard[1:] + [heard[-1] + 0.25]
        for attack, end in zip(heard, ends):
            self.assertNear(audio.fundamental(samples, rate, attack + 0.03, end - 0.03, A4), A4, "repeat")

    def test_releasing_shift_while_a_key_repeats_brings_back_the_scale(self):
        seen = {}

        def perform(instrument):
            instrument.keydown("Shift_L")
            instrument.keydown("h")
            seen["shift"] = instrument.wait_for_readouts(("Rast", "Out of scale", "466.164"))
            time.sleep(1.2)
            instrument.keyup("Shift_L")
            seen["after"] = instrument.wait_for_readouts(("Rast", "A4", "440"))
            time.sleep(1.0)
            instrument.keyup("h")
        samples, rate, heard = self.run_instrument(perform)
        self.assertEqual(seen["shift"], ("Rast", "Out of scale", "466.164"))
        self.assertEqual(seen["after"], ("Rast", "A4", "440"))
        played = [struck_voice(samples, rate, attack) for attack in heard]
        # Raised repeats while Shift is down, then in-scale ones, nothing else.
        switch = played.index("in scale") if "in scale" in played else len(played)
        self.assertGreaterEqual(switch, 3, played)
        self.assertGreaterEqual(len(played) - switch, 3, played)
        self.assertEqual(played, ["raised"] * switch + ["in scale"] * (len(played) - switch))


if __name__ == "__main__":
    unittest.main()
