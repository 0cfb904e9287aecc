"""The instrument through a real sound server, as desktops play it: notes in
tune and struck at once through PulseAudio, and the sound back after the
server restarts (as after a crash or an update) with the maqam, the readouts
and the key map as they were."""

import os
import time
import unittest

import audio
import music
from harness import InstrumentTest, PulseServer, program_lines

TOLERANCE_CENTS = 5.0
# The server resamples the program's 44.1 kHz to its sink's 48 kHz, and its
# filter spreads the first sound of an attack by a fraction of a millisecond.
MAX_RISE_MS = 2.0



def tone(maqam, key):
    return music.SCALES[maqam][music.NOTE_KEYS.index(key)]


LOST = "maqam: the audio output device was lost; playing without sound until it is back"
NO_DEVICE = "maqam: no audio output device could be opened; playing without sound"
BACK = "maqam: the audio output device is back; playing with sound"


# The notes are measured here, not the buffering. On a busy test machine (the
# suite runs its tests side by side) a short queue now and then runs dry,
# even 3 x 1024 frames, and a gap in a note would count as an attack. The
# benchmark measures latency and underruns through PulseAudio as shipped;
# these runs queue 3 x 4096 frames, about a quarter of a second.
LONG_QUEUE = "[general]\nperiod_size = 4096\nperiods = 3\n"


class SoundServer(InstrumentTest):
    def setUp(self):
        super().setUp()
        self.server = PulseServer(log=True)
        self.addCleanup(self.server.cleanup)

    def start(self):
        conf = os.path.join(self.server.dir, "queue.conf")
        with open(conf, "w") as f:
            f.write(LONG_QUEUE)
        return super().start(audio=self.server, env={"ALSOFT_CONF": conf})

    def gaps(self):
        """What the server says of gaps, for a failure's message."""
        count = self.server.underruns()
        return "; the server found the stream empty %d times" % count if count else ""

    def assertInTune(self, samples, rate, attack, end, hz, what):
        off = audio.note_cents(samples, rate, attack, end, hz)
        self.assertIsNotNone(off, "%s: no peak near %.2f Hz" % (what, hz))
        self.assertLess(abs(off), TOLERANCE_CENTS, "%s: %+.1f cents off %.2f Hz" % (what, off, hz))

    def test_notes_in_tune_and_struck_at_once(self):
        # Highest, middle and lowest key of Rast, each after the one before
        # has died away, so every attack starts from silence.
        keys = ["m", "h", "q"]
        expected = [music.frequency(music.SCALES["Rast"][music.NOTE_KEYS.index(k)]) for k in keys]
        instrument = self.start()
        instrument.play(keys, [1.2, 2.4, 1.2])
        self.assertEqual(instrument.close(), 0)
        samples, rate = instrument.sound()
        heard = audio.attacks(samples, rate)
        self.assertEqual(len(heard), len(keys), "attacks heard at %s s%s" % (heard, self.gaps()))
        ends = heard[1:] + [len(samples) / rate]
        for key, hz, attack, end in zip(keys, expected, heard, ends):
            self.assertInTune(samples, rate, attack, end, hz, key.upper())
        rises = audio.rise_times(samples, rate)
        self.assertEqual(len(rises), len(keys), "notes from silence: %s" % rises)
        for key, rise in zip(keys, rises):
            self.assertLessEqual(rise, MAX_RISE_MS, "%s rises in %.2f ms" % (key.upper(), rise))
        self.assertNotIn(LOST, instrument.stderr())

    def test_sound_comes_back_after_the_server_restarts(self):
        instrument = self.start()
        instrument.key("2")  # Ajam, which must survive the restart
        instrument.key("h")
        time.sleep(1.0)
        self.server.stop()  # a crash: the program's connection breaks
        time.sleep(2.0)  # several tries for a device find none
        instrument.key("j")  # unheard, but the readouts follow
        self.server.start()
        back = time.time()
        after = instrument.dir + "/after.wav"
        recorder = self.server.record(after, wait=False)
        self.addCleanup(PulseServer.end_recording, recorder)
        time.sleep(max(0.0, 1.0 - (time.time() - back)))
        instrument.key("k")  # one second after the server is back
        time.sleep(1.5)
        shown = ("Ajam", tone("Ajam", "k"), music.readout(music.table_frequency(tone("Ajam", "k"))))
        readouts = instrument.wait_for_readouts(shown)
        PulseServer.end_recording(recorder)
        self.assertEqual(instrument.close(), 0)

        # Before the restart only H was played (the server was gone before J).
        # A gap in it, on a very busy machine, would count as a second attack.
        before, rate = instrument.sound()
        heard = audio.attacks(before, rate) + [len(before) / rate]
        self.assertGreater(len(heard), 1, "before the restart, nothing heard")
        self.assertInTune(before, rate, heard[0], heard[1], music.frequency(tone("Ajam", "h")), "H in Ajam")

        samples, rate = audio.read_wav(after)
        heard = audio.attacks(samples, rate)
        self.assertEqual(len(heard), 1, "after the restart, attacks at %s s%s" % (heard, self.gaps()))
        self.assertInTune(samples, rate, heard[0], len(samples) / rate, music.frequency(tone("Ajam", "k")), "K in Ajam")

        self.assertEqual(readouts, shown)
        lines = [line for line in program_lines(instrument.stderr()) if line.startswith("maqam:")]
        self.assertEqual(lines, [LOST, BACK])


class LateSoundServer(InstrumentTest):
    """The program started before its sound server, as on a desktop that
    starts both at login."""

    def test_sound_comes_once_the_server_starts(self):
        server = PulseServer(log=True)
        self.addCleanup(server.cleanup)
        server.stop(crash=False)
        conf = os.path.join(server.dir, "queue.conf")
        with open(conf, "w") as f:
            f.write(LONG_QUEUE)
        env = {key: server.env[key] for key in ("PULSE_SERVER", "PULSE_COOKIE", "ALSOFT_DRIVERS")}
        instrument = self.start(audio="configured", env=dict(env, ALSOFT_CONF=conf))
        instrument.key("5")  # Kurd, which the sound must come back in
        instrument.key("h")  # no server: unheard, but the readouts follow
        time.sleep(2.0)
        server.start()
        back = time.time()
        after = instrument.dir + "/after.wav"
        recorder = server.record(after, wait=False)
        self.addCleanup(PulseServer.end_recording, recorder)
        time.sleep(max(0.0, 1.0 - (time.time() - back)))
        instrument.key("k")  # one second after the server started
        time.sleep(1.5)
        shown = ("Kurd", tone("Kurd", "k"), music.readout(music.table_frequency(tone("Kurd", "k"))))
        readouts = instrument.wait_for_readouts(shown)
        PulseServer.end_recording(recorder)
        self.assertEqual(instrument.close(), 0)

        samples, rate = audio.read_wav(after)
        heard = audio.attacks(samples, rate)
        self.assertEqual(len(heard), 1, "attacks at %s s; the program wrote:\n%s" % (heard, instrument.stderr()))
        off = audio.note_cents(samples, rate, heard[0], len(samples) / rate,
                               music.frequency(tone("Kurd", "k")))
        self.assertIsNotNone(off, "K in Kurd")
        self.assertLess(abs(off), TOLERANCE_CENTS, "K in Kurd: %+.1f cents" % off)
        self.assertEqual(readouts, shown)
        lines = [line for line in program_lines(instrument.stderr()) if line.startswith("maqam:")]
        self.assertEqual(lines, [NO_DEVICE, BACK])


if __name__ == "__main__":
    unittest.main()
