"""--audio jack: the program's sound as a JACK client of its own, on a JACK
server on its dummy backend at 128 frames a period. The program's output
ports are recorded by a client of the test's (jack_record) and measured: the
piano's keys in tune and its top notes band-limited, a SoundFont voice in
tune, the sound back after the server restarts; no server, no start."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

import audio
import music
import soundfonts
from harness import PROGRAM, InstrumentTest, program_lines
from midi_rig import RATE, JackRecorder, JackServer, longest_clean

CENTS = 3.0
PERIOD = 128
ARGS = ["--audio", "jack", "--midi", "none"]
OUT = ("Maqam:out_1", "Maqam:out_2")
LOST = "maqam: the JACK server went away; playing without sound until it is back"
BACK = "maqam: the sound is back on the JACK server (client Maqam)"
# Rast's first seven keys, and W and N with Shift: a semitone higher.
KEYS = "qwertyu"
RAISED = "wn"
# Energy off the partials of the top notes, at most, in dB (as top_notes_test).
CLEAN_DB = -22.0


def wait_until(condition, what, timeout=20):
    deadline = time.time() + timeout
    while not condition():
        if time.time() > deadline:
            raise AssertionError("timed out waiting for " + (what() if callable(what) else what))
        time.sleep(0.05)


def rast(key, raised=False):
    hz = music.frequency(music.SCALES["Rast"][music.NOTE_KEYS.index(key)])
    return music.raised(hz) if raised else hz


class JackAudio(InstrumentTest):
    def setUp(self):
        super().setUp()
        # Real-time, as a musician runs it: on a busy machine a server that is
        # not misses its periods, and the program with it.
        self.jack = JackServer(period=PERIOD, realtime=True)
        self.addCleanup(self.jack.stop)

    def start_on_jack(self, args=()):
        """The program on the test's server, its out_1 recorded."""
        env = {key: self.jack.env[key] for key in ("JACK_DEFAULT_SERVER", "JACK_NO_AUDIO_RESERVATION")}
        instrument = self.start(env=env, args=ARGS + list(args))
        return instrument, self.record()

    def record(self):
        recorder = JackRecorder(self.jack, OUT[0])
        self.addCleanup(recorder.cleanup)
        return recorder

    def lines(self, instrument):
        return [line for line in program_lines(instrument.stderr()) if line.startswith("maqam:")]

    @staticmethod
    def play(instrument, keys, expected):
        """Strikes the keys one after another, each left to settle; returns
        when each was sent (monotonic seconds)."""
        sent = []
        for key, hz in zip(keys, expected):
            sent.append(time.monotonic())
            instrument.key(key, delay_ms=0)
            time.sleep(audio.settle_time(hz))
        return sent

    def assert_in_tune(self, recorder, sent, expected, what):
        """Each note measured where its key was struck, found in the recording
        by JACK's clock: a cycle the busy machine lost (a click) is never
        taken for a note."""
        samples, rate = audio.read_wav(recorder.wav_path)
        starts = [recorder.seconds_at(at) for at in sent]
        ends = starts[1:] + [len(samples) / rate]
        for hz, start, end in zip(expected, starts, ends):
            off = audio.note_cents(samples, rate, start, end, hz)
            self.assertIsNotNone(off, "%s: no peak near %.2f Hz after %.2f s" % (what, hz, start))
            self.assertLess(abs(off), CENTS, "%s: %.2f Hz %+.2f cents (keys at %s s; cycles lost at %s s)"
                            % (what, hz, off, ["%.2f" % t for t in starts], recorder.lost_cycles()))

    def test_piano_in_tune_through_its_ports(self):
        instrument, recorder = self.start_on_jack()
        # The ports go to the server's physical playback ports, and the start
        # line says where and how the sound is buffered.
        for port, playback in zip(OUT, ("system:playback_1", "system:playback_2")):
            self.assertIn(playback, self.jack.connections(port))
        self.assertEqual(self.lines(instrument),
                         ['maqam: sound on JACK, client "Maqam": 128 frames a period at %d Hz (%.1f ms), to '
                          "system:playback_1, system:playback_2" % (RATE, 1000 * PERIOD / RATE)])
        expected = [rast(key) for key in KEYS]
        sent = self.play(instrument, KEYS, expected)
        raised = [rast(key, True) for key in RAISED]
        with instrument.holding("Shift_L"):
            sent += self.play(instrument, RAISED, raised)
        recorder.stop()
        self.assertEqual(instrument.close(), 0)
        self.assert_in_tune(recorder, sent, expected + raised, "the piano")

    def test_top_notes_band_limited(self):
        instrument, recorder = self.start_on_jack()
        top = [("m", "F6"), ("shift+m", "F#6")]
        instrument.key("3")  # Sigah: M plays F6, the sample at 4 times its speed
        time.sleep(0.1)
        sent = []
        for key, _ in top:
            sent.append(time.monotonic())
            instrument.key(key)
            time.sleep(1.0)
        recorder.stop()
        self.assertEqual(instrument.close(), 0)
        samples, rate = audio.read_wav(recorder.wav_path)
        for (_, tone), at in zip(top, sent):
            # Measured 50 ms after the note's attack, as top_notes_test does:
            # the attack heard first after the key was sent.
            key = recorder.seconds_at(at)
            attack = min((a for a in audio.attacks(samples, rate) if key - 0.02 <= a <= key + 0.3), default=None)
            self.assertIsNotNone(attack, "%s: no attack after its key at %.2f s" % (tone, key))
            db = audio.off_harmonic_db(samples, rate, attack, music.frequency(tone))
            self.assertLessEqual(db, CLEAN_DB, "%s: %.1f dB off its partials" % (tone, db))

    def test_soundfont_voice_in_tune(self):
        # A sine exactly in tune on its own key: what is heard is the program's tuning alone.
        folder = tempfile.mkdtemp(prefix="maqam-sine-")
        self.addCleanup(shutil.rmtree, folder, True)
        font = os.path.join(folder, "sine.sf2")
        soundfonts.write_sine_sf2(font, release=0.05)
        instrument, recorder = self.start_on_jack(["--soundfont", font])
        keys = "qetu"
        expected = [rast(key) for key in keys] + [rast("w", True)]
        sent = []
        for key in keys:
            sent.append(time.monotonic())
            instrument.keydown(key)
            time.sleep(0.5)
            instrument.keyup(key)
            time.sleep(0.3)
        with instrument.holding("Shift_L"):
            sent.append(time.monotonic())
            instrument.keydown("w")
            time.sleep(0.5)
            instrument.keyup("w")
        time.sleep(0.3)
        recorder.stop()
        self.assertEqual(instrument.close(), 0)
        samples, rate = audio.read_wav(recorder.wav_path)
        # Where the server lost a cycle the recorded sine jumps, which moves
        # a pitch measured across it (seen on a busy machine: -13 and +39
        # cents): each note is measured over its longest stretch without one.
        lost = recorder.lost_cycles()
        for hz, at in zip(expected, sent):
            start = recorder.seconds_at(at)
            a, b = longest_clean(start + 0.1, start + 0.45, lost)
            self.assertGreater(b - a, 0.1, "%.2f Hz: no 0.1 s without a lost cycle; lost at %s s" % (hz, lost))
            measured = audio.fundamental(samples, rate, a, b, hz)
            self.assertIsNotNone(measured, "no peak near %.2f Hz" % hz)
            self.assertLess(abs(audio.cents(measured, hz)), CENTS, "%.2f Hz: %+.2f cents from %.2f to %.2f s"
                            "; cycles lost at %s s" % (hz, audio.cents(measured, hz), a, b, lost))

    def test_sound_back_after_the_server_restarts(self):
        instrument, recorder = self.start_on_jack()
        instrument.key("q")
        time.sleep(0.8)
        recorder.stop()  # it goes with the server
        self.jack.terminate()
        wait_until(lambda: LOST in self.lines(instrument),
                   lambda: "the line saying the sound is lost; the program wrote:\n" + instrument.stderr())
        instrument.key("w")  # played silently meanwhile
        time.sleep(0.5)
        self.jack.start_again()
        wait_until(lambda: BACK in self.lines(instrument),
                   lambda: "the line saying the sound is back; the program wrote:\n" + instrument.stderr())
        wait_until(lambda: "system:playback_1" in self.jack.connections(OUT[0]), "out_1 connected again")
        recorder = self.record()
        time.sleep(0.3)
        expected = [rast(key) for key in "ert"]
        sent = self.play(instrument, "ert", expected)
        recorder.stop()
        self.assertEqual(instrument.close(), 0)
        self.assert_in_tune(recorder, sent, expected, "after the restart")
        self.assertEqual(self.lines(instrument)[1:], [LOST, BACK])

    def test_no_server_refused_before_the_window(self):
        env = dict(os.environ, DISPLAY=self.xvfb.display, JACK_DEFAULT_SERVER="maqam-e2e-no-server")
        done = subprocess.run([PROGRAM] + ARGS, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True, timeout=30)
        self.assertEqual(done.returncode, 2)
        self.assertEqual(program_lines(done.stderr), ["maqam: --audio jack: no JACK server is running"])


if __name__ == "__main__":
    unittest.main()
