"""Started where no X display can be reached, the instrument says so in one
line and what to do, and ends with status 1: no abort, no core dump."""

import os
import subprocess
import tempfile
import unittest

from harness import PROGRAM, SAMPLE, program_lines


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


if __name__ == "__main__":
    unittest.main()
