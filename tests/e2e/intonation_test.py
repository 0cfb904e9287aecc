"""Every tonic and every intonation: the real program started with
--transpose and --intonation, its sound captured and each note measured
against pitches worked out here from the published cents and ratios; its
window read back; and the files it must refuse."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

import audio
import music
from harness import PROGRAM, SAMPLE, Instrument, Xvfb
from keymap_screen import find_keys, label_box, load_rgb, read_line, wait_for_screen
from midi_input_test import MidiTest

CENTS = 3.0
MIDI_CENTS = 5.0
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "intonation")
C4 = music.frequency("C4")
D4 = music.frequency("D4")
ROW_A = "asdfghjk"  # keys 10..17: in Rast C4 up to C5, in Bayat, Kurd, Hijaz and Saba D4 up to D5


def map_keys(image):
    """The key map's keys, row by row, without the writing beside its bottom row."""
    return [[box for box in row if box[2] > 40] for row in find_keys(image)]


def above(tonic, cents):
    return [tonic * 2 ** (c / 1200.0) for c in cents]


def ratios(tonic, values):
    return [tonic * v for v in values]


# Published cents from the tonic, the octave included.
TURKISH_RAST = [0, 203.9, 384.4, 498, 702, 905.9, 1086.3, 1200]
TURKISH_BAYAT = [0, 180.5, 294.1, 498, 702, 792.2, 996.1, 1200]
ARAB_RAST = [0, 204, 342, 498, 702, 906, 1056, 1200]


class Heard(unittest.TestCase):
    """Plays keys in one run of the program and measures every attack."""

    @classmethod
    def setUpClass(cls):
        cls.xvfb = Xvfb()

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.stop()

    def play(self, args, steps):
        """steps: (maqam digit or None, keys, expected Hz of each key). One attack
        must be heard per key, each within CENTS of what is expected. Returns
        what the program wrote on stderr."""
        instrument = Instrument(self.xvfb, audio="wave", args=args)
        self.addCleanup(instrument.cleanup)
        keys, expected = [], []
        time.sleep(0.3)
        for digit, step_keys, step_hz in steps:
            if digit:
                instrument.key(digit)
                time.sleep(0.2)
            instrument.play(list(step_keys), [audio.settle_time(hz) for hz in step_hz])
            keys += list(step_keys)
            expected += step_hz
        self.assertEqual(instrument.close(), 0, instrument.stderr())
        samples, rate = instrument.sound()
        heard, offs = audio.notes_cents(samples, rate, expected)
        self.assertEqual(len(heard), len(keys), "attacks heard at %s s" % ["%.2f" % t for t in heard])
        wrong = []
        for key, hz, off in zip(keys, expected, offs):
            if off is None or abs(off) >= CENTS:
                wrong.append("%s: %s off %.2f Hz" % (key, "no peak" if off is None else "%+.1f cents" % off, hz))
        self.assertEqual(wrong, [], "notes out of tune under %s" % args)
        return instrument.stderr()

    def test_transposed_a_fifth_up(self):
        fifth = 2 ** (7 / 12.0)
        keys = "qadhjm"
        tones = [music.SCALES["Rast"][music.NOTE_KEYS.index(k)] for k in keys]
        self.play(["--transpose", "7"], [(None, keys, [music.frequency(t) * fifth for t in tones])])

    def test_turkish_rast_and_bayat(self):
        self.play(["--intonation", "turkish"], [
            (None, ROW_A, above(C4, TURKISH_RAST)),
            ("4", ROW_A, above(D4, TURKISH_BAYAT)),
        ])

    def test_a_folder_of_the_players_own_files(self):
        folder = os.path.join(DATA, "folder")
        equal_bayat = [music.frequency(t) for t in music.SCALES["Bayat"][10:18]]
        self.play(["--intonation", folder, "--transpose", "-2"], [
            (None, ROW_A, above(C4 / 2 ** (2 / 12.0), [0, 190, 335, 500, 701.955, 880, 1040, 1200])),
            ("5", ROW_A, ratios(D4 / 2 ** (2 / 12.0), [1, 16 / 15, 6 / 5, 4 / 3, 1.5, 8 / 5, 9 / 5, 2])),
            ("4", ROW_A, [hz / 2 ** (2 / 12.0) for hz in equal_bayat]),  # no file: equal temperament
        ])

    def test_one_gamut_for_every_maqam(self):
        gamut = os.path.join(DATA, "gamut.scl")
        self.play(["--intonation", gamut], [
            (None, "dfj", above(C4, [340, 500, 1040])),           # Rast: D%4 F4 A%4
            ("3", "asd", above(C4, [340, 500, 700])),             # Sigah from D%4
            ("4", "sd", above(C4, [340, 500])),                   # Bayat: D%4 F4
        ])


    def test_the_cairo_congress_gamut_of_twenty_six_pitches(self):
        # Written by other people (third-party-gamut/SOURCE.md): each quarter
        # tone takes the gamut's pitch nearest it, in cents above C: D 1000/891
        # (199.8), E half-flat 400/327 (348.9), F 4/3, G 3/2, A 500/297 (901.8),
        # B-flat 500/279 (1010.0, ten cents above equal), B half-flat 200/109
        # (1050.8).
        gamut = os.path.join(DATA, "third-party-gamut", "cairo.scl")
        stderr = self.play(["--intonation", gamut], [
            (None, ROW_A, above(C4, [0, 199.8, 348.9, 498.0, 702.0, 901.8, 1050.8, 1200])),  # Rast
            ("4", ROW_A, above(C4, [199.8, 348.9, 498.0, 702.0, 901.8, 1010.0, 1200, 1399.8])),  # Bayat
        ])
        self.assertNotIn("no pitch within 50 cents", stderr)

    def test_reference_pitches_of_ascl_files(self):
        # Rast's file puts its tonic 20 cents above C4, calling that octave 3:
        # every key of Rast moves with it. Bayat's reference lies 60 cents
        # above D, Kurd's is no frequency: both are refused, with one line
        # each, and those maqamat play their files from the equal-tempered tonic.
        folder = tempfile.mkdtemp(prefix="maqam-reference-")
        self.addCleanup(shutil.rmtree, folder)
        bayat = [0, 143, 294, 498, 707, 792, 996, 1200]
        kurd = [0, 90, 294, 498, 707, 792, 996, 1200]
        refused_hz = round(D4 * 2 ** (60 / 1200.0), 4)
        files = {
            "rast.ascl": ("3 0 %.4f" % (C4 * 2 ** (20 / 1200.0)), ARAB_RAST),
            "bayat.ascl": ("4 0 %.4f" % refused_hz, bayat),
            "kurd.ascl": ("4 0 -293.66", kurd),
        }
        for name, (reference, cents) in files.items():
            with open(os.path.join(folder, name), "w") as f:
                f.write("! %s\n! @ABL REFERENCE_PITCH %s\nWritten by the test\n7\n" % (name, reference) +
                        "".join("%d.0\n" % c for c in cents[1:-1]) + "2/1\n")
        stderr = self.play(["--intonation", folder], [
            (None, ROW_A, above(C4, [c + 20 for c in ARAB_RAST])),
            ("4", ROW_A, above(D4, bayat)),
            ("5", "asdf", above(D4, kurd[:4])),
        ])
        lines = [line for line in stderr.splitlines() if "REFERENCE_PITCH" in line]
        self.assertEqual(lines, [
            "maqam: %s/bayat.ascl:2: REFERENCE_PITCH not used: %.6g Hz is 60.0 cents above degree 0 as tuned "
            "here (%.2f Hz, in any octave), more than 50" % (folder, refused_hz, D4),
            "maqam: %s/kurd.ascl:2: REFERENCE_PITCH not used: the frequency is not a positive finite number: "
            "\"-293.66\"" % folder,
        ])


class Shown(unittest.TestCase):
    """What the window says under a transposition and an intonation."""

    def test_readouts_key_map_and_tuning_line(self):
        xvfb = Xvfb()
        self.addCleanup(xvfb.stop)
        instrument = Instrument(xvfb, args=["--transpose", "2", "--intonation", "turkish"])
        self.addCleanup(instrument.cleanup)
        idle, shown = wait_for_screen(instrument, lambda i: [len(r) for r in map_keys(i)] == [10, 9, 7])
        self.assertTrue(shown, "the key map shows")
        # Rast on D: the keys A..K play D E F+ G A B C+ D, in Turkish intonation.
        keys = map_keys(idle)[1][:8]
        labels = read_line(idle, [label_box(k) for k in keys], "ABCDEFG#%+0123456789")
        self.assertEqual(labels, ["D4", "E4", "F+4", "G4", "A4", "B4", "C+5", "D5"])
        line = instrument.read((610, 480, 190, 36), scale=3)
        self.assertIn("on D", line)
        self.assertIn("turkish", line)

        # The preset holds the theory's Pythagorean ratios; its printed cents are rounded.
        instrument.key("h")
        expected = ("Rast", "B4", music.readout(D4 * 27 / 16))
        self.assertEqual(instrument.wait_for_readouts(expected), expected)
        instrument.key("j")
        expected = ("Rast", "C+5", music.readout(D4 * 4096 / 2187))
        self.assertEqual(instrument.wait_for_readouts(expected), expected)
        self.assertEqual(instrument.close(), 0)

    def test_plain_start_has_no_tuning_line(self):
        xvfb = Xvfb()
        self.addCleanup(xvfb.stop)
        instrument = Instrument(xvfb)
        self.addCleanup(instrument.cleanup)
        image, shown = wait_for_screen(instrument, lambda i: [len(r) for r in find_keys(i)] == [10, 9, 7])
        self.assertTrue(shown)
        beside = image[480:516, 610:800]
        self.assertEqual(int(beside.max()), 0, "nothing is written beside the key map")
        self.assertEqual(instrument.close(), 0)


class MidiRetune(MidiTest):
    """A MIDI keyboard moves the tuning of a note it holds: Channel Coarse
    Tuning (RPN 2), then the Tuning Standard's scale/octave tuning, real-time
    form (sounding notes follow) and non-real-time form (the next note does)."""

    def test_coarse_tuning_and_scale_tune_retune_a_held_note(self):
        instrument, keyboard = self.start_with_midi(audio="wave")
        a4, b4 = 440.0, 440.0 * 2 ** (2 / 12.0)
        scale_tune = [0x40] * 12
        scale_tune[11] = 0x40 - 20  # B: 20 cents lower
        events = {"on": keyboard.note_on(69, 100)}  # A4
        time.sleep(0.5)
        events["rpn"] = keyboard.send([0xB3, 101, 0], [0xB3, 100, 2], [0xB3, 6, 64 + 2], [0xB3, 101, 127],
                                      [0xB3, 100, 127])  # +2 semitones, on channel 4
        time.sleep(0.5)
        events["tune"] = keyboard.send([0xF0, 0x7F, 0x7F, 0x08, 0x08, 0x03, 0x7F, 0x7F] + scale_tune + [0xF7])
        time.sleep(0.5)
        keyboard.note_off(69)
        time.sleep(0.2)
        # The non-real-time form, 2-byte: D 50 cents higher, from the next note on.
        two_byte = []
        for pitch_class in range(12):
            value = 8192 + (4096 if pitch_class == 2 else 0)
            two_byte += [value >> 7, value & 0x7F]
        keyboard.send([0xF0, 0x7E, 0x7F, 0x08, 0x09, 0x03, 0x7F, 0x7F] + two_byte + [0xF7])
        time.sleep(0.2)
        events["next"] = keyboard.note_on(60, 100)  # C4, +2: D4 at +50 cents
        time.sleep(0.6)
        keyboard.note_off(60)
        time.sleep(0.2)

        samples, rate = self.capture(instrument)
        heard = audio.attacks(samples, rate)
        self.assertEqual(len(heard), 2, "the retunes strike nothing: %s" % heard)
        shift = heard[0] - events["on"]
        spans = [("held A4", events["on"], events["rpn"], a4),
                 ("held, moved to B4", events["rpn"], events["tune"], b4),
                 ("held, B tuned 20 cents lower", events["tune"], events["tune"] + 0.45, b4 * 2 ** (-20 / 1200.0)),
                 ("the next note, D4 50 cents higher", events["next"], events["next"] + 0.5,
                  music.frequency("D4") * 2 ** (50 / 1200.0))]
        for what, start, end, hz in spans:
            measured = audio.fundamental(samples, rate, start + shift + 0.1, end + shift - 0.1, hz, search_cents=30)
            self.assertIsNotNone(measured, what)
            # Measured in the middle of a decaying note, as the MIDI tests measure theirs.
            self.assertLess(abs(audio.cents(measured, hz)), MIDI_CENTS, "%s: %.2f Hz, not %.2f" % (what, measured, hz))


class Refused(unittest.TestCase):
    """Wrong options and broken files: one line, exit status 2, no window."""

    def run_program(self, args, cwd=None):
        env = dict(os.environ, DISPLAY=":4711")  # no such display: a window would fail differently
        return subprocess.run([PROGRAM] + args, cwd=cwd, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=20)

    def broken(self, name, text):
        path = os.path.join(self.scratch, name)
        with open(path, "wb") as f:
            f.write(text)
        return path

    def setUp(self):
        import tempfile
        self.scratch = tempfile.mkdtemp(prefix="maqam-scales-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.scratch])

    def test_broken_scale_files(self):
        cases = [
            ("nocount.scl", b"! nothing\nNo count\n", ":2:"),
            ("short.scl", b"Short\n24\n100.0\n200.0\n", ":"),
            ("zero.scl", b"Zero\n" + b"24\n" + b"0/1\n" * 24, ":3:"),
            ("order.scl", b"Order\n24\n" + b"".join(b"%d.0\n" % (50 * q) for q in range(1, 24)).replace(
                b"\n150.0\n", b"\n90.0\n", 1) + b"2/1\n", ":5:"),
            ("latin.ascl", b"! caf\xe9\nLatin\n24\n" + b"".join(b"%d.0\n" % (50 * q) for q in range(1, 24)) +
             b"2/1\n", ":1:"),
        ]
        for name, text, where in cases:
            with self.subTest(name=name):
                path = self.broken(name, text)
                result = self.run_program(["--intonation", path])
                self.assertEqual(result.returncode, 2, result.stderr)
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 1, result.stderr)
                self.assertTrue(lines[0].startswith("maqam: " + path + where), lines[0])

    def test_a_broken_file_in_a_folder(self):
        os.mkdir(os.path.join(self.scratch, "mine"))
        self.broken("mine/saba.scl", b"Saba\n7\n143.0\n294.0\nx\n")
        result = self.run_program(["--intonation", os.path.join(self.scratch, "mine")])
        self.assertEqual(result.returncode, 2)
        self.assertRegex(result.stderr, r"^maqam: .*mine/saba\.scl:5: .*\n$")

    def test_a_gamut_of_twelve_pitches_leaves_its_quarter_tones_equal(self):
        # Any number of pitches from C: each quarter tone the file lacks within
        # 50 cents keeps 24-tone equal temperament, and one line says which.
        path = self.broken("twelve.scl", b"Twelve\n12\n" + b"".join(b"%d.0\n" % (100 * q) for q in range(1, 12)) +
                           b"2/1\n")
        result = self.run_program(["--intonation", path])
        self.assertEqual(result.returncode, 1, result.stderr)  # loaded; then no display
        self.assertIn("maqam: " + path + ": no pitch within 50 cents of C+ C% D+ D% E+ F+ F% G+ G% A+ A% B+ above C; "
                      "they keep 24-tone equal temperament\n", result.stderr)

    def test_wrong_options(self):
        for args, says in [(["--transpose", "13"], "--transpose"), (["--transpose", "x"], "--transpose"),
                           (["--intonation", "nowhere"], "no intonation 'nowhere'"),
                           (["--fast"], "unknown option"), (["stray"], "unexpected argument")]:
            with self.subTest(args=args):
                result = self.run_program(args)
                self.assertEqual(result.returncode, 2)
                self.assertIn(says, result.stderr)
                self.assertEqual(result.stdout, "")

    def test_help_and_version(self):
        result = self.run_program(["--help"])
        self.assertEqual(result.returncode, 0)
        self.assertTrue(result.stdout.startswith("usage: maqam"))
        preset_folder = os.path.join(os.path.dirname(PROGRAM), "intonation")
        self.assertIn(preset_folder, result.stdout)
        self.assertTrue(os.path.isfile(os.path.join(preset_folder, "arab", "rast.ascl")))
        result = self.run_program(["--version"])
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout, r"^maqam \d+\.\d+\.\d+\n$")

    def test_presets_start_from_any_folder(self):
        # The sample comes from the working folder, the presets from the program's own.
        os.symlink(SAMPLE, os.path.join(self.scratch, "piano.wav"))
        result = self.run_program(["--intonation", "arab", "--transpose", "-12"], cwd=self.scratch)
        self.assertEqual(result.returncode, 1, "it gets as far as looking for the display")
        self.assertIn("cannot open X11 display", result.stderr)


if __name__ == "__main__":
    unittest.main()
