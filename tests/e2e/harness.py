"""Drives the real instrument: a private Xvfb, real key presses through XTEST,
screenshots, the sound OpenAL Soft mixed (captured to a WAV file), and a close
request as a window manager sends it."""

import os
import shutil
import subprocess
import tempfile
import time

BUILD = os.environ.get("MAQAM_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
PROGRAM = os.path.abspath(os.path.join(BUILD, "maqam"))
WM_CLOSE = os.path.abspath(os.path.join(BUILD, "tests", "e2e", "wm_close"))
SAMPLE = os.path.abspath(os.path.join(BUILD, "piano.wav"))


class Xvfb:
    """An X server of its own on a free display, 1600x1200 so the whole window fits.
    It never resets: a program started just as the previous one left would
    otherwise find the server resetting and fail to open the display."""

    def __init__(self, size="1600x1200x24"):
        read_fd, write_fd = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", size, "-nolisten", "tcp",
             "-noreset"],
            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class Instrument:
    """One run of the program in a scratch directory.

    audio: "null" discards the sound, "wave" captures it to self.wav_path,
           "none" simulates a machine without an audio device.
    sample: path of the file copied in as piano.wav, None for no sample, or a
            function that makes piano.wav, given its path.
    """

    def __init__(self, xvfb, audio="null", sample=SAMPLE, env=None):
        self.xvfb = xvfb
        self.dir = tempfile.mkdtemp(prefix="maqam-e2e-")
        if callable(sample):
            sample(os.path.join(self.dir, "piano.wav"))
        elif sample:
            shutil.copy(sample, os.path.join(self.dir, "piano.wav"))
        self.env = dict(os.environ, DISPLAY=xvfb.display)
        self.env.pop("ALSOFT_CONF", None)
        self.wav_path = os.path.join(self.dir, "capture.wav")
        if audio == "wave":
            conf = os.path.join(self.dir, "alsoft.conf")
            with open(conf, "w") as f:
                f.write("[general]\ndrivers = wave\nsample-type = int16\nchannels = mono\n"
                        "frequency = 44100\n[wave]\nfile = %s\n" % self.wav_path)
            self.env["ALSOFT_CONF"] = conf
            self.env.pop("ALSOFT_DRIVERS", None)
        elif audio == "none":
            self.env["ALSOFT_DRIVERS"] = "nonexistent"
        else:
            self.env["ALSOFT_DRIVERS"] = "null"
        self.env.update(env or {})
        self.stderr_path = os.path.join(self.dir, "stderr.txt")
        self._stderr = open(self.stderr_path, "w")
        self.process = subprocess.Popen([PROGRAM], cwd=self.dir, env=self.env,
                                        stdout=subprocess.DEVNULL, stderr=self._stderr)
        self.window = self._find_window()

    def _x(self, *args, check=True, timeout=30):
        return subprocess.run(list(args), env=self.env, check=check, timeout=timeout,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def _find_window(self, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("program exited with %d before its window showed" % self.process.returncode)
            found = self._x("xdotool", "search", "--onlyvisible", "--name", "^Maqam$", check=False)
            if found.returncode == 0 and found.stdout.split():
                window = found.stdout.split()[0]
                self._x("xdotool", "windowfocus", "--sync", window, check=False)
                time.sleep(0.3)  # first frame drawn
                return window
            time.sleep(0.05)
        raise RuntimeError("the Maqam window did not appear")

    def key(self, *keys, delay_ms=30):
        """Presses and releases keys, e.g. key("h"), key("shift+h"), key("Shift_R+h")."""
        self._x("xdotool", "key", "--delay", str(delay_ms), *keys)

    def keydown(self, key):
        self._x("xdotool", "keydown", key)

    def keyup(self, key):
        self._x("xdotool", "keyup", key)

    def screenshot(self, path=None):
        """Saves the window's picture as PNG and returns the path."""
        path = path or tempfile.mktemp(suffix=".png", dir=self.dir)
        self._x("import", "-window", self.window, path)
        return path

    def close(self, timeout=10):
        """Asks the window to close as a window manager does; returns the exit status."""
        self._x(WM_CLOSE, self.window)
        try:
            return self.process.wait(timeout=timeout)
        finally:
            self._stderr.close()

    def stderr(self):
        with open(self.stderr_path) as f:
            return f.read()

    def cleanup(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if not self._stderr.closed:
            self._stderr.close()
        shutil.rmtree(self.dir, ignore_errors=True)
