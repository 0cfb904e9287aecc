"""Ended from outside, the program leaves nothing sounding: SIGINT (Ctrl+C in
its terminal), SIGTERM (kill, a session ending) and SIGHUP (its terminal
closed) end it as closing its window does, and so does losing its X server.
Notes are held on the bend port into FluidSynth playing an organ, which
holds a stuck note for ever; after the end FluidSynth must be silent, and
jack_midi_dump must have read a note-off for every note-on and All Notes Off
on the channels used, on both ports."""

import random
import signal
import time
import unittest

import audio
from harness import MIDI_LINE, Instrument, Xvfb
from midi_test import PORTS, MidiStudio, Sounding

ORGAN = 19  # General MIDI's church organ: no decay
HELD_KEYS = ("q", "f", "shift+j")


class Ending(MidiStudio):
    # A client that misses its JACK period on a busy machine loses that
    # period's MIDI; long periods are missed far less often.
    period = 1024

    def hold_then_end(self, end):
        """Holds three keys, ends the program with end(instrument), and
        returns its exit status and what FluidSynth rendered meanwhile, with
        where in the render the end came."""
        synth = self.synth()
        for channel in range(16):
            synth.command("prog %d %d" % (channel, ORGAN))
        instrument = self.start_program()
        self.jack.connect(PORTS["bend"], synth.port)
        time.sleep(0.3)
        first_key = time.time()
        for key in HELD_KEYS:
            if key.startswith("shift+"):
                with instrument.holding("Shift_L"):
                    instrument.keydown(key[-1])
            else:
                instrument.keydown(key)
            time.sleep(0.3)
        for port in PORTS:
            # jack_midi_dump was seen to miss a first note-on now and then
            # (midi_test's closing test); the note-offs below count them all.
            self.assertGreaterEqual(len(self.heard(port).sounding()), len(HELD_KEYS) - 1,
                                    port + ": the keys sound while held")
        ended = time.time()
        end(instrument)
        status = instrument.process.wait(timeout=10)  # prompt: well within the wait
        time.sleep(2.5)
        samples, rate = audio.read_wav(synth.quit())
        notes = audio.sounds(samples, rate)
        self.assertEqual(len(notes), 1, notes)
        # The render runs in real time from the first key on.
        return status, samples, rate, notes[0][0] + (ended - first_key), instrument

    def check_silent(self, samples, rate, end_at):
        self.assertGreater(audio.level(samples, rate, end_at - 0.3, end_at), -40,
                           "the organ sounds while the keys are held")
        # The organ's release takes about a second.
        self.assertLess(audio.level(samples, rate, end_at + 1.3, len(samples) / rate), audio.SILENCE_DB,
                        "sound after the program ended")
        for port in PORTS:
            heard = self.heard(port)
            self.assertEqual(heard.sounding(), [], port + ": every note ended")
            channels = {note["channel"] for note in heard.notes}
            self.assertEqual(heard.all_notes_off, channels, port + ": All Notes Off on the channels used")
            events = self.dumps[port].events()
            offs = [t for t, data in events if data[0] & 0xF0 == 0x80 or (data[0] & 0xF0 == 0x90 and data[2] == 0)]
            all_off = [t for t, data in events if data[0] & 0xF0 == 0xB0 and data[1] == 123]
            self.assertEqual(len(offs), len(HELD_KEYS), port + ": a note-off for every held key")
            self.assertLessEqual(max(offs), min(all_off), port + ": the note-offs before All Notes Off")

    def check_signal(self, number):
        status, samples, rate, end_at, instrument = self.hold_then_end(
            lambda instrument: instrument.process.send_signal(number))
        self.assertEqual(status, -number, "ended as the signal ends a program: " + instrument.stderr())
        self.check_silent(samples, rate, end_at)
        self.assertNotIn("Maqam:bend", self.jack.ports(), "the ports closed")

    def test_sigint(self):
        self.check_signal(signal.SIGINT)

    def test_sigterm(self):
        self.check_signal(signal.SIGTERM)

    def test_sighup(self):
        self.check_signal(signal.SIGHUP)

    def test_losing_the_x_server(self):
        status, samples, rate, end_at, instrument = self.hold_then_end(lambda _: self.xvfb.process.kill())
        self.assertEqual(status, 1)
        self.assertIn("maqam: the connection to the X display was lost; ending", instrument.stderr())
        self.check_silent(samples, rate, end_at)
        self.assertNotIn("Maqam:bend", self.jack.ports(), "the ports closed")


class WindowAtOnce(Instrument):
    """The program, handed over as soon as its window shows: before its
    first frames are drawn."""

    def _find_window(self, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("program exited with %d before its window showed; it wrote:\n%s"
                                   % (self.process.returncode, self.stderr()))
            found = self._x("xdotool", "search", "--name", "^Maqam$", check=False)
            if found.returncode == 0 and found.stdout.split():
                return found.stdout.split()[0]
            time.sleep(0.01)
        raise RuntimeError("the Maqam window did not appear")


class Logout(MidiStudio):
    """A session ending: SIGTERM and the X server's death at the same moment,
    so that the window's frames, the loop and the ending meet the lost
    display in every order. Tried many times: early, while the first frames
    are drawn, and late, while a key held down and its repeats keep the
    painter drawing. Every time the program must end at once, and a note held
    must be ended on the MIDI output."""

    TRIES = 20
    # Within a second on a quiet machine; a busy one stretches the JACK
    # flush and the start of the signal's handling.
    PROMPT = 3.0

    def setUp(self):
        super().setUp()
        self.xvfb.stop()  # each try has an X server of its own

    @staticmethod
    def ports_said(instrument):
        for line in instrument.stderr().splitlines():
            if MIDI_LINE.match(line):
                return MIDI_LINE.match(line)
        return None

    def end_together(self, instrument, xvfb):
        xvfb.process.kill()
        instrument.process.send_signal(signal.SIGTERM)
        ended = time.time()
        try:
            status = instrument.process.wait(timeout=10)
        except Exception:
            status = None
        return status, time.time() - ended

    def one_try(self, late, rng):
        xvfb = Xvfb(repeat=(100, 20))
        self.addCleanup(xvfb.process.wait)
        self.addCleanup(xvfb.process.kill)  # first, should the try end before it kills it
        env = {key: self.jack.env[key] for key in ("JACK_DEFAULT_SERVER", "JACK_NO_AUDIO_RESERVATION")}
        # Early, no note is held: no MIDI, for a quicker start.
        instrument = WindowAtOnce(xvfb, env=env, args=["--midi", "jack" if late else "none"])
        self.addCleanup(instrument.cleanup)
        heard_before = len(self.dumps["bend"].events())
        if late:
            # A client the last try's program left may still hold the name
            # "Maqam": the ports are where the program says they are.
            deadline = time.time() + 10
            while not self.ports_said(instrument) and time.time() < deadline:
                time.sleep(0.02)
            bend = self.ports_said(instrument).group(3)
            self.jack.wait_for_port(bend)
            self.jack.connect(bend, self.dumps["bend"].port)
            # A busy machine may hand the first press to no window yet:
            # focus and press again, until the key is heard.
            for _ in range(3):
                instrument._x("xdotool", "windowfocus", "--sync", instrument.window, check=False)
                time.sleep(0.3)
                instrument.keydown("q")  # repeats: strikes again and again, each a new frame
                deadline = time.time() + 3
                while not Sounding(self.dumps["bend"].events()[heard_before:]).notes and time.time() < deadline:
                    time.sleep(0.02)
                if Sounding(self.dumps["bend"].events()[heard_before:]).notes:
                    break
                instrument.keyup("q")
            time.sleep(rng.uniform(0.0, 0.5))
        else:
            time.sleep(rng.uniform(0.0, 0.15))
        status, took = self.end_together(instrument, xvfb)
        what = "%s try: status %s after %.2f s; the program wrote:\n%s" % (
            "late" if late else "early", status, took, instrument.stderr())
        self.assertIn(status, (-signal.SIGTERM, 1), what)
        self.assertLess(took, self.PROMPT, what)
        self.assertNotIn("Failed to open X11 display", instrument.stderr(), what)
        if late:
            time.sleep(0.2)
            heard = Sounding(self.dumps["bend"].events()[heard_before:])
            self.assertTrue(heard.notes, what)
            self.assertEqual(heard.sounding(), [], "a note left sounding; %s\nlast bytes: %s" % (
                what, self.dumps["bend"].events()[-8:]))
        return took

    def test_a_signal_and_the_x_server_going_together(self):
        rng = random.Random(25)
        times = [self.one_try(late=n % 2 == 1, rng=rng) for n in range(self.TRIES)]
        print("\n%d tries: ended after %.2f s at most, %.2f s on average"
              % (len(times), max(times), sum(times) / len(times)))


if __name__ == "__main__":
    unittest.main()
