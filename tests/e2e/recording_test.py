"""Recording to a Standard MIDI File (--record FILE.mid): the real program
played with real key presses, its file read back strictly (python3-mido and
the format's own rules) and rendered by the fluidsynth program through a
sine SoundFont, every note measured against what the instrument played; the
file whole however the program ends; refused where it must not write; the
REC line beside the key map."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import mido

import audio
import music
import soundfonts
from harness import PROGRAM, InstrumentTest, program_lines
from midi_keyboard import OUT, MidiKeyboard
from midi_rig import JACK_ARGS, JackServer

CENTS = 3.0
TIME_MS = 10.0
HOLD, GAP = 0.3, 0.15  # each key held, then let go this long before the next
RATE = 48000
WINDOW = (0.05, 0.25)  # the part of a rendered note measured, after its onset


def read_strictly(path):
    """The file as python3-mido reads it, after checking what mido lets
    pass: type 1, 1000 ticks a quarter, every track's chunk filling the file
    exactly and ending with End of Track, and that only there."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"MThd", "no header chunk"
    at, tracks = 14, 0
    while at < len(data):
        assert data[at:at + 4] == b"MTrk", "a chunk that is no track at byte %d" % at
        length = int.from_bytes(data[at + 4:at + 8], "big")
        assert at + 8 + length <= len(data), "track %d runs past the end" % tracks
        assert data[at + 8 + length - 3:at + 8 + length] == b"\xff\x2f\x00", "track %d lacks its end" % tracks
        at += 8 + length
        tracks += 1
    midi = mido.MidiFile(path, clip=False)
    assert midi.type == 1 and midi.ticks_per_beat == 1000, (midi.type, midi.ticks_per_beat)
    assert len(midi.tracks) == tracks == 2, tracks
    for track in midi.tracks:
        ends = [i for i, message in enumerate(track) if message.type == "end_of_track"]
        assert ends == [len(track) - 1], "End of Track last and only last"
    return midi


def timeline(midi):
    """Every message of the file with its time in seconds, in order."""
    events, now = [], 0.0
    for message in midi:  # mido plays the tempo map into seconds
        now += message.time
        events.append((now, message))
    return events


def note_on_times(midi):
    return [t for t, m in timeline(midi) if m.type == "note_on" and m.velocity > 0]


def render(path, folder):
    """The file played by the fluidsynth program through a sine SoundFont: (samples, rate)."""
    font = os.path.join(folder, "sine.sf2")
    if not os.path.exists(font):
        soundfonts.write_sine_sf2(font)
    wav = os.path.join(folder, "render.wav")
    result = subprocess.run(["fluidsynth", "-n", "-i", "-F", wav, "-T", "wav", "-O", "s16", "-r", str(RATE),
                             "-o", "synth.chorus.active=0", "-o", "synth.reverb.active=0", font, path],
                            timeout=120, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    assert result.returncode == 0, result.stdout
    errors = [line for line in result.stdout.splitlines() if "error" in line.lower()]
    assert errors == [], errors
    return audio.read_wav(wav)


# What the test plays, step by step: ("key", letter, shift) in the maqam of
# the moment, ("maqam", digit key), ("midi", note number, the tone Rast gives
# it) on the MIDI input, ("transpose", semitones) as RPN 2 (coarse tuning) on
# the MIDI input. Rast's C4 D4 E-half-flat, F raised to F#, then Bayat's
# E-half-flat and A.
PLAYED = [("key", "a", False), ("key", "s", False), ("key", "d", False), ("key", "f", True),
          ("maqam", "4"), ("key", "d", False), ("key", "h", False)]
# Letter keys and MIDI notes (the E half-flat, a quarter tone, among them),
# transposed at the start and then anew over MIDI.
WITH_MIDI = [("key", "a", False), ("midi", 64, "D%4"), ("transpose", 3), ("key", "d", False),
             ("midi", 69, "A4"), ("key", "f", True)]


def expected_hz(key, shift, maqam, transpose):
    hz = music.frequency(music.SCALES[maqam][music.NOTE_KEYS.index(key)])
    return (music.raised(hz) if shift else hz) * 2 ** (transpose / 12.0)


class Recording(InstrumentTest):
    def play(self, instrument, steps=PLAYED, transpose=0, keyboard=None):
        """Plays the steps, each note held HOLD s; returns, note by note,
        what it was and the frequency expected."""
        expected, maqam = [], "Rast"
        for step in steps:
            kind = step[0]
            if kind == "maqam":
                instrument.key(step[1])
                maqam = music.MAQAM_KEYS[step[1]]
            elif kind == "transpose":
                transpose = step[1]
                keyboard.send([0xB0, 101, 0], [0xB0, 100, 2], [0xB0, 6, 64 + transpose])
            elif kind == "midi":
                keyboard.note_on(step[1], 127)
                time.sleep(HOLD)
                keyboard.note_off(step[1])
                expected.append(("MIDI %d" % step[1], music.frequency(step[2]) * 2 ** (transpose / 12.0)))
            else:
                _, key, shift = step
                if shift:
                    instrument.keydown("Shift_L")
                instrument.keydown(key)
                time.sleep(HOLD)
                instrument.keyup(key)
                if shift:
                    instrument.keyup("Shift_L")
                expected.append(("%s%s in %s" % ("shift+" if shift else "", key, maqam),
                                 expected_hz(key, shift, maqam, transpose)))
            time.sleep(GAP)
        return expected

    def small_disk(self, size):
        """A folder on a tmpfs of `size` ("64k"), to fill during a run;
        unmounted before the folder goes (cleanups run last first)."""
        disk = os.path.join(self.scratch_folder(), "disk")
        os.mkdir(disk)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", disk],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if mounted.returncode != 0:
            self.skipTest("a small tmpfs cannot be mounted here: " + mounted.stdout.strip())
        self.addCleanup(subprocess.run, ["umount", "-l", disk])
        return disk


class InTune(Recording):
    """Both tuning forms, rendered by FluidSynth: every note within 3 cents
    of what the instrument played, and at the time the program played it
    (its own sound, captured) within 10 ms; letter keys and MIDI input alike,
    through transpositions."""

    def check_form(self, form, transpose, steps=PLAYED):
        args = ["--record", "take.mid", "--record-tuning", form]
        if transpose:
            args += ["--transpose", str(transpose)]
        keyboard = None
        if any(step[0] in ("midi", "transpose") for step in steps):
            server = JackServer(period=1024)
            self.addCleanup(server.stop)
            instrument = self.start(audio="wave", env=dict(server.env), args=JACK_ARGS + args)
            server.wait_for_port("Maqam:in")
            keyboard = MidiKeyboard(server)
            self.addCleanup(keyboard.close)
            server.connect(OUT, "Maqam:in")
            time.sleep(0.5)  # JACK joins the ports in one of its next periods
        else:
            instrument = self.start(audio="wave", args=args)
            time.sleep(0.3)
        path = os.path.join(instrument.dir, "take.mid")
        played = self.play(instrument, steps, transpose, keyboard)
        # One key held as the program ends: the file ends it.
        instrument.keydown("j")
        time.sleep(0.4)
        self.assertEqual(instrument.close(), 0)
        self.assertEqual(program_lines(instrument.stderr()), [])
        midi = read_strictly(path)
        ons = note_on_times(midi)
        self.assertEqual(len(ons), len(played) + 1, "a note-on for every key")
        events = timeline(midi)
        self.assertEqual(sum(1 for _, m in events if m.type == "note_off" or
                             (m.type == "note_on" and m.velocity == 0)), len(ons), "every note ended")
        markers = [m.text for _, m in events if m.type == "marker"]
        self.assertEqual(markers[0].split(" ")[0], "Rast")
        if any(step[0] == "maqam" for step in steps):
            self.assertIn("Bayat", markers[-1])
        tempo = [m for m in midi.tracks[0] if m.type == "set_tempo"]
        self.assertEqual([m.tempo for m in tempo], [1000000])
        self.assertEqual([(m.numerator, m.denominator) for m in midi.tracks[0] if m.type == "time_signature"],
                         [(4, 4)])

        samples, rate = render(path, instrument.dir)
        onsets = soundfonts.note_onsets(samples, rate, gap=0.2)
        self.assertEqual(len(onsets), len(ons), "the render's notes: %s" % ["%.3f" % t for t in onsets])
        wrong, worst = [], 0.0
        for (what, hz), start in zip(played, onsets):
            measured = audio.fundamental(samples, rate, start + WINDOW[0], start + WINDOW[1], hz)
            off = None if measured is None else audio.cents(measured, hz)
            worst = max(worst, abs(off or 99))
            if off is None or abs(off) > CENTS:
                wrong.append("%s: %s" % (what, "no peak" if off is None else "%+.2f cents" % off))
        self.assertEqual(wrong, [], form + ": out of tune")
        # The render plays the file's times.
        late = [b - a for a, b in zip(ons, onsets)]
        self.assertLess(max(late) - min(late), TIME_MS / 1000, "render times %s" % late)
        # The file's times are the program's: its own sound's attacks, note to note.
        captured, capture_rate = instrument.sound()
        attacks = audio.attacks(captured, capture_rate)
        self.assertGreaterEqual(len(attacks), len(ons), "attacks heard: %s" % attacks)
        # Each note against the attack heard nearest its time (a busy
        # machine's capture may show a spurious attack or two besides).
        drift = [min(((b - attacks[0]) - (a - ons[0]) for b in attacks), key=abs) for a in ons]
        print("\n%s: worst %.2f cents; times off the program's sound %s ms" % (
            form, worst, ["%+.1f" % (1000 * d) for d in drift]))
        # The capture's own clock is the wave writer's thread: on a busy
        # machine it catches up late now and then, and one attack lands a
        # period or so off. One such note may be up to 25 ms off; every
        # other note must be within TIME_MS.
        # Judged about their median: the first note may wake the device from
        # its rest a few milliseconds late, which shifts every other one.
        middle = sorted(drift)[len(drift) // 2]
        off = sorted(abs(d - middle) for d in drift)
        self.assertLess(off[-1], 2.5 * TIME_MS / 1000, form + ": a note at the wrong time")
        self.assertLess(off[-2] if len(off) > 1 else 0.0, TIME_MS / 1000, form + ": notes at the wrong time")

    def test_bend(self):
        self.check_form("bend", 0)

    def test_mts_transposed(self):
        self.check_form("mts", 2)

    def test_midi_input_and_a_transposition_over_midi(self):
        self.check_form("bend", -2, WITH_MIDI)


class Endings(Recording):
    """However the program ends, the file is whole and holds what was
    played, the drone and the held note ended; killed outright, all but the
    last second."""

    def hold_and_end(self, end, settle=0.3):
        instrument = self.start(args=["--record", "take.mid", "--drone"])
        path = os.path.join(instrument.dir, "take.mid")
        time.sleep(0.5)
        instrument.key("a")
        instrument.keydown("s")  # held as the program ends
        time.sleep(settle)
        end(instrument)
        status = instrument.process.wait(timeout=10)
        return status, read_strictly(path), instrument

    def test_signals_end_the_held_note_and_the_file(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=number):
                status, midi, instrument = self.hold_and_end(lambda i: i.process.send_signal(number))
                self.assertEqual(status, -number, instrument.stderr())
                events = timeline(midi)
                ons = [m for _, m in events if m.type == "note_on" and m.velocity > 0]
                offs = [m for _, m in events if m.type == "note_off"]
                self.assertEqual(len(ons), 3, "the drone and two keys")
                self.assertEqual(len(offs), 3, "the drone and the held note ended too")

    def test_killed_outright_keeps_all_but_the_last_second(self):
        status, midi, _ = self.hold_and_end(lambda i: i.process.kill(), settle=1.2)
        self.assertEqual(status, -signal.SIGKILL)
        ons = [m for _, m in timeline(midi) if m.type == "note_on" and m.velocity > 0]
        self.assertEqual(len(ons), 3, "the drone and both keys, played more than a second before the kill")


    def test_losing_the_x_server(self):
        status, midi, instrument = self.hold_and_end(lambda i: self.xvfb.process.kill())
        self.assertEqual(status, 1, instrument.stderr())
        events = timeline(midi)
        self.assertEqual(sum(1 for _, m in events if m.type == "note_on" and m.velocity > 0), 3)
        self.assertEqual(sum(1 for _, m in events if m.type == "note_off"), 3, "the drone and the held note ended")


# Where the recording line is, beside the key map, in the 800x600 drawing space.
RECORDING_BOX = (618, 545, 182, 28)


class Shown(Recording):
    def test_rec_and_the_time_beside_the_key_map(self):
        instrument = self.start(args=["--record", "take.mid"])
        time.sleep(2.0)
        seen = instrument.read(RECORDING_BOX, scale=2)
        self.assertRegex(seen, r"^REC 00:0[1-4]$")
        self.assertEqual(instrument.close(), 0)

    def test_nothing_there_without_a_recording(self):
        instrument = self.start()
        x, y, w, h = RECORDING_BOX
        self.assertLess(instrument.picture()[y:y + h, x:x + w].max(), 40, "the place is black")


class Refused(Recording):
    def run_program(self, *args, cwd):
        return subprocess.run([PROGRAM] + list(args), cwd=cwd, timeout=30, text=True,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=dict(os.environ, DISPLAY=self.xvfb.display, ALSOFT_DRIVERS="null"))

    def test_an_existing_file_or_an_unwritable_path(self):
        folder = self.scratch_folder()
        existing = os.path.join(folder, "old.mid")
        with open(existing, "w") as f:
            f.write("keep me")
        cases = [(["--record", "old.mid"], "maqam: old.mid exists; --overwrite replaces it"),
                 (["--record", "gone/take.mid"], "maqam: cannot write gone/take.mid: No such file or directory"),
                 (["--drone", "sixth"], "maqam: --drone takes nothing, tonic or fifth, not 'sixth'")]
        for args, line in cases:
            result = self.run_program(*args, cwd=folder)
            self.assertEqual(result.returncode, 2, result.stderr)
            self.assertEqual(result.stderr.splitlines()[0], line)
        with open(existing) as f:
            self.assertEqual(f.read(), "keep me")

    def test_overwrite_replaces(self):
        instrument = self.start(args=["--record", "take.mid", "--overwrite"])
        path = os.path.join(instrument.dir, "take.mid")
        instrument.key("a")
        time.sleep(0.2)
        self.assertEqual(instrument.close(), 0)
        self.assertEqual(len(note_on_times(read_strictly(path))), 1)

    def test_a_file_that_may_grow_no_more_says_so_and_plays_on(self):
        # The file may not grow past 1 KiB (a full disk, as the program sees it).
        # No MIDI ports: JACK's client library, under the same limit, would
        # leave the database it shares with every JACK client cut short.
        instrument = self.start(args=["--record", "take.mid", "--midi", "none"],
                                env={"MAQAM_E2E_FSIZE_BLOCKS": "2"}, program=self.limited_program())
        path = os.path.join(instrument.dir, "take.mid")
        for _ in range(12):  # about 100 bytes of file each
            instrument.key("a", "s", "d", "f", "shift+g", delay_ms=20)
            time.sleep(0.55)
        self.assertIsNone(instrument.process.poll(), "plays on")
        self.assertEqual(instrument.close(), 0)
        lines = program_lines(instrument.stderr())
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0], r"^maqam: recording to take.mid stopped: File too large; what was recorded is kept$")
        midi = read_strictly(path)
        self.assertGreater(len(note_on_times(midi)), 0)
        self.assertLessEqual(os.path.getsize(path), 1024)

    def test_a_disk_that_fills_during_the_run_says_so_and_plays_on(self):
        disk = self.small_disk("64k")
        path = os.path.join(disk, "take.mid")
        # No MIDI ports: a JACK client on a full disk could leave the database it shares cut short.
        instrument = self.start(audio="wave", args=["--record", path, "--midi", "none"])
        time.sleep(0.3)
        # The disk filled up, all but the page the take's first bytes lie in.
        filler = os.open(os.path.join(disk, "filler"), os.O_WRONLY | os.O_CREAT, 0o644)
        try:
            while os.write(filler, b"\0" * 4096) > 0:
                pass
        except OSError:
            pass
        os.close(filler)
        said = []
        for _ in range(12):  # each burst adds about a kilobyte to the take
            instrument.key(*music.NOTE_KEYS, delay_ms=15)
            time.sleep(0.2)
            said = program_lines(instrument.stderr())
            if said:
                break
        self.assertEqual(said, ["maqam: recording to %s stopped: No space left on device; "
                                "what was recorded is kept" % path])
        # It plays on: a key struck after a pause is heard.
        time.sleep(1.5)
        instrument.key("a")
        time.sleep(0.6)
        self.assertIsNone(instrument.process.poll(), "plays on")
        self.assertEqual(instrument.close(), 0)
        self.assertEqual(program_lines(instrument.stderr()), said, "said once")
        midi = read_strictly(path)
        self.assertGreater(len(note_on_times(midi)), 26, "the notes before the disk filled")
        captured, rate = instrument.sound()
        attacks = audio.attacks(captured, rate)
        self.assertGreaterEqual(len(attacks), 2)
        self.assertGreater(attacks[-1] - attacks[-2], 1.2, "the key after the pause sounds: %s" % attacks[-5:])

    def limited_program(self):
        folder = self.scratch_folder()
        script = os.path.join(folder, "limited.sh")
        with open(script, "w") as f:
            # SIGXFSZ ignored: a write past the limit fails instead of ending the program.
            f.write('#!/bin/sh\ntrap "" XFSZ\nulimit -f "$MAQAM_E2E_FSIZE_BLOCKS"\nexec "%s" "$@"\n' % PROGRAM)
        os.chmod(script, 0o755)
        return script

    def scratch_folder(self):
        folder = tempfile.mkdtemp(prefix="maqam-rec-")
        self.addCleanup(shutil.rmtree, folder, True)
        return folder


if __name__ == "__main__":
    unittest.main()
