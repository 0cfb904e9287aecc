"""MIDI out through a real synthesizer: the program's ports connected to
FluidSynth on a JACK server with no sound card, what FluidSynth renders
measured, and the bytes read back by jack_midi_dump.

FluidSynth's General MIDI piano is itself a few cents off equal temperament
here and there, so every note is judged against FluidSynth playing the plain
equal-tempered note on the same key (from its own shell, no bend, no tuning):
the error is the program's note relative to that reference, less the
interval the note should lie from it."""

import ctypes
import math
import os
import subprocess
import time
import unittest

import audio
import midi_rig
import music
from harness import MIDI_LINE, NO_MIDI_LINE, PROGRAM, InstrumentTest

# FluidSynth's rendering of one note, relative to its reference note.
TOLERANCE_CENTS = 3.0
BEND_RANGE = 12  # semitones, what the program sets with RPN 0
BEND_TOLERANCE = 0.1 / 100  # semitones, read from the bytes
MTS_TOLERANCE = 0.5 / 16384 + 1e-9
PORTS = {"bend": "Maqam:bend", "MTS": "Maqam:MTS"}


def fractional_note(hz):
    return 69 + 12 * math.log2(hz / 440.0)


def equal_tempered(note):
    return 440.0 * 2 ** ((note - 69) / 12.0)


def tuned(tone, raised):
    """The frequency the MIDI outputs carry for a tone: the instrument's
    tuning, exact equal temperament (the built-in piano alone rounds to the
    tone table)."""
    hz = music.frequency(tone)
    return music.raised(hz) if raised else hz


class Sounding:
    """What a synth makes of one port's bytes, as jack_midi_dump read them:
    the notes struck, each with the pitch it started at, and every change of
    pitch while it sounded."""

    def __init__(self, events):
        self.range = [2] * 16
        self.bend = [8192] * 16
        self.rpn = [(127, 127)] * 16
        self.tuned = [False] * 16
        self.table = list(range(128))
        self.notes = []         # dicts: channel, key, velocity, pitch, changes, time, ended
        self.all_notes_off = set()
        for when, data in events:
            self._message(when, data)

    def _pitch(self, channel, key):
        base = self.table[key] if self.tuned[channel] else key
        return base + (self.bend[channel] - 8192) / 8192.0 * self.range[channel]

    def sounding(self):
        return [n for n in self.notes if n["ended"] is None]

    def _retune(self):
        for note in self.sounding():
            pitch = self._pitch(note["channel"], note["key"])
            if abs(pitch - note["pitch"] - sum(note["changes"])) > 1e-9:
                note["changes"].append(pitch - note["pitch"] - sum(note["changes"]))

    def _message(self, when, data):
        status, channel = data[0] & 0xF0, data[0] & 0x0F
        if data[0] == 0xF0:
            assert data[1:7] == (0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01) and data[-1] == 0xF7, data
            self.table[data[7]] = data[8] + ((data[9] << 7) | data[10]) / 16384.0
            self._retune()
        elif status == 0x90 and data[2] > 0:
            self.notes.append({"channel": channel, "key": data[1], "velocity": data[2], "time": when,
                               "pitch": self._pitch(channel, data[1]), "changes": [], "ended": None})
        elif status in (0x80, 0x90):
            for note in self.sounding():
                if (note["channel"], note["key"]) == (channel, data[1]):
                    note["ended"] = when
        elif status == 0xE0:
            self.bend[channel] = data[1] | (data[2] << 7)
            self._retune()
        elif status == 0xB0:
            number, value = data[1], data[2]
            msb, lsb = self.rpn[channel]
            if number == 101:
                self.rpn[channel] = (value, lsb)
            elif number == 100:
                self.rpn[channel] = (msb, value)
            elif number == 6 and (msb, lsb) == (0, 0):
                self.range[channel] = value
            elif number == 6 and (msb, lsb) == (0, 3):
                self.tuned[channel] = value == 0
            elif number == 123:
                self.all_notes_off.add(channel)
                for note in self.sounding():
                    if note["channel"] == channel:
                        note["ended"] = when


def take_focus_away(display):
    """Gives the keyboard focus to no window, as switching to another
    application does: the program's window loses it."""
    xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    connection = ctypes.c_void_p(xlib.XOpenDisplay(display.encode()))
    xlib.XSetInputFocus(connection, ctypes.c_ulong(0), 0, ctypes.c_ulong(0))  # None, RevertToNone, CurrentTime
    xlib.XSync(connection, 0)
    xlib.XCloseDisplay(connection)


def said_where(stderr):
    """The lines saying where the MIDI ports are, or that there are none."""
    return [line for line in stderr.splitlines() if MIDI_LINE.match(line) or NO_MIDI_LINE.match(line)]


class MidiStudio(InstrumentTest):
    """A JACK server, FluidSynth and a byte reader per port for each test,
    and the program started on that server."""

    period = midi_rig.PERIOD  # frames

    def setUp(self):
        super().setUp()
        self.jack = midi_rig.JackServer(self.period)
        self.addCleanup(self.jack.stop)
        self.dumps = {}
        for name in PORTS:
            dump = midi_rig.MidiDump(self.jack, "dump-" + name)
            self.addCleanup(dump.stop)
            self.dumps[name] = dump

    def synth(self, name="synth"):
        synth = midi_rig.FluidSynth(self.jack, name)
        self.addCleanup(synth.cleanup)
        return synth

    def start_program(self, args=()):
        instrument = self.start(env={key: self.jack.env[key]
                                     for key in ("JACK_DEFAULT_SERVER", "JACK_NO_AUDIO_RESERVATION")},
                                args=list(midi_rig.JACK_ARGS) + list(args))
        for name, port in PORTS.items():
            self.jack.wait_for_port(port)
            self.jack.connect(port, self.dumps[name].port)
        time.sleep(0.5)  # a connection takes effect a few cycles later
        return instrument

    def through_each_port(self, synth, play):
        """Connects the synth to one port after the other and plays while it
        listens; the notes come out apart, the bend port's first."""
        for port in PORTS.values():
            self.jack.connect(port, synth.port)
            time.sleep(0.2)
            play()
            time.sleep(0.2)
            self.jack.disconnect(port, synth.port)

    def heard(self, port):
        return Sounding(self.dumps[port].events())

    def play_references(self, synth, notes):
        """FluidSynth plays each equal-tempered note from its own shell, as
        long as the program's notes will sound."""
        for note in notes:
            synth.command("noteon 0 %d 100" % note)
            time.sleep(audio.settle_time(equal_tempered(note)) - 0.05)
            synth.command("noteoff 0 %d" % note)
            time.sleep(0.05)

    def play_keys(self, instrument, keys, frequencies, port):
        """Holds each key as long as a note needs to be measured (long notes
        repeat: a held key must still strike once). Each key is held from
        when its note-on has been seen on the port, so a moment of heavy load
        does not squeeze the notes together. Returns the positions, in
        `keys`, of the keys pressed a second time."""
        pressed_again = []
        for position, (key, hz) in enumerate(zip(keys, frequencies)):
            struck = len(self.heard(port).notes)
            for attempt in range(2):
                instrument.keydown(key)
                deadline = time.time() + 3
                while len(self.heard(port).notes) == struck and time.time() < deadline:
                    time.sleep(0.01)
                if len(self.heard(port).notes) > struck:
                    break
                # Seen under heavy load: now and then no note-on follows a
                # key press sent with XTEST. Said, and pressed again; the
                # note-on count below still holds.
                print("\nno note-on seen for key press %r in 3 s; pressed again" % key)
                pressed_again.append(position)
                instrument.keyup(key)
            time.sleep(audio.settle_time(hz) - 0.05)
            instrument.keyup(key)
            time.sleep(0.05)
        return pressed_again

    def measure(self, samples, rate, attack, end, hz):
        start, stop = audio.note_window(attack, end, hz)
        return audio.fundamental(samples, rate, start, stop, hz)


def struck_notes(attacks, count, pressed_again):
    """The attack of each of `count` notes, and where each note's sound ends
    (the next attack heard). A key pressed again because its note-on was not
    seen in time may still have sounded the first time (the note-on reached
    the synth, only the byte reader missed it): then its second attack is the
    note and the first is dropped, the extra attacks going to the keys pressed
    again in order. With no extra attacks the lists are as heard."""
    extra = len(attacks) - count
    if extra <= 0 or extra > len(pressed_again):
        return attacks, attacks[1:] + [None]
    doubled = set(pressed_again[:extra])
    starts, ends, heard = [], [], 0
    for note in range(count):
        if note in doubled:
            heard += 1  # the first attack of a key pressed twice
        starts.append(attacks[heard])
        ends.append(attacks[heard + 1] if heard + 1 < len(attacks) else None)
        heard += 1
    return starts, ends


class PortPitch(MidiStudio):
    """The 26 keys of Rast and their 26 raised notes through one port."""

    maxDiff = None
    # FluidSynth, a JACK client that misses its period on a busy machine,
    # loses that period's MIDI (the dumps still read every note); long
    # periods are missed far less often.
    period = 1024

    worst = {}

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "port", None) in cls.worst:
            off, what = cls.worst[cls.port]
            print("\nworst pitch through the %s port: %+.2f cents (%s)" % (cls.port, off, what))

    def check_port(self, port, wanted=None, args=()):
        """Plays the wanted notes, (key, tone, raised, Hz) each, plain ones
        first; by default every key of Rast and its raised note."""
        if wanted is None:
            tones = music.SCALES["Rast"]
            wanted = [(key, tone, raised, tuned(tone, raised))
                      for raised in (False, True) for key, tone in zip(music.NOTE_KEYS, tones)]
        nearest = [round(fractional_note(hz)) for _, _, _, hz in wanted]
        references = sorted(set(nearest))

        synth = self.synth()
        instrument = self.start_program(args)
        self.play_references(synth, references)
        time.sleep(1.0)
        self.jack.connect(PORTS[port], synth.port)
        time.sleep(0.3)
        plain = [(key, hz) for key, _, raised, hz in wanted if not raised]
        pressed_again = self.play_keys(instrument, [k for k, _ in plain], [hz for _, hz in plain], port)
        lifted = [(key, hz) for key, _, raised, hz in wanted if raised]
        if lifted:
            with instrument.holding("Shift_L"):
                pressed_again += [len(plain) + p for p in self.play_keys(
                    instrument, [k for k, _ in lifted], [hz for _, hz in lifted], port)]
        self.assertEqual(instrument.close(), 0)
        samples, rate = audio.read_wav(synth.quit())

        # The bytes: one note per key, each starting at the pitch the tuning gives it.
        heard = self.heard(port)
        self.assertEqual(len(heard.notes), len(wanted), "one note-on per key press, none on repeats: %s"
                         % [(round(n["time"], 2), round(n["pitch"], 2)) for n in heard.notes])
        tolerance = BEND_TOLERANCE if port == "bend" else MTS_TOLERANCE
        for (key, tone, raised, hz), note in zip(wanted, heard.notes):
            what = "%s%s (%s)" % ("Shift+" if raised else "", key, tone)
            self.assertAlmostEqual(note["pitch"], fractional_note(hz), delta=tolerance, msg=what)
            self.assertEqual(note["velocity"], 100, what)
            self.assertIsNotNone(note["ended"], what + " ended")
            if port == "bend":
                self.assertNotIn(note["channel"], (0, 9), what)
            else:
                self.assertEqual(note["channel"], 0, what)

        # The sound: each note against FluidSynth's own equal-tempered note.
        # The references, then a silence, then the program's notes.
        attacks = audio.attacks(samples, rate)
        boundary = audio.sounds(samples, rate, min_silence=0.6)[0][1]
        references_heard = [t for t in attacks if t < boundary]
        # FluidSynth's file driver keeps only roughly to real time, so the
        # notes are found by their attacks, not by when they were sent.
        heard_starts = [t for t in attacks if t > boundary]
        starts, ends = struck_notes(heard_starts, len(wanted), pressed_again)
        self.assertEqual(len(starts), len(wanted), "attacks heard at %s s (keys pressed again: %s)"
                         % (["%.2f" % t for t in heard_starts], pressed_again))
        self.assertEqual(len(references_heard), len(references),
                         "reference attacks heard at %s s" % ["%.2f" % t for t in references_heard])
        reference_ends = references_heard[1:] + [starts[0]]
        reference_hz = {}
        for note, attack, end in zip(references, references_heard, reference_ends):
            reference_hz[note] = self.measure(samples, rate, attack, end, equal_tempered(note))
            self.assertIsNotNone(reference_hz[note], "reference note %d" % note)
        ends = ends[:-1] + [len(samples) / rate]
        wrong = []
        for (key, tone, raised, hz), n, attack, end in zip(wanted, nearest, starts, ends):
            what = "%s%s (%s, %.2f Hz)" % ("Shift+" if raised else "", key, tone, hz)
            synth_error = reference_hz[n] / equal_tempered(n)
            measured = self.measure(samples, rate, attack, end, hz * synth_error)
            if measured is None:
                wrong.append(what + ": no peak")
                continue
            off = audio.cents(measured, reference_hz[n]) - audio.cents(hz, equal_tempered(n))
            if abs(off) > abs(PortPitch.worst.get(port, (0, ""))[0]):
                PortPitch.worst[port] = (off, what)
            if abs(off) > TOLERANCE_CENTS:
                wrong.append("%s: %+.2f cents" % (what, off))
        self.assertEqual(wrong, [], "notes out of tune through the %s port" % port)


class BendPort(PortPitch):
    port = "bend"

    def test_rast_and_raised_in_tune(self):
        self.check_port(self.port)


class MtsPort(PortPitch):
    port = "MTS"

    def test_rast_and_raised_in_tune(self):
        self.check_port(self.port)


class PresetPort(PortPitch):
    port = "bend"

    def test_rast_on_d_in_arab_intonation(self):
        # The Rast degrees of the arab preset, from D: the transposition and
        # the intonation reach the synth as they reach the built-in voice.
        d4 = music.frequency("D4")
        cents = [0, 204, 342, 498, 702, 906, 1056, 1200]
        tones = ["D4", "E4", "F+4", "G4", "A4", "B4", "C+5", "D5"]
        wanted = [(key, tone, False, d4 * 2 ** (c / 1200.0)) for key, tone, c in zip("asdfghjk", tones, cents)]
        self.check_port(self.port, wanted, ["--intonation", "arab", "--transpose", "2"])


class Studio(MidiStudio):
    def test_ports_and_their_names(self):
        instrument = self.start_program()
        types = self.jack.port_types()
        for port, direction in (("Maqam:bend", "output"), ("Maqam:MTS", "output"), ("Maqam:in", "input")):
            self.assertIn(port, types)
            self.assertIn("midi", types[port][0])
            self.assertTrue(types[port][1].startswith(direction), types[port])
        self.assertEqual(instrument.close(), 0)
        self.assertNotIn("Maqam:bend", self.jack.ports(), "the client leaves the server on close")

    def test_without_midi_one_line_and_play_on(self):
        instrument = self.start()  # no server handed over
        instrument.key("h")
        self.assertEqual(instrument.wait_for_readouts(("Rast", "A4", "440")), ("Rast", "A4", "440"))
        self.assertEqual(instrument.close(), 0)
        said = [line for line in instrument.stderr().splitlines() if NO_MIDI_LINE.match(line)]
        self.assertEqual(len(said), 1, instrument.stderr())
        self.assertIn("no JACK server (no server running)", said[0])

    def test_the_system_chosen_and_the_line_naming_it(self):
        # A JACK server runs for every case; this machine has no sequencer.
        server = {key: self.jack.env[key] for key in ("JACK_DEFAULT_SERVER", "JACK_NO_AUDIO_RESERVATION")}
        cases = (  # arguments, the line expected, what it must say
            ([], MIDI_LINE, 'JACK, client "Maqam": bend Maqam:bend, MTS Maqam:MTS, in Maqam:in'),
            (["--midi", "jack"], MIDI_LINE, 'JACK, client "Maqam": bend Maqam:bend, MTS Maqam:MTS, in Maqam:in'),
            (["--midi", "none"], NO_MIDI_LINE, "none chosen"),
            (["--midi", "alsa"], NO_MIDI_LINE, "no ALSA sequencer (no /dev/snd/seq)"),
        )
        for args, pattern, says in cases:
            with self.subTest(args=args):
                instrument = self.start(env=server, args=args)
                deadline = time.time() + 20  # the line comes once the ports are open
                while not said_where(instrument.stderr()) and time.time() < deadline:
                    time.sleep(0.1)
                on_jack = "Maqam:bend" in self.jack.ports()
                self.assertEqual(instrument.close(), 0)
                lines = said_where(instrument.stderr())
                self.assertEqual(len(lines), 1, instrument.stderr())
                self.assertRegex(lines[0], pattern)
                self.assertIn(says, lines[0])
                self.assertEqual(on_jack, pattern is MIDI_LINE, "the ports are where the line says")

    def test_an_unknown_choice_is_refused(self):
        for args in (["--midi", "oss"], ["--midi"], ["--loud"]):
            with self.subTest(args=args):
                instrument = subprocess.run([PROGRAM] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                            text=True, timeout=30, env=dict(os.environ, DISPLAY=self.xvfb.display))
                self.assertEqual(instrument.returncode, 2, instrument.stderr)
                self.assertIn("--midi alsa|jack|none", instrument.stderr)

    def test_held_key_follows_a_maqam_change(self):
        # J holds A%4 in Rast; Bayat makes it C5, a three-quarter tone higher.
        before, after = tuned("A%4", False), tuned("C5", False)
        synth = self.synth()
        instrument = self.start_program()
        self.play_references(synth, [70])

        def hold_through_a_change():
            instrument.keydown("j")
            time.sleep(0.8)
            instrument.key("4")
            time.sleep(0.8)
            instrument.keyup("j")
            instrument.key("1")
            time.sleep(0.1)
        self.through_each_port(synth, hold_through_a_change)
        self.assertEqual(instrument.close(), 0)
        samples, rate = audio.read_wav(synth.quit())

        # Each port sent the held note once, the synth connected or not, and
        # moved it once.
        for port in PORTS:
            notes = self.heard(port).notes
            self.assertEqual(len(notes), len(PORTS), port)
            for note in notes:
                self.assertEqual(len(note["changes"]), 1, port + ": one retune, no new note")
                self.assertAlmostEqual(note["pitch"] + note["changes"][0], fractional_note(after),
                                       delta=BEND_TOLERANCE, msg=port)
        # One note per port, sounding on, retuned, until the key is let go: its
        # level only falls, where a new attack would jump.
        notes = audio.sounds(samples, rate)
        self.assertEqual(len(notes), 3, "the reference and one note per port: %s" % notes)
        for start, end in notes[1:]:
            self.assertLess(audio.largest_rise(samples, rate, start + 0.1, end), 1.5,
                            "a new attack in the held note at %.2f s" % start)
        reference = self.measure(samples, rate, notes[0][0], notes[0][1], equal_tempered(70))
        synth_error = reference / equal_tempered(70)
        for port, (attack, _) in zip(PORTS, notes[1:]):
            # First and second half of the held note; the change comes 0.8 s in.
            first = audio.fundamental(samples, rate, attack + 0.1, attack + 0.7, before * synth_error)
            second = audio.fundamental(samples, rate, attack + 0.95, attack + 1.55, after * synth_error)
            self.assertIsNotNone(first, port)
            self.assertIsNotNone(second, port)
            self.assertLess(abs(audio.cents(first, reference) - audio.cents(before, equal_tempered(70))),
                            TOLERANCE_CENTS, port)
            self.assertLess(abs(audio.cents(second, reference) - audio.cents(after, equal_tempered(70))),
                            TOLERANCE_CENTS, port)

    def test_late_synth_plays_its_first_note_in_tune(self):
        instrument = self.start_program()
        # Notes, a retune and a maqam change that no synth hears.
        instrument.play(["q", "shift+w", "a", "3", "g", "j"], 0.15)
        # In Sigah A plays D%4: key 63 bent up, or key 63 retuned, by 50 cents.
        hz = tuned("D%4", False)
        synth = self.synth("late")
        self.play_references(synth, [63])

        def first_note():
            instrument.keydown("a")
            time.sleep(0.6)
            instrument.keyup("a")
        self.through_each_port(synth, first_note)
        self.assertEqual(instrument.close(), 0)
        samples, rate = audio.read_wav(synth.quit())
        notes = audio.sounds(samples, rate)
        self.assertEqual(len(notes), 3, "the reference and one note per port: %s" % notes)
        reference = self.measure(samples, rate, notes[0][0], notes[0][1], equal_tempered(63))
        for port, (start, end) in zip(PORTS, notes[1:]):
            measured = self.measure(samples, rate, start, end, hz * reference / equal_tempered(63))
            self.assertIsNotNone(measured, port)
            off = audio.cents(measured, reference) - audio.cents(hz, equal_tempered(63))
            self.assertLess(abs(off), TOLERANCE_CENTS, "%s port: %+.2f cents" % (port, off))

    def test_losing_the_keyboard_ends_every_note(self):
        instrument = self.start_program()
        instrument.keydown("h")
        with instrument.holding("Shift_L"):
            instrument.keydown("j")
        time.sleep(0.3)
        for port in PORTS:
            self.assertEqual(len(self.heard(port).sounding()), 2, port + ": both keys sound while held")
        take_focus_away(self.xvfb.display)
        time.sleep(0.5)
        for port in PORTS:
            heard = self.heard(port)
            self.assertEqual(len(heard.notes), 2, "%s: %s" % (port, heard.notes))
            self.assertEqual(heard.sounding(), [], port + ": the held keys' notes ended")
        instrument.keyup("j")
        instrument.keyup("h")
        self.assertEqual(instrument.close(), 0)

    def test_closing_leaves_the_synth_silent(self):
        synth = self.synth()
        # An organ holds a stuck note for ever; the piano would fade.
        for channel in range(16):
            synth.command("prog %d 19" % channel)
        instrument = self.start_program()
        for port in PORTS.values():
            self.jack.connect(port, synth.port)
        time.sleep(0.3)
        first_key = time.time()
        for key in ("q", "f", "shift+j"):
            if key.startswith("shift+"):
                with instrument.holding("Shift_L"):
                    instrument.keydown(key[-1])
            else:
                instrument.keydown(key)
            time.sleep(0.3)
        self.assertEqual(instrument.close(), 0)  # the keys are still down
        closed = time.time()
        time.sleep(2.5)
        samples, rate = audio.read_wav(synth.quit())

        for port in PORTS:
            heard = self.heard(port)
            # jack_midi_dump was seen to miss the first note-on of this test
            # now and then (it has no say in what the synth hears, which the
            # sound below checks); every note it did see must have ended.
            self.assertGreaterEqual(len(heard.notes), 2, "%s: %s" % (port, heard.notes))
            self.assertEqual(heard.sounding(), [], port + ": every note ended")
            channels = {note["channel"] for note in heard.notes}
            self.assertEqual(heard.all_notes_off, channels, port + ": All Notes Off on the channels used")
        notes = audio.sounds(samples, rate)
        self.assertEqual(len(notes), 1, notes)
        # The render runs in real time from the first key on; the organ's
        # release takes about a second.
        close_at = notes[0][0] + (closed - first_key)
        self.assertGreater(audio.level(samples, rate, close_at - 0.3, close_at), -40,
                           "the organ sounds while the keys are held")
        self.assertLess(audio.level(samples, rate, close_at + 1.3, len(samples) / rate), audio.SILENCE_DB,
                        "sound after the program closed")


if __name__ == "__main__":
    unittest.main()
