"""A MIDI keyboard plays the instrument: the real program in its own Xvfb,
a JACK server with a MIDI sender on it (midi_send) connected to the program's
input port, the program's sound captured with OpenAL Soft's wave writer and
measured, its window read back with OCR; and the notes passed on through the
program's output into FluidSynth, measured in tune there."""

import os
import re
import subprocess
import time
import unittest

import audio
import music
from harness import PROGRAM, InstrumentTest
from keymap_screen import fill_colour, find_keys, load_rgb, wait_for_screen
from midi_keyboard import LISTEN, OUT, MidiKeyboard
from midi_rig import JACK_ARGS, FluidSynth, JackServer

LETTERS = "QWERTYUIOPASDFGHJKLZXCVBNM"
PEDAL, ALL_SOUND_OFF, ALL_NOTES_OFF = 64, 120, 123
CENTS = 5.0  # as close as the letter keys are held to their tones
QUIET_DB = 40.0  # a note this far below where it was is silent
# JACK periods of 1024 frames (23 ms): on a busy machine a client that misses
# its period loses that period's MIDI, and short periods are missed far more
# often. Latency is the benchmark's business (bench/midi.sh), not these tests'.
PERIOD = 1024


class MidiTest(InstrumentTest):
    def setUp(self):
        super().setUp()
        self.server = JackServer(period=PERIOD)
        self.addCleanup(self.server.stop)

    def start_with_midi(self, **options):
        """The program on the JACK server, and a MIDI keyboard connected to its input."""
        instrument = self.start(env=dict(self.server.env), args=JACK_ARGS, **options)
        self.server.wait_for_port("Maqam:in")
        keyboard = MidiKeyboard(self.server)
        self.addCleanup(keyboard.close)
        self.server.connect(OUT, "Maqam:in")
        # JACK joins the ports in one of its next periods: until then a message sent is lost.
        time.sleep(0.5)
        return instrument, keyboard

    def capture(self, instrument):
        self.assertEqual(instrument.close(), 0)
        return instrument.sound()


def library_program(name):
    """The program change that reaches a library maqam, as --list-maqamat numbers it."""
    listing = subprocess.run([PROGRAM, "--list-maqamat"], stdout=subprocess.PIPE, text=True,
                             timeout=20, check=True).stdout
    return int(re.search(r"^  %s  \(program (\d+)\)$" % re.escape(name), listing, re.M).group(1))


def lit_keys(image, keys, idle):
    """The letters of the keys whose colour differs from the idle map's."""
    boxes = [box for row in keys for box in row]
    return "".join(letter for letter, box in zip(LETTERS, boxes)
                   if fill_colour(image, box) != fill_colour(idle, box))


class Playing(MidiTest):
    def test_notes_play_the_maqam_with_its_quarter_tones(self):
        instrument, keyboard = self.start_with_midi(audio="wave")
        idle, shown = wait_for_screen(instrument, lambda i: [len(r) for r in find_keys(i)] == [10, 9, 7])
        self.assertTrue(shown, "the key map shows")
        keys = find_keys(idle)
        # (program change or None, note, maqam, tone, frequency readout, Hz, the key lit)
        cases = [
            (None, 64, "Rast", "D%4", "320.24", 320.24, "D"),   # E4
            (None, 59, "Rast", "A%3", "239.91", 239.91, "P"),   # B3
            (None, 69, "Rast", "A4", "440", 440.0, "H"),
            (2, 64, "Sigah", "D%4", "320.24", 320.24, "A"),
            (4, 64, "Kurd", "E4", "329.63", 329.63, ""),        # no letter key plays E4 in Kurd
            (None, 101, "Kurd", "F7", "2793.83", 2793.83, ""),  # the highest note: 8 times the sample's speed
            # Past the digits' eight, the library: Huzam, on E half-flat (key A).
            (library_program("Huzam"), 64, "Huzam", "D%4", "320.24", 320.24, "A"),
            (None, 68, "Huzam", "G#4", music.readout(music.table_frequency("G#4")), music.table_frequency("G#4"), "F"),
        ]
        for program, note, maqam, tone, readout, _, key in cases:
            if program is not None:
                keyboard.program(program)
                # The map writes the new maqam's tones: that is the new idle picture.
                idle, _ = wait_for_screen(instrument, lambda i: lit_keys(i, keys, idle) != "")
            keyboard.note_on(note, 100)
            self.assertEqual(instrument.wait_for_readouts((maqam, tone, readout)), (maqam, tone, readout))
            image, _ = wait_for_screen(instrument, lambda i: lit_keys(i, keys, idle) == key)
            self.assertEqual(lit_keys(image, keys, idle), key, "%s %d lights the key of %s" % (maqam, note, tone))
            keyboard.note_off(note)
            image, _ = wait_for_screen(instrument, lambda i: lit_keys(i, keys, idle) == "")
            self.assertEqual(lit_keys(image, keys, idle), "", "the key goes dark with the note-off")
            time.sleep(0.3)

        samples, rate = self.capture(instrument)
        heard = audio.attacks(samples, rate)
        self.assertEqual(len(heard), len(cases), "one attack a note: %s" % heard)
        for i, (_, note, maqam, tone, _, hz, _) in enumerate(cases):
            following = heard[i + 1] if i + 1 < len(heard) else len(samples) / rate
            off = audio.note_cents(samples, rate, heard[i], following, hz)
            self.assertIsNotNone(off, "%s %d sounds near %s" % (maqam, note, tone))
            self.assertLess(abs(off), CENTS, "%s %d sounds %s (%.2f cents off)" % (maqam, note, tone, off))


class Expression(MidiTest):
    """Velocity, damping at note-off, the sustain pedal, and the two stops,
    timed from when the sender sent each message."""

    def test_velocity_damping_pedal_and_stops(self):
        instrument, keyboard = self.start_with_midi(audio="wave")
        events = {}

        def note(name, number, velocity, hold):
            events[name + " on"] = keyboard.note_on(number, velocity)
            time.sleep(hold)
            events[name + " off"] = keyboard.note_off(number)
            time.sleep(0.4)

        note("soft", 69, 30, 0.6)
        note("loud", 69, 120, 0.6)
        keyboard.control(PEDAL, 127)
        note("pedal", 72, 100, 0.2)  # released at once, held by the pedal
        time.sleep(0.4)
        events["pedal up"] = keyboard.control(PEDAL, 0)
        time.sleep(0.4)
        events["cut on"] = keyboard.note_on(65, 100)
        time.sleep(0.5)
        events["cut"] = keyboard.control(ALL_SOUND_OFF, 0)
        time.sleep(0.4)
        events["all on"] = keyboard.note_on(67, 100)
        time.sleep(0.5)
        events["all off"] = keyboard.control(ALL_NOTES_OFF, 0)
        time.sleep(0.4)
        events["retuned on"] = keyboard.note_on(64, 100)  # E4: D%4 in Rast
        time.sleep(0.6)
        events["retuned"] = keyboard.program(4)  # Kurd: E4 itself, the note sounding on
        time.sleep(0.6)
        keyboard.note_off(64)
        time.sleep(0.2)

        samples, rate = self.capture(instrument)
        heard = audio.attacks(samples, rate)
        self.assertGreaterEqual(len(heard), 1)
        # The sender's clock to the capture's: the first note's attack.
        shift = heard[0] - events["soft on"]

        def at(name):
            return events[name] + shift

        def level(start, length=0.01):
            return audio.level(samples, rate, start, start + length)

        soft = audio.level(samples, rate, at("soft on") + 0.05, at("soft on") + 0.35)
        loud = audio.level(samples, rate, at("loud on") + 0.05, at("loud on") + 0.35)
        self.assertGreater(loud - soft, 18.0, "velocity 120 is far louder than 30 (%.1f / %.1f dBFS)" % (loud, soft))

        def assert_damped(name, within, what):
            t = at(name)
            before = level(t - 0.03, 0.02)
            self.assertGreater(before, audio.SILENCE_DB + 10, "%s: sounding before" % what)
            # No cut: 10 ms on the note still sounds, fading.
            self.assertGreater(level(t + 0.005), before - 20, "%s: fades, not cut" % what)
            self.assertLess(level(t + within, 0.02), max(before - QUIET_DB, audio.SILENCE_DB),
                            "%s: silent within %d ms" % (what, within * 1000))

        assert_damped("soft off", 0.1, "velocity 30 note-off")
        assert_damped("loud off", 0.1, "velocity 120 note-off")
        # The pedal keeps the released note sounding until it goes up.
        held = level(at("pedal off") + 0.3, 0.05)
        self.assertGreater(held, level(at("pedal off") - 0.05, 0.05) - 12, "the pedal holds the note")
        assert_damped("pedal up", 0.1, "pedal up")
        # All Sound Off cuts at once; All Notes Off lets go as note-offs do.
        before = level(at("cut") - 0.03, 0.02)
        self.assertLess(level(at("cut") + 0.02, 0.02), before - QUIET_DB, "All Sound Off cuts")
        assert_damped("all off", 0.1, "All Notes Off")
        # A held note moves with the maqam, without a new attack.
        for start, end, hz in ((at("retuned on") + 0.1, at("retuned") - 0.02, 320.24),
                               (at("retuned") + 0.05, at("retuned") + 0.55, 329.63)):
            measured = audio.fundamental(samples, rate, start, end, hz)
            self.assertIsNotNone(measured, "the held note sounds near %.2f Hz" % hz)
            self.assertLess(abs(audio.cents(measured, hz)), CENTS, "%.2f Hz, not %.2f" % (measured, hz))
        self.assertFalse([t for t in heard if at("retuned") < t < at("retuned") + 0.5],
                         "no new attack at the maqam change")


class Polyphony(MidiTest):
    def test_32_notes_sound_at_once_beside_the_letter_keys(self):
        instrument, keyboard = self.start_with_midi(audio="wave")
        keyboard.program(4)  # Kurd: no quarter tones, every key a semitone apart
        notes = list(range(36, 68))  # C2..G4, 32 notes
        for n in notes:
            keyboard.note_on(n, 50)
            time.sleep(0.02)
        last = keyboard.note_on(notes[-1], 50)  # struck again: still one voice
        # A letter key's voice beside them: G, A4 in Kurd, above every MIDI
        # note, so that its sound lies apart from the bands measured below.
        instrument.key("g")
        time.sleep(1.6)
        for n in notes:
            keyboard.note_off(n)
        time.sleep(0.3)

        samples, rate = self.capture(instrument)
        heard = audio.attacks(samples, rate)
        self.assertTrue(heard)
        shift = heard[0] - keyboard.sent[1][0]  # the first note-on (after the program change)
        start = last + shift + 0.3
        # The lowest octave's fundamentals are the only sound in their bands
        # (no overtone of a higher note falls there). Had a later note taken
        # the voice of an earlier one, the earliest notes would be gone.
        for n in notes[:12]:
            hz = 440.0 * 2 ** ((n - 69) / 12)
            peak = audio.band_peak(samples, rate, start, start + 1.0, hz)
            between = audio.band_peak(samples, rate, start, start + 1.0, hz * 2 ** (1 / 24), 5.0)
            self.assertGreater(peak, 4 * between, "note %d (%.1f Hz) still sounds: %.0f, beside it %.0f"
                               % (n, hz, peak, between))


class Rest(MidiTest):
    def test_a_midi_note_wakes_the_resting_audio_device(self):
        instrument, keyboard = self.start_with_midi(audio="null")

        def threads():
            return len(os.listdir("/proc/%d/task" % instrument.process.pid))

        resting = threads()  # the device rests from the start: no mixer thread of OpenAL's
        keyboard.note_on(69, 100)
        time.sleep(0.3)
        self.assertEqual(threads(), resting + 1, "the first MIDI note wakes the mixer")
        keyboard.note_off(69)
        time.sleep(11.5)  # silent for longer than the device waits before it rests
        self.assertEqual(threads(), resting, "the mixer rests again")
        keyboard.note_on(69, 100)
        time.sleep(0.3)
        self.assertEqual(threads(), resting + 1, "a MIDI note wakes the rested mixer")
        keyboard.note_off(69)
        self.assertEqual(instrument.close(), 0)


class Thru(MidiTest):
    def test_notes_go_on_to_both_outputs_and_a_synth_plays_them_in_tune(self):
        synth = FluidSynth(self.server)
        self.addCleanup(synth.cleanup)
        instrument, keyboard = self.start_with_midi()
        self.server.connect("Maqam:bend", synth.port)
        for port in ("Maqam:bend", "Maqam:MTS"):
            self.server.connect(port, LISTEN)
        time.sleep(0.5)  # the connections take effect
        keyboard.note_on(64, 90)  # E4: D%4 in Rast
        time.sleep(1.2)
        released = keyboard.note_off(64)
        time.sleep(0.3)
        closing = time.monotonic()
        self.assertEqual(instrument.close(), 0)
        wav = synth.quit()
        samples, rate = audio.read_wav(wav)
        hz = audio.first_note_pitch(samples, rate, 320.24)
        self.assertIsNotNone(hz, "the synth plays the note")
        self.assertLess(abs(audio.cents(hz, 320.24)), CENTS, "the synth plays D%%4: %.2f Hz" % hz)
        # The tuning port plays on channel 1, the bend port on a channel of the note's own.
        note_ons = sorted(m for _, _, m in keyboard.got if len(m) == 3 and m[0] & 0xF0 == 0x90 and m[2] > 0)
        self.assertEqual(len(note_ons), 2, "one note-on on each output: %s" % note_ons)
        self.assertEqual(note_ons[0][0], 0x90)
        self.assertNotEqual(note_ons[1][0], 0x90)
        self.assertEqual([m[2] for m in note_ons], [90, 90], "at the velocity played")
        note_offs = [m for t, _, m in keyboard.got if released <= t < closing and len(m) == 3 and
                     (m[0] & 0xF0 == 0x80 or (m[0] & 0xF0 == 0x90 and m[2] == 0))]
        self.assertEqual(sorted(m[0] & 0x0F for m in note_offs), sorted(m[0] & 0x0F for m in note_ons),
                         "the note-off goes out on each, before the program closes")


if __name__ == "__main__":
    unittest.main()
