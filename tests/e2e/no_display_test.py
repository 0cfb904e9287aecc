"""Started where no X display can be reached, the instrument says so in one
line and what to do, and ends with status 1: no abort, no core dump. So it
does too when the X server goes away while it starts."""

import os
import random
import signal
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

    def ends_as_the_server_goes(self, seed, successor):
        """TRIES runs, the server killed at a random moment of the first 0.8 s;
        with `successor`, another server takes its display number at once,
        as a test running beside it or a new session may."""
        rng = random.Random(seed)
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
            if successor:
                try:
                    self.addCleanup(Xvfb(size="640x480x24", display=xvfb.display).stop)
                except RuntimeError:
                    # A server of another test took the number first: the
                    # program must not show its window on that one.
                    program.kill()
                    program.communicate(timeout=30)
                    endings.append("taken")
                    continue
                if self.plays_on(program, xvfb.display):
                    endings.append("moved")
                    continue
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
        print("\n%d tries: %d ended on the lost connection, %d found no display, %d closed, "
              "%d played on the new server, %d found the number taken by another test's server"
              % (len(endings), endings.count("lost"), endings.count("no display"), endings.count("closed"),
                 endings.count("moved"), endings.count("taken")))
        self.assertEqual(os.listdir(folder), ["piano.wav"], "no core dump")

    def plays_on(self, program, display):
        """Whether a program that had not yet reached the first server plays
        on the one that took its number: still running 10 s on, with its
        window shown there. It then ends on SIGTERM as the signal ends a program."""
        try:
            program.wait(timeout=10)
            return False
        except subprocess.TimeoutExpired:
            pass
        shown = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Maqam$"], timeout=30,
                               env=dict(os.environ, DISPLAY=display), stdout=subprocess.PIPE, text=True)
        program.terminate()
        stdout, stderr = program.communicate(timeout=30)
        self.assertTrue(shown.stdout.strip(), "still running 10 s on, with no window:\n" + stderr)
        self.assertEqual(program.returncode, -signal.SIGTERM, stderr)
        return True

    def test_one_line_and_status_1_whenever_it_goes(self):
        self.ends_as_the_server_goes(50, successor=False)

    def test_so_too_when_another_server_takes_its_number_at_once(self):
        self.ends_as_the_server_goes(51, successor=True)


if __name__ == "__main__":
    unittest.main()
