"""Ended from outside, the program leaves nothing sounding: SIGINT (Ctrl+C in
its terminal), SIGTERM (kill, a session ending) and SIGHUP (its terminal
closed) end it as closing its window does, and so does losing its X server.
Notes are held on the bend port into FluidSynth playing an organ, which
holds a stuck note for ever; after the end FluidSynth must be silent, and
jack_midi_dump must have read a note-off for every note-on and All Notes Off
on the channels used, on both ports."""

import signal
import time
import unittest

import audio
from midi_test import PORTS, MidiStudio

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


if __name__ == "__main__":
    unittest.main()
