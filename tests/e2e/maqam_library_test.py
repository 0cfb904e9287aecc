"""The maqam library on the digit keys: the real program started with
--maqamat, its sound captured and each note measured against equal-tempered
pitches worked out here; its maqam readout read back; and what it refuses."""

import os
import subprocess
import time
import unittest

import audio
import intonation_test
import music
from harness import PROGRAM, Instrument, Xvfb

f = music.frequency


class Heard(unittest.TestCase):
    """Library maqamat of three families, one on a quarter-tone tonic, and one
    moved to another tonic, played in one run."""

    @classmethod
    def setUpClass(cls):
        cls.xvfb = Xvfb()

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.stop()

    play = intonation_test.Heard.play

    def test_library_maqamat_on_the_digits(self):
        self.play(["--maqamat", "Suznak,Huzam,Nawa Athar,Hijaz@G"], [
            (None, "dhj", [f("D%4"), f("G#4"), f("B4")]),   # Suznak: Rast on C, Hijaz on G
            ("2", "adf", [f("D%4"), f("G4"), f("G#4")]),     # Huzam on E half-flat: Sikah, Hijaz on G
            ("3", "dfj", [f("D#4"), f("F#4"), f("B4")]),     # Nawa Athar on C: E-flat, F-sharp, B
            ("4", "asf", [f("G3"), f("G#3"), f("C4")]),      # Hijaz on G: G3 A-flat3 ... C4
            ("5", "a", [f("G3")]),                           # past the list: Hijaz on G still
        ])

    def test_library_maqamat_under_arab(self):
        # Each jins takes the cents the preset's own maqamat give it; the
        # tonics stay where 24-tone equal temperament puts them.
        self.play(["--maqamat", "Suznak,Huzam,Nawa Athar", "--intonation", "arab"], [
            # Rast on C as in Rast, Hijaz on G in its form on F (Saba's upper jins).
            (None, "dhj", intonation_test.above(f("C4"), [342, 796, 1115])),
            # Sikah on E half-flat as in Sigah, Hijaz on G as on F.
            ("2", "adf", intonation_test.above(f("D%4"), [0, 360, 454])),
            # Nawa Athar: no preset places its lower jins (equal), Hijaz on G as on F.
            ("3", "dhj", intonation_test.above(f("C4"), [300, 794, 1113])),
        ])

    def test_tuning_files_of_any_size(self):
        # Each degree takes the file's pitch nearest its 24-tone position.
        folder = os.path.join(intonation_test.DATA, "any-size")
        c4 = f("C4")
        self.play(["--maqamat", "Rast,Suznak", "--intonation", folder], [
            (None, "sdgjk", intonation_test.above(c4, [204, 342, 702, 1056, 1200])),  # twelve pitches
            ("2", "sdhjk", intonation_test.above(c4, [204, 355, 792, 1110, 1200])),  # nine pitches
        ])

    def test_a_daws_own_rast_as_a_tuning_library_keeps_it(self):
        # Written by other people (tests/data/intonation/third-party/SOURCE.md):
        # twelve named pitches from C, and a reference pitch whose octave no
        # integer holds, which is refused in its line while the pitches play.
        folder = os.path.join(intonation_test.DATA, "third-party")
        stderr = self.play(["--intonation", folder], [
            (None, "asdfghjk", intonation_test.above(f("C4"), [0, 204, 342, 498, 702, 906, 1056, 1200])),
        ])
        self.assertIn('rast.ascl:36: REFERENCE_PITCH not used: not OCTAVE NOTE_INDEX FREQUENCY_HZ: '
                      '"99999999999999 0 440.000000"', stderr)


class Shown(unittest.TestCase):
    """The readout names a library maqam, and a moved one as players say it."""

    def test_long_and_moved_names(self):
        xvfb = Xvfb()
        self.addCleanup(xvfb.stop)
        instrument = Instrument(xvfb, args=["--maqamat", "Rahat al-Arwah,Hijaz@G,Nahawand Hijaz-ending"])
        self.addCleanup(instrument.cleanup)
        time.sleep(0.5)
        instrument.key("a")
        expected = ("Rahat al-Arwah", "A%3", music.readout(music.table_frequency("A%3")))
        self.assertEqual(instrument.wait_for_readouts(expected), expected)
        instrument.key("2")
        instrument.key("a")
        expected = ("Hijaz on G", "G3", music.readout(music.table_frequency("G3")))
        self.assertEqual(instrument.wait_for_readouts(expected), expected)
        instrument.key("3")
        instrument.key("a")
        expected = ("Nahawand Hijaz-ending", "C4", music.readout(music.table_frequency("C4")))
        self.assertEqual(instrument.wait_for_readouts(expected), expected)
        self.assertEqual(instrument.close(), 0)


class Refused(unittest.TestCase):
    """The library listed; wrong names and broken files: one line, status 2, no window."""

    def run_program(self, args):
        env = dict(os.environ, DISPLAY=":4711")  # no such display: a window would fail differently
        return subprocess.run([PROGRAM] + args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True, timeout=20)

    def test_list_maqamat(self):
        result = self.run_program(["--list-maqamat"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        families = [line for line in result.stdout.splitlines() if line.endswith(" family")]
        self.assertEqual(sorted(families), sorted(name + " family" for name in [
            "Ajam", "Bayati", "Hijaz", "Kurd", "Nahawand", "Nawa Athar", "Rast", "Saba", "Sikah"]))
        self.assertIn("  Huzam  (program ", result.stdout)
        self.assertEqual(result.stdout.count("(digit "), 8)
        self.assertGreaterEqual(result.stdout.count("(program "), 42)

    def test_an_unknown_name_names_the_closest(self):
        result = self.run_program(["--maqamat", "Rast,Hijazz"])
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr, "maqam: no maqam 'Hijazz' in the library; the closest: Hijaz, Hijazkar, "
                                        "Hisar (--list-maqamat lists them all)\n")

    def test_a_broken_library_file_names_its_line(self):
        folder = os.path.join(os.environ.get("TMPDIR", "/tmp"), "maqam-library-e2e-%d" % os.getpid())
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "mine.maqamat")
        with open(path, "w") as out:
            out.write("maqam Mine\n  family: Rast\n  tonic: C\n  ajnas: Rast on C, Hijas on G\n")
        self.addCleanup(lambda: (os.remove(path), os.rmdir(folder)))
        result = self.run_program(["--maqam-library", path, "--maqamat", "Mine"])
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr, "maqam: %s:4: maqam Mine: no jins \"Hijas\"\n" % path)

    def test_the_players_maqam_plays(self):
        folder = os.path.join(os.environ.get("TMPDIR", "/tmp"), "maqam-library-e2e-ok-%d" % os.getpid())
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "mine.maqamat")
        with open(path, "w") as out:
            out.write("maqam Mine\n  family: Mine\n  tonic: Dukah\n  ajnas: Hijaz on D, Hijaz on A\n")
        self.addCleanup(lambda: (os.remove(path), os.rmdir(folder)))
        result = self.run_program(["--maqam-library", folder, "--list-maqamat"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("Mine family\n  Mine  (program ", result.stdout)
        self.assertIn("    D4 D#4 F#4 G4 A4 A#4 C#5 D5\n", result.stdout)


if __name__ == "__main__":
    unittest.main()
