"""No MIDI message lost under a burst: 52 notes struck from a MIDI keyboard
in one JACK period, with a program change that retunes every one of them,
far more than one period's port buffer holds. Every message must arrive on
both outputs, in order, as jack_midi_dump (an independent reader) counts
them, and no note may be left sounding once the keys are let go."""

import time
import unittest

from midi_keyboard import MidiKeyboard, OUT
from midi_test import PORTS, MidiStudio

# E and B, the notes a maqam plays a quarter tone low or not: Rast plays them
# as D% and A%, Ajam (program 1) as E and B, so the change moves them all.
MOVING = [n for n in range(12, 102) if n % 12 in (4, 11)]
NOTES = [(channel, note) for channel in range(4) for note in MOVING][:52]
VELOCITY = 77
BEND_CHANNELS = 14  # the bend port's channels: the oldest note gives its channel up


def is_note_off(data):
    return data[0] & 0xF0 == 0x80 or (data[0] & 0xF0 == 0x90 and data[2] == 0)


def data_entries(events, rpn):
    """The data entries (controller 6) made while the registered parameter
    `rpn` was selected on their channel."""
    selected, found = {}, 0
    for _, data in events:
        if data[0] & 0xF0 != 0xB0:
            continue
        channel, number, value = data[0] & 0x0F, data[1], data[2]
        msb, lsb = selected.get(channel, (127, 127))
        if number == 101:
            selected[channel] = (value, lsb)
        elif number == 100:
            selected[channel] = (msb, value)
        elif number == 6 and (msb, lsb) == (0, rpn):
            found += 1
    return found


class Burst(MidiStudio):
    def test_52_notes_and_a_retune_in_one_period_all_arrive(self):
        instrument = self.start_program()
        keyboard = MidiKeyboard(self.jack)
        self.addCleanup(keyboard.close)
        self.jack.connect(OUT, "Maqam:in")
        time.sleep(0.5)  # the connection takes effect a few periods later

        keyboard.send(*([[0x90 | channel, note, VELOCITY] for channel, note in NOTES] + [[0xC0, 1]]))
        time.sleep(1.0)
        keyboard.send(*[[0x80 | channel, note, 0] for channel, note in NOTES])
        time.sleep(1.0)
        left = {port: self.heard(port).sounding() for port in PORTS}
        self.assertEqual(instrument.close(), 0)
        # midi_send reports what its own period's buffer refused as dropped, not as sent.
        self.assertEqual(len(keyboard.sent), 2 * len(NOTES) + 1, "the keyboard sent the whole burst")
        periods = len({frame for _, frame, _ in keyboard.sent[:len(NOTES) + 1]})
        if periods > 1:
            print("\nthe keyboard's burst went out over %d periods" % periods)

        # Rast's pitches at the strike, Ajam's after the change.
        struck = [note - 0.5 for _, note in NOTES]
        retuned = [float(note) for _, note in NOTES]
        for port in PORTS:
            events = self.dumps[port].events()
            heard = self.heard(port)
            self.assertEqual(left[port], [], port + ": nothing sounds once the keys are up")
            self.assertEqual(len(heard.notes), len(NOTES), port + ": a note-on for every note")
            for n, (note, pitch, moved) in enumerate(zip(heard.notes, struck, retuned)):
                what = "%s: note %d of the burst" % (port, n)
                self.assertAlmostEqual(note["pitch"], pitch, delta=0.001, msg=what + ", in order and in tune")
                self.assertEqual(note["velocity"], VELOCITY, what)
                if port == "MTS" or n >= len(NOTES) - BEND_CHANNELS:  # sounding at the change
                    self.assertEqual(len(note["changes"]), 1, what + ": retuned once")
                    self.assertAlmostEqual(note["pitch"] + note["changes"][0], moved, delta=0.001, msg=what)
                else:
                    self.assertEqual(note["changes"], [], what + ": ended before the change")
            self.assertEqual(len([d for _, d in events if is_note_off(d)]), len(NOTES), port + ": note-offs")
        bend, mts = (self.dumps[port].events() for port in ("bend", "MTS"))
        self.assertEqual(len([d for _, d in bend if d[0] & 0xF0 == 0xE0]), len(NOTES) + BEND_CHANNELS,
                         "a bend per note and per note retuned")
        self.assertEqual(data_entries(bend, 0), len(NOTES), "a bend range per note")
        self.assertEqual(len([d for _, d in mts if d[0] == 0xF0]), 2 * len(NOTES),
                         "a tuning per note and per note retuned")
        self.assertEqual(data_entries(mts, 3), len(NOTES), "the tuning program selected per note")


if __name__ == "__main__":
    unittest.main()
