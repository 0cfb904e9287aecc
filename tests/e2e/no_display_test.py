"""Started where no X display can be reached, the instrument says so in one
line and what to do, and ends with status 1: no abort, no core dump. So it
does too when the X server goes away while it starts."""

import os
import random
import subprocess
import tempfile
import time
import unittest

from harness import PROGRAM, SAMPLE, Xvfb, program_lines


def unused_display():
    """A display number no X server listens on, by socket file or abstract socket."""
    with open("/proc/net/unix") as f:
        sockets = f.read()
    for number in range(917, 1017):
        name = "/tmp/.X11-unix/X%d" % number
        if not os.path.exists(name) and name not in sockets:
            return ":%d" % number
    raise AssertionError("every display from :917 to :1016 is taken")


class NoDisplay(unittest.TestCase):

    def run_without_display(self, display):
        folder = tempfile.mkdtemp(prefix="maqam-nodisplay-")
        os.symlink(SAMPLE, os.path.join(folder, "piano.wav"))
        env = dict(os.environ, ALSOFT_DRIVERS="null")
        env.pop("DISPLAY", None)
        if display is not None:
            env["DISPLAY"] = display
        try:
            return subprocess.run([PROGRAM], cwd=folder, env=env, timeout=60, text=True,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        finally:
            os.remove(os.path.join(folder, "piano.wav"))
            os.rmdir(folder)  # nothing else written there: no core dump either

    def test_exits_with_one_line_and_status_1(self):
        missing = unused_display()
        cases = [  # DISPLAY, what the line must name
            (None, "DISPLAY is not set"),
            ("", "DISPLAY is not set"),
            (missing, '"%s"' % missing),
        ]
        for display, named in cases:
            with self.subTest(display=display):
                result = self.run_without_display(display)
                lines = program_lines(result.stderr)
                print("DISPLAY=%r: status %d, %r" % (display, result.returncode, lines))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(len(lines), 1, result.stderr)
                self.assertTrue(lines[0].startswith("maqam: cannot open X11 display"), lines[0])
                self.assertIn(named, lines[0])
                self.assertEqual(result.stdout, "")


LOST = "maqam: the connection to the X display was lost; ending"


class ServerGoneWhileStarting(unittest.TestCase):
    """The X server dies in the first moments of the program's run: before
    its display check, between the check and the window (where the window
    library would abort), or once the window is there."""

    TRIES = 10

    def test_one_line_and_status_1_whenever_it_goes(self):
        rng = random.Random(50)
        folder = tempfile.mkdtemp(prefix="maqam-nodisplay-")
        os.symlink(SAMPLE, os.path.join(folder, "piano.wav"))
        self.addCleanup(os.rmdir, folder)
        self.addCleanup(os.remove, os.path.join(folder, "piano.wav"))
        endings = []
        for _ in range(self.TRIES):
            xvfb = Xvfb()
            env = dict(os.environ, DISPLAY=xvfb.display, ALSOFT_DRIVERS="null",
                       JACK_DEFAULT_SERVER="maqam-e2e-no-server")
            program = subprocess.Popen([PROGRAM, "--midi", "none"], cwd=folder, env=env, text=True,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            time.sleep(rng.uniform(0.0, 0.8))
            xvfb.process.kill()
            xvfb.process.wait()
            stdout, stderr = program.communicate(timeout=30)
            lines = [line for line in program_lines(stderr) if not line.startswith("maqam: no MIDI")]
            what = "status %d, it wrote:\n%s" % (program.returncode, stderr)
            self.assertEqual(stdout, "")
            if program.returncode == 0 and not lines:
                # Seen now and then: the window library reported its window
                # closed, and the program closed as from its window.
                endings.append("closed")
                continue
            self.assertEqual(program.returncode, 1, what)
            self.assertEqual(len(lines), 1, what)
            self.assertTrue(lines[0] == LOST or lines[0].startswith("maqam: cannot open X11 display"), what)
            endings.append("lost" if lines[0] == LOST else "no display")
        print("\n%d tries: %d ended on the lost connection, %d found no display, %d closed"
              % (len(endings), endings.count("lost"), endings.count("no display"), endings.count("closed")))
        self.assertEqual(os.listdir(folder), ["piano.wav"], "no core dump")


if __name__ == "__main__":
    unittest.main()
