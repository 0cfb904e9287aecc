"""The instrument on PipeWire, the sound server of Debian 13's desktop, as a
server of the test's own (pipewire_rig): the sound through pipewire-pulse in
tune and back after the server restarts; through PipeWire's JACK library
(pw-jack), the MIDI ports into FluidSynth on the same server, and the sound
of --audio jack recorded from its own ports, in tune.

They run on Debian 12 (PipeWire 0.3.65, WirePlumber 0.4) and Debian 13
(PipeWire 1.4, WirePlumber 0.5) alike. MAQAM_PIPEWIRE_TESTS=off leaves them
out, reported as skipped."""

import os
import re
import subprocess
import time
import unittest

import audio
import jack_audio_test
import midi_rig
import music
from harness import MIDI_LINE, PROGRAM, InstrumentTest, PulseServer, program_lines
from pipewire_rig import PipeWireServer
from sound_server_test import BACK, LONG_QUEUE, LOST, TOLERANCE_CENTS, tone

OFF = os.environ.get("MAQAM_PIPEWIRE_TESTS") == "off"
REASON = "MAQAM_PIPEWIRE_TESTS=off: no PipeWire server in this run"
# FluidSynth's own piano is a few cents off equal temperament on some keys:
# the program's notes through it are judged against its plain note.
MIDI_TOLERANCE_CENTS = 3.0


class PipeWireTest(InstrumentTest):
    """Each test with a PipeWire server of its own; the program plays through it."""

    def setUp(self):
        super().setUp()
        self.server = PipeWireServer()
        self.addCleanup(self.server.cleanup)

    def start(self, **options):
        conf = os.path.join(self.server.dir, "queue.conf")
        with open(conf, "w") as f:
            f.write(LONG_QUEUE)
        instrument = super().start(audio=self.server, env={"ALSOFT_CONF": conf}, **options)
        self.assertTrue(self.server.wait_for_link("maqam"), "PipeWire never linked the program's stream")
        return instrument

    def assertInTune(self, samples, rate, attack, end, hz, what, tolerance=TOLERANCE_CENTS):
        off = audio.note_cents(samples, rate, attack, end, hz)
        self.assertIsNotNone(off, "%s: no peak near %.2f Hz" % (what, hz))
        self.assertLess(abs(off), tolerance, "%s: %+.1f cents off %.2f Hz" % (what, off, hz))


@unittest.skipIf(OFF, REASON)
class PipeWire(PipeWireTest):
    def test_notes_in_tune(self):
        # Highest, a quarter tone and lowest key of Rast, each from silence.
        keys = ["m", "j", "q"]
        instrument = self.start()
        # The device rests until the first key. On a busy machine PipeWire
        # was seen to take over a second to run the woken stream (the first
        # note then unheard, where PulseAudio plays it): a first key wakes
        # it, and the notes measured come once it runs.
        instrument.key("f")
        self.assertTrue(self.server.wait_for_running("maqam"), "the woken stream never ran")
        time.sleep(2.0)
        measured = os.path.join(instrument.dir, "measured.wav")
        recorder = self.server.record(measured)
        self.addCleanup(PulseServer.end_recording, recorder)
        time.sleep(0.5)  # the waking note's tail, where the recording starts, is no attack
        instrument.play(keys, [1.2, 2.4, 1.2])
        latency = self.server.stream_latency("maqam")
        PulseServer.end_recording(recorder)
        self.assertEqual(instrument.close(), 0)
        samples, rate = audio.read_wav(measured)
        heard = [attack for attack in audio.attacks(samples, rate) if attack > 0.4]
        self.assertEqual(len(heard), len(keys), "attacks heard at %s s" % heard)
        for key, attack, end in zip(keys, heard, heard[1:] + [len(samples) / rate]):
            self.assertInTune(samples, rate, attack, end, music.frequency(tone("Rast", key)), key.upper())
        self.assertRegex(latency or "", r"^\d+/\d+$", "PipeWire names the stream's latency")
        print("\nPipeWire gave the stream a latency of %s" % latency)

    def test_sound_comes_back_after_the_server_restarts(self):
        instrument = self.start()
        instrument.key("2")  # Ajam, which must survive the restart
        instrument.key("h")  # wakes the device (see test_notes_in_tune)
        self.assertTrue(self.server.wait_for_running("maqam"), "the woken stream never ran")
        time.sleep(1.0)
        instrument.key("h")
        time.sleep(1.0)
        self.server.stop()
        time.sleep(2.0)  # several tries for a device find none
        self.server.start()
        back = time.time()
        after = os.path.join(instrument.dir, "after.wav")
        recorder = self.server.record(after, wait=False)
        self.addCleanup(PulseServer.end_recording, recorder)
        time.sleep(max(0.0, 1.0 - (time.time() - back)))
        instrument.key("k")  # one second after the server is back
        time.sleep(1.5)
        PulseServer.end_recording(recorder)
        self.assertEqual(instrument.close(), 0)

        before, rate = instrument.sound()
        heard = audio.attacks(before, rate) + [len(before) / rate]
        self.assertGreater(len(heard), 1, "before the restart, nothing heard")
        self.assertInTune(before, rate, heard[-2], heard[-1], music.frequency(tone("Ajam", "h")), "H in Ajam")
        samples, rate = audio.read_wav(after)
        heard = audio.attacks(samples, rate)
        self.assertEqual(len(heard), 1, "after the restart, attacks at %s s" % heard)
        self.assertInTune(samples, rate, heard[0], len(samples) / rate, music.frequency(tone("Ajam", "k")),
                          "K in Ajam")
        lines = [line for line in program_lines(instrument.stderr()) if line.startswith("maqam:")]
        self.assertEqual(lines, [LOST, BACK])


class JackOnPipeWire:
    """JACK clients on the PipeWire server, through its JACK library."""

    def __init__(self, server):
        self.env = server.env

    def run(self, *command):
        return subprocess.run(["pw-jack"] + list(command), env=self.env, timeout=30, check=True,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout

    def ports(self):
        return [line.strip() for line in self.run("jack_lsp").splitlines() if line.strip()]

    def wait_for_port(self, name, timeout=30):
        deadline = time.time() + timeout
        while name not in self.ports():
            if time.time() > deadline:
                raise AssertionError("no port %s among %s" % (name, self.ports()))
            time.sleep(0.1)

    def connect(self, source, destination):
        self.run("jack_connect", source, destination)


@unittest.skipIf(OFF, REASON)
class PipeWireMidi(PipeWireTest):
    def synth(self, jack):
        """FluidSynth on the same server, its MIDI through PipeWire's JACK
        library, its sound rendered to a file in real time."""
        wav = os.path.join(self.server.dir, "synth.wav")
        process = subprocess.Popen(
            ["pw-jack", "fluidsynth", "-a", "file", "-m", "jack", "-o", "audio.file.name=" + wav,
             "-o", "audio.file.type=wav", "-o", "audio.file.format=s16", "-o", "midi.jack.id=synth",
             "-r", str(midi_rig.RATE), "-R", "0", "-C", "0", "-g", "0.5", midi_rig.SOUNDFONT],
            env=jack.env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        return process, wav

    def test_ports_through_pw_jack_into_fluidsynth_in_tune(self):
        jack = JackOnPipeWire(self.server)
        synth, wav = self.synth(jack)
        instrument = self.start(program="pw-jack", args=[PROGRAM] + midi_rig.JACK_ARGS)
        deadline = time.time() + 30
        while not MIDI_LINE.search(instrument.stderr()) and time.time() < deadline:
            time.sleep(0.1)
        line = MIDI_LINE.search(instrument.stderr())
        self.assertIsNotNone(line, instrument.stderr())
        self.assertEqual(line.group(1), "JACK")
        bend_port = line.group(3)
        synth_port = next((p for p in jack.ports() if re.match(r"synth.*:midi", p)), None)
        deadline = time.time() + 30
        while synth_port is None and time.time() < deadline:
            time.sleep(0.2)
            synth_port = next((p for p in jack.ports() if re.match(r"synth.*:midi", p)), None)
        self.assertIsNotNone(synth_port, "FluidSynth's MIDI port: %s" % jack.ports())
        self.assertIn(bend_port, jack.ports())
        jack.connect(bend_port, synth_port)
        time.sleep(0.5)

        # FluidSynth's own A4 and B4, then the program's A4 and A%4 (a
        # quarter tone below B4), each as long as a note needs to be measured.
        def command(text):
            synth.stdin.write(text + "\n")
            synth.stdin.flush()
        plan = [("noteon 0 69 100", "noteoff 0 69", 440.0), ("noteon 0 71 100", "noteoff 0 71", 493.88)]
        for on, off, hz in plan:
            command(on)
            time.sleep(audio.settle_time(hz))
            command(off)
            time.sleep(0.3)
        for key in ("h", "j"):
            hz = music.table_frequency(tone("Rast", key))
            instrument.keydown(key)
            time.sleep(audio.settle_time(hz))
            instrument.keyup(key)
            time.sleep(0.3)
        self.assertEqual(instrument.close(), 0)
        command("quit")
        synth.stdin.close()
        synth.wait(timeout=30)

        samples, rate = audio.read_wav(wav)
        heard = audio.attacks(samples, rate)
        self.assertEqual(len(heard), 4, "attacks heard at %s s" % heard)
        ends = heard[1:] + [len(samples) / rate]

        def pitch(n, hz):
            start, stop = audio.note_window(heard[n], ends[n], hz)
            return audio.fundamental(samples, rate, start, stop, hz)
        a4, b4 = pitch(0, 440.0), pitch(1, 493.88)
        self.assertIsNotNone(a4)
        self.assertIsNotNone(b4)
        for n, reference, interval, what in ((2, a4, 0.0, "H (A4)"), (3, b4, -50.0, "J (A%4)")):
            measured = pitch(n, reference * 2 ** (interval / 1200))
            self.assertIsNotNone(measured, what + ": no peak")
            off = audio.cents(measured, reference) - interval
            self.assertLess(abs(off), MIDI_TOLERANCE_CENTS, "%s: %+.1f cents off FluidSynth's own" % (what, off))


@unittest.skipIf(OFF, REASON)
class PipeWireJackAudio(PipeWireTest):
    """--audio jack under pw-jack: the program's ports on the PipeWire graph."""

    play = staticmethod(jack_audio_test.JackAudio.play)
    assert_in_tune = jack_audio_test.JackAudio.assert_in_tune

    def test_keys_in_tune_through_its_own_ports(self):
        jack = JackOnPipeWire(self.server)
        instrument = InstrumentTest.start(self, program="pw-jack", env=self.server.env,
                                          args=[PROGRAM] + jack_audio_test.ARGS)
        # The recorder waits for the port, then joins it.
        recorder = midi_rig.JackRecorder(jack, jack_audio_test.OUT[0], prefix=["pw-jack"])
        self.addCleanup(recorder.cleanup)
        time.sleep(0.5)  # the connection carries from one of the next cycles
        keys = "qdj"  # the lowest key and two quarter tones of Rast
        expected = [jack_audio_test.rast(key) for key in keys]
        sent = self.play(instrument, keys, expected)
        recorder.stop()
        self.assertEqual(instrument.close(), 0)
        self.assertRegex(program_lines(instrument.stderr())[0], r'^maqam: sound on JACK, client "Maqam')
        self.assert_in_tune(recorder, sent, expected, "the piano through pw-jack")


if __name__ == "__main__":
    unittest.main()
