"""No MIDI message lost. A MIDI key played again while its note sounds (the
pedal holds it) goes out as a new attack at its new velocity. And under a burst: 52 notes struck from a MIDI keyboard
in one JACK period, with a program change that retunes every one of them:
about 400 messages on each output in one period. Every message must arrive
on both outputs, in order, as a reader of the tests' own counts them
(midi_listen, a JACK client apart from the program), and no note may be left
sounding once the keys are let go. jack_midi_dump cannot count them: its
ring buffer holds about a hundred events of one period and it skips the
rest ("ringbuffer was full, skipping event")."""

import time
import unittest

import midi_rig
from midi_keyboard import LISTEN, LISTEN2, OUT, MidiKeyboard
from midi_test import PORTS, MidiStudio, Sounding

# E and B, the notes a maqam plays a quarter tone low or not: Rast plays them
# as D% and A%, Ajam (program 1) as E and B, so the change moves them all.
MOVING = [n for n in range(12, 102) if n % 12 in (4, 11)]
NOTES = [(channel, note) for channel in range(4) for note in MOVING][:52]
VELOCITY = 77
PEDAL = 64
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


def rast_pitch(note):
    return note - 0.5 if note % 12 in (4, 11) else float(note)


class Burst(MidiStudio):
    # A client that misses its JACK period on a busy machine loses that
    # period's MIDI; long periods are missed far less often.
    period = 1024

    def listen(self):
        """The program on the JACK server, a MIDI keyboard on its input and
        the keyboard's listener on its outputs; returns both, and a function
        that gives what came out of one output as [(seconds, bytes)]."""
        instrument = self.start_program()
        keyboard = MidiKeyboard(self.jack)
        self.addCleanup(keyboard.close)
        self.jack.connect(OUT, "Maqam:in")
        self.jack.connect(PORTS["bend"], LISTEN)
        self.jack.connect(PORTS["MTS"], LISTEN2)
        time.sleep(0.5)  # the connections take effect a few periods later

        def events(port):
            got = keyboard.got if port == "bend" else keyboard.got2
            return [(frame / midi_rig.RATE, tuple(data)) for _, frame, data in got]
        return instrument, keyboard, events

    def test_a_key_played_again_under_the_pedal_attacks_anew(self):
        instrument, keyboard, events = self.listen()
        keyboard.control(PEDAL, 127)
        keyboard.note_on(60, 40)
        keyboard.note_off(60)
        time.sleep(0.2)
        keyboard.note_on(60, 110)
        time.sleep(0.2)
        keyboard.control(PEDAL, 0)
        keyboard.note_off(60)
        time.sleep(0.3)
        self.assertEqual(instrument.close(), 0)
        for port in PORTS:
            heard = Sounding(events(port))
            self.assertEqual([note["velocity"] for note in heard.notes], [40, 110], port)
            self.assertIsNotNone(heard.notes[0]["ended"], port + ": the first attack ends before the second")
            self.assertLessEqual(heard.notes[0]["ended"], heard.notes[1]["time"], port)
            self.assertEqual(heard.sounding(), [], port)

    def play_burst(self, notes):
        """Strikes every (channel, note) and changes to Ajam, all in one
        period, lets go of them all in a later one, and closes the program.
        Returns, for each output, the messages read off it as [(seconds,
        bytes)] and what was left sounding once the keys were up."""
        instrument, keyboard, events = self.listen()
        keyboard.send(*([[0x90 | channel, note, VELOCITY] for channel, note in notes] + [[0xC0, 1]]))
        time.sleep(1.5)
        keyboard.send(*[[0x80 | channel, note, 0] for channel, note in notes])
        time.sleep(1.5)
        left = {port: Sounding(events(port)).sounding() for port in PORTS}
        self.assertEqual(instrument.close(), 0)
        # midi_send reports what its own period's buffer refused as dropped, not as sent.
        self.assertEqual(len(keyboard.sent), 2 * len(notes) + 1, "the keyboard sent the whole burst")
        periods = len({frame for _, frame, _ in keyboard.sent[:len(notes) + 1]})
        if periods > 1:
            print("\nthe keyboard's burst went out over %d periods" % periods)
        return {port: events(port) for port in PORTS}, left

    def check_every_note(self, notes, events, left):
        """On both outputs: a note-on for every note, in the order struck and
        in tune, a note-off for every one, nothing left sounding, and every
        note retuned by the change moved to Ajam's pitch."""
        for port in PORTS:
            heard = Sounding(events[port])
            self.assertEqual(left[port], [], port + ": nothing sounds once the keys are up")
            self.assertEqual(len(heard.notes), len(notes), port + ": a note-on for every note")
            for n, (note, (_, number)) in enumerate(zip(heard.notes, notes)):
                what = "%s: note %d of the burst" % (port, n)
                self.assertAlmostEqual(note["pitch"], rast_pitch(number), delta=0.01,
                                       msg=what + ", in order and in tune")
                self.assertEqual(note["velocity"], VELOCITY, what)
                self.assertLessEqual(len(note["changes"]), 1, what)
                if note["changes"]:
                    self.assertAlmostEqual(note["pitch"] + note["changes"][0], number, delta=0.01, msg=what)
            self.assertEqual(len([d for _, d in events[port] if is_note_off(d)]), len(notes),
                             port + ": note-offs")

    def test_52_notes_and_a_retune_in_one_period_all_arrive(self):
        events, left = self.play_burst(NOTES)
        self.check_every_note(NOTES, events, left)
        # Every note sounding at the change moves: on the bend port the last
        # 14 (the others gave their channels up), on the tuning port all.
        for port in PORTS:
            moved = [bool(note["changes"]) for note in Sounding(events[port]).notes]
            sounding = len(NOTES) if port == "MTS" else BEND_CHANNELS
            self.assertEqual(moved, [False] * (len(NOTES) - sounding) + [True] * sounding, port)
        bend, mts = events["bend"], events["MTS"]
        self.assertEqual(len([d for _, d in bend if d[0] & 0xF0 == 0xE0]), len(NOTES) + BEND_CHANNELS,
                         "a bend per note and per note retuned")
        self.assertEqual(data_entries(bend, 0), len(NOTES), "a bend range per note")
        self.assertEqual(len([d for _, d in mts if d[0] == 0xF0]), 2 * len(NOTES),
                         "a tuning per note and per note retuned")
        self.assertEqual(data_entries(mts, 3), len(NOTES), "the tuning program selected per note")

    def test_a_flood_that_overfills_the_periods_all_arrives(self):
        # 30 notes on each of the 16 channels, 480 note-ons in one period:
        # some 3900 messages on the bend output, where a period's buffer on
        # jackd 2 takes about 2700 three-byte events; the rest must go out in
        # the next period.
        flood = [(channel, note) for channel in range(16) for note in range(36, 66)]
        events, left = self.play_burst(flood)
        self.check_every_note(flood, events, left)
        ons = [t for t, d in events["bend"] if d[0] & 0xF0 == 0x90 and d[2] > 0]
        self.assertGreaterEqual(round((ons[-1] - ons[0]) * midi_rig.RATE / self.period), 1,
                                "the note-ons came out over more than one period")


if __name__ == "__main__":
    unittest.main()
