"""The JACK server going away and coming back while the program runs, as when
a session restarts it: the built-in piano plays on meanwhile, the program's
ports come back under their names with the connections they had, the notes
cut off by the server are ended on the synths, and the next key reaches a
restarted FluidSynth in tune."""

import os
import signal
import time
import unittest

import audio
import midi_rig
import music
from harness import Keyboard, Xvfb, program_lines
from midi_test import (BEND_TOLERANCE, PORTS, TOLERANCE_CENTS, MidiStudio, Sounding, tuned,
                       equal_tempered, fractional_note)

LOST = "maqam: the JACK server went away; MIDI is off until it is back"
BACK = "maqam: MIDI is back on the JACK server (client Maqam)"
ALL_NOTES_OFF = 123


def wait_until(condition, what, timeout=20):
    deadline = time.time() + timeout * midi_rig.SLOWDOWN
    while not condition():
        if time.time() > deadline:
            raise AssertionError("timed out waiting for " + (what() if callable(what) else what))
        time.sleep(0.02)


class JackRestart(MidiStudio):
    # A client that misses its JACK period loses that period's MIDI. Under
    # a checker on a busy machine, at 256 frames, the readers missed hundreds
    # of periods a run and J's note-on with one of them; at 1024, some twenty.
    period = 1024

    def setUp(self):
        super().setUp()
        # Keys held here never repeat, so that each strikes the piano once.
        self.xvfb.stop()
        self.xvfb = Xvfb(repeat=(20000, 25))
        self.addCleanup(self.xvfb.stop)

    def lines(self, instrument):
        return [line for line in program_lines(instrument.stderr()) if line.startswith("maqam:")]

    def new_dumps(self):
        for name in PORTS:
            dump = midi_rig.MidiDump(self.jack, "dump-" + name)
            self.addCleanup(dump.stop)
            self.dumps[name] = dump

    def test_midi_back_after_the_server_restarts(self):
        synth = self.synth()  # on the bend port, the connection to be made again
        instrument = self.start(audio="wave", env={key: self.jack.env[key] for key in
                                                   ("JACK_DEFAULT_SERVER", "JACK_NO_AUDIO_RESERVATION")})
        for name, port in PORTS.items():
            self.jack.wait_for_port(port)
            self.jack.connect(port, self.dumps[name].port)
        self.jack.connect(PORTS["bend"], synth.port)
        time.sleep(0.5)

        # Q sounds when the server goes, and is let go while there is none:
        # a synth that outlived the server would hold it for ever.
        instrument.keydown("q")
        q_down = time.time()
        wait_until(lambda: len(self.heard("bend").sounding()) == 1, "Q's note-on")
        q_channel = self.heard("bend").notes[0]["channel"]
        self.jack.terminate()
        wait_until(lambda: LOST in self.lines(instrument),
                   lambda: "the line saying MIDI is lost; the program wrote:\n" + instrument.stderr())
        # Held on long enough to be measured: G2, low, is measured over
        # more than a second after its attack, and a note let go sooner
        # leaves only its release to measure (off by 5 cents and more).
        time.sleep(max(0.0, q_down + 1.5 - time.time()))
        instrument.keyup("q")
        for dump in self.dumps.values():
            dump.stop()
        synth.quit()
        synth.cleanup()

        # The built-in piano plays on.
        time.sleep(0.3)
        instrument.key("w")
        time.sleep(1.2)

        # The server comes back, and a reader of the bytes with it, before the
        # program (stopped meanwhile) can look; the synth comes later.
        os.kill(instrument.process.pid, signal.SIGSTOP)
        try:
            self.jack.start_again()
            self.new_dumps()
        finally:
            os.kill(instrument.process.pid, signal.SIGCONT)
        wait_until(lambda: set(PORTS.values()) | {"Maqam:in"} <= set(self.jack.ports()),
                   lambda: "the ports; the program wrote:\n" + instrument.stderr())
        for name, port in PORTS.items():
            wait_until(lambda: self.dumps[name].port in self.jack.connections(port),
                       "%s connected again to its reader" % port)
        wait_until(lambda: BACK in self.lines(instrument), "the line saying MIDI is back")
        types = self.jack.port_types()
        for port, direction in (("Maqam:bend", "output"), ("Maqam:MTS", "output"), ("Maqam:in", "input")):
            self.assertIn("midi", types[port][0])
            self.assertTrue(types[port][1].startswith(direction), types[port])

        # Nothing the server cut off stays sounding: All Notes Off where Q sounded.
        wait_until(lambda: self.heard("MTS").all_notes_off, "All Notes Off on the MTS port")
        self.assertIn(q_channel, self.heard("bend").all_notes_off)
        self.assertEqual(self.heard("MTS").all_notes_off, {0})
        for port in PORTS:
            self.assertEqual(self.heard(port).notes, [], port + ": no note before a key is pressed")

        # FluidSynth starts again; the program connects it as before, and J
        # (A%4 in Rast, a quarter tone) reaches it in tune, bent over the
        # range set anew.
        synth = self.synth()
        wait_until(lambda: synth.port in self.jack.connections(PORTS["bend"]), "the synth connected again")
        self.play_references(synth, [70])
        time.sleep(0.3)
        hz = tuned("A%4", False)
        instrument.keydown("j")
        time.sleep(0.8)
        instrument.keyup("j")
        time.sleep(0.3)
        self.assertEqual(instrument.close(), 0)
        samples, rate = audio.read_wav(synth.quit())

        bend = self.heard("bend")
        self.assertEqual(len(bend.notes), 1, bend.notes)
        self.assertEqual(bend.range[bend.notes[0]["channel"]], 12, "the bend range is set again")
        self.assertAlmostEqual(bend.notes[0]["pitch"], fractional_note(hz), delta=BEND_TOLERANCE)
        notes = audio.sounds(samples, rate)
        self.assertEqual(len(notes), 2, "the reference and J: %s" % notes)
        reference = self.measure(samples, rate, notes[0][0], notes[0][1], equal_tempered(70))
        self.assertIsNotNone(reference)
        measured = self.measure(samples, rate, notes[1][0], notes[1][1], hz * reference / equal_tempered(70))
        self.assertIsNotNone(measured, "J through the restarted synth")
        off = audio.cents(measured, reference) - audio.cents(hz, equal_tempered(70))
        self.assertLess(abs(off), TOLERANCE_CENTS, "J: %+.2f cents" % off)

        # The piano: Q before, W while there was no server, J after, each in tune.
        piano, rate = instrument.sound()
        attacks = audio.attacks(piano, rate)
        self.assertEqual(len(attacks), 3, "piano attacks at %s s" % attacks)
        ends = attacks[1:] + [len(piano) / rate]
        for key, attack, end in zip("qwj", attacks, ends):
            tone = music.SCALES["Rast"][music.NOTE_KEYS.index(key)]
            off = audio.note_cents(piano, rate, attack, end, music.frequency(tone))
            self.assertIsNotNone(off, key)
            self.assertLess(abs(off), 5.0, "%s: %+.1f cents" % (key.upper(), off))

        self.assertEqual(self.lines(instrument), [LOST, BACK])

    def test_nothing_sent_for_the_lost_server_goes_out_on_its_return(self):
        """The server stalls (stops running the program's cycles) while the
        player goes on: every held note is retuned again and again, and one
        is struck anew, more than the program can queue for the server. Then
        the server goes and comes back. None of what was sent for the old
        server may reach the new one: the synths behind it would play stale
        notes, which the note-offs that end every note on the return could
        come too early to end."""
        instrument = self.start_program()
        keyboard = Keyboard(self.xvfb)
        self.addCleanup(keyboard.close)
        note_keys = ["AD%02d" % n for n in range(1, 11)] + ["AC%02d" % n for n in range(1, 10)] + \
                    ["AB%02d" % n for n in range(1, 8)]
        keyboard.down(*note_keys)
        wait_until(lambda: len(self.heard("MTS").sounding()) >= 10,
                   lambda: "the held notes sounding: %d" % len(self.heard("MTS").sounding()))
        time.sleep(0.5)

        os.kill(self.jack.process.pid, signal.SIGSTOP)
        try:
            # Kurd (4) and Huzam (8) tune all 26 keys apart: each change
            # retunes every held note, some 500 bytes for the ports; the
            # program's ring to the server holds 64 KiB.
            for _ in range(200):
                keyboard.tap("AE04", "AE08", gap=0)
            keyboard.up("AD01")
            keyboard.down("AD01")  # a stale note-on last
            # The program finds that the server no longer runs its cycles.
            wait_until(lambda: LOST in self.lines(instrument),
                       lambda: "the line saying MIDI is lost; the program wrote:\n" + instrument.stderr())
        finally:
            self.jack.process.terminate()
            os.kill(self.jack.process.pid, signal.SIGCONT)
        self.jack.process.wait(timeout=30)
        for dump in self.dumps.values():
            dump.stop()

        # Readers of the bytes are there before the program can look.
        os.kill(instrument.process.pid, signal.SIGSTOP)
        try:
            self.jack.start_again()
            self.new_dumps()
        finally:
            os.kill(instrument.process.pid, signal.SIGCONT)
        wait_until(lambda: BACK in self.lines(instrument),
                   lambda: "the line saying MIDI is back; the program wrote:\n" + instrument.stderr() +
                   "\njackd wrote:\n" + self.jack.log_text())
        deadline = time.time() + 5 * midi_rig.SLOWDOWN
        while not self.heard("MTS").all_notes_off and time.time() < deadline:
            time.sleep(0.05)
        time.sleep(0.5)
        keyboard.up(*note_keys)
        time.sleep(0.3)
        self.assertEqual(instrument.close(), 0)
        for port in PORTS:
            events = self.dumps[port].events()
            stale = [data for _, data in events if data[0] & 0xF0 in (0x90, 0xE0) or data[0] == 0xF0]
            self.assertEqual(len(stale), 0, "%s: %d messages sent for the server that went, out on its "
                             "return, e.g. %s" % (port, len(stale), stale[-3:]))
            self.assertTrue(self.heard(port).all_notes_off, port + ": the return's All Notes Off")


if __name__ == "__main__":
    unittest.main()
