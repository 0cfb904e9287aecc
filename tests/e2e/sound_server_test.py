"""The instrument through a real sound server, as desktops play it: notes in
tune and struck at once through PulseAudio, and the sound back after the
server restarts (as after a crash or an update) with the maqam, the readouts
and the key map as they were."""

import math
import os
import socket
import time
import unittest

import audio
import midi_rig
import music
from harness import InstrumentTest, PulseServer, Xvfb, program_lines
from midi_keyboard import OUT, MidiKeyboard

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


class ServerTest(InstrumentTest):
    """The program on a PulseAudio server of its own."""

    def setUp(self):
        super().setUp()
        self.server = PulseServer(log=True)
        self.addCleanup(self.server.cleanup)

    def start(self, args=()):
        conf = os.path.join(self.server.dir, "queue.conf")
        with open(conf, "w") as f:
            f.write(LONG_QUEUE)
        return super().start(audio=self.server, env={"ALSOFT_CONF": conf}, args=list(args))

    def gaps(self):
        """What the server says of gaps, for a failure's message."""
        count = self.server.underruns()
        return "; the server found the stream empty %d times" % count if count else ""

    def assertInTune(self, samples, rate, attack, end, hz, what):
        off = audio.note_cents(samples, rate, attack, end, hz)
        self.assertIsNotNone(off, "%s: no peak near %.2f Hz" % (what, hz))
        self.assertLess(abs(off), TOLERANCE_CENTS, "%s: %+.1f cents off %.2f Hz" % (what, off, hz))

    def check_sound_comes_back(self, args=(), gaps_allowed=False, exact_readout=False):
        """A key struck one second after the server is back is heard, in tune
        and in the maqam chosen before the restart. `gaps_allowed`: a gap in
        the note (a render queue run dry on a busy machine) may count as
        another attack after the first. `exact_readout`: the readout shows the
        exact frequency (a SoundFont voice), not the piano's table value."""
        instrument = self.start(args)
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
        shown_hz = (music.frequency if exact_readout else music.table_frequency)(tone("Ajam", "k"))
        shown = ("Ajam", tone("Ajam", "k"), music.readout(shown_hz))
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
        if gaps_allowed:
            self.assertGreaterEqual(len(heard), 1, "after the restart, nothing heard%s" % self.gaps())
        else:
            self.assertEqual(len(heard), 1, "after the restart, attacks at %s s%s" % (heard, self.gaps()))
        end = heard[1] if len(heard) > 1 else len(samples) / rate
        self.assertInTune(samples, rate, heard[0], end, music.frequency(tone("Ajam", "k")), "K in Ajam")

        self.assertEqual(readouts, shown)
        lines = [line for line in program_lines(instrument.stderr()) if line.startswith("maqam:")]
        self.assertEqual(lines, [LOST, BACK])


class SoundServer(ServerTest):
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
        self.check_sound_comes_back()


class SoundFontServer(ServerTest):
    """A SoundFont voice through the sound server (the plain build only: under
    the sanitizers General MIDI's font loads too slowly for its timings)."""

    def test_a_soundfont_voice_comes_back_as_soon_as_the_piano(self):
        # General MIDI's nylon string guitar
        self.check_sound_comes_back(["--voice", "0:24"], gaps_allowed=True, exact_readout=True)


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


class HeldNotes(InstrumentTest):
    """Notes held while the sound server restarts: a letter key and a MIDI
    note (from a MIDI keyboard on a JACK server) sound again when the sound
    is back, and the MIDI note still ends when its key is let go."""

    def setUp(self):
        super().setUp()
        # Keys held here never repeat: only the return strikes them again.
        self.xvfb.stop()
        self.xvfb = Xvfb(repeat=(20000, 25))
        self.addCleanup(self.xvfb.stop)

    def test_held_notes_sound_again_and_end(self):
        server = PulseServer(log=True)
        self.addCleanup(server.cleanup)
        # The program reaches the server through a socket of its own, opened
        # after each start only once the recording runs: so its return, with
        # the notes it strikes again, is recorded whole.
        socket = os.path.join(server.dir, "program")
        server.pactl("load-module", "module-native-protocol-unix", "auth-anonymous=1", "socket=" + socket)
        jack = midi_rig.JackServer()
        self.addCleanup(jack.stop)
        conf = os.path.join(server.dir, "queue.conf")
        with open(conf, "w") as f:
            f.write(LONG_QUEUE)
        instrument = self.start(audio="configured", env={
            "ALSOFT_CONF": conf, "ALSOFT_DRIVERS": "pulse", "PULSE_SERVER": "unix:" + socket,
            "PULSE_COOKIE": server.env["PULSE_COOKIE"], "JACK_DEFAULT_SERVER": jack.env["JACK_DEFAULT_SERVER"],
            "JACK_NO_AUDIO_RESERVATION": "1"})
        jack.wait_for_port("Maqam:in")
        keyboard = MidiKeyboard(jack)
        self.addCleanup(keyboard.close)
        jack.connect(OUT, "Maqam:in")
        time.sleep(0.5)

        letter, midi = music.frequency(tone("Rast", "h")), music.frequency("C4")
        instrument.keydown("h")
        keyboard.note_on(60, 100)
        time.sleep(0.5)
        server.stop()
        time.sleep(1.0)
        server.start()
        after = instrument.dir + "/after.wav"
        recorder = server.record(after)
        self.addCleanup(PulseServer.end_recording, recorder)
        self.assertNotIn(BACK, instrument.stderr())
        server.pactl("load-module", "module-native-protocol-unix", "auth-anonymous=1", "socket=" + socket)
        deadline = time.time() + 5
        while BACK not in instrument.stderr() and time.time() < deadline:
            time.sleep(0.02)
        back = time.time()
        self.assertIn(BACK, instrument.stderr())
        time.sleep(0.8)
        off = time.time()
        keyboard.note_off(60)
        time.sleep(0.8)
        instrument.keyup("h")
        time.sleep(1.0)
        PulseServer.end_recording(recorder)
        self.assertEqual(instrument.close(), 0)

        # Struck again as the line is written; the note-off falls as long after.
        samples, rate = audio.read_wav(after)
        heard = audio.attacks(samples, rate)
        self.assertEqual(len(heard), 1, "one attack, both notes struck again: %s (the server found the "
                         "stream empty %d times)" % (heard, server.underruns()))
        off_at = heard[0] + (off - back)
        held = (heard[0] + 0.1, off_at - 0.1)
        for what, hz in (("H", letter), ("MIDI C4", midi)):
            measured = audio.fundamental(samples, rate, held[0], held[1], hz)
            self.assertIsNotNone(measured, what + " sounds again")
            self.assertLess(abs(audio.cents(measured, hz)), TOLERANCE_CENTS, what)
        # Damped in 60 ms: gone, where the letter key rings on.
        before = audio.band_peak(samples, rate, held[0], held[1], midi)
        released = audio.band_peak(samples, rate, off_at + 0.25, off_at + 0.75, midi)
        drop = 20 * math.log10(before / max(released, 1e-12))
        print("\nthe MIDI note after its note-off: %.1f dB below" % drop)
        self.assertGreater(drop, 30, "the MIDI note after its note-off: %.1f dB below" % drop)
        self.assertIsNotNone(audio.fundamental(samples, rate, off_at + 0.25, off_at + 0.75, letter), "H rings on")


class HangingSoundServer(InstrumentTest):
    """A sound server that takes the program's connection and never answers
    (stopped, or hung): each look for the lost device then waits until it is
    given up on. The program plays on meanwhile, and still finds the device
    once a server answers again."""

    def test_the_loop_plays_on_while_a_look_for_the_device_hangs(self):
        server = PulseServer()
        self.addCleanup(server.cleanup)
        path = os.path.join(server.dir, "program")
        server.pactl("load-module", "module-native-protocol-unix", "auth-anonymous=1", "socket=" + path)
        instrument = self.start(audio="configured", env={
            "ALSOFT_DRIVERS": "pulse", "PULSE_SERVER": "unix:" + path, "PULSE_COOKIE": server.env["PULSE_COOKIE"]})
        instrument.key("h")
        server.stop()
        deadline = time.time() + 5
        while LOST not in instrument.stderr() and time.time() < deadline:
            time.sleep(0.02)
        self.assertIn(LOST, instrument.stderr())
        os.remove(path)
        hung = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(hung.close)
        hung.bind(path)
        hung.listen(64)  # connections wait there, never taken
        time.sleep(1.5)  # looks for the device begin, and hang

        instrument.key("2")
        instrument.key("k")
        shown = ("Ajam", tone("Ajam", "k"), music.readout(music.table_frequency(tone("Ajam", "k"))))
        self.assertEqual(instrument.wait_for_readouts(shown), shown, "the keys played while the look hangs")

        hung.close()
        os.remove(path)
        server.start()
        server.pactl("load-module", "module-native-protocol-unix", "auth-anonymous=1", "socket=" + path)
        deadline = time.time() + 10
        while BACK not in instrument.stderr() and time.time() < deadline:
            time.sleep(0.05)
        self.assertEqual(instrument.close(), 0)
        lines = [line for line in program_lines(instrument.stderr()) if line.startswith("maqam:")]
        self.assertEqual(lines, [LOST, BACK])


if __name__ == "__main__":
    unittest.main()
