"""Drives the real instrument: a private Xvfb, real key presses through XTEST,
screenshots, the sound OpenAL Soft mixed (captured to a WAV file, or played
through a PulseAudio server of the test's own and recorded from it), and a
close request as a window manager sends it."""

import contextlib
import ctypes
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import numpy

import audio

BUILD = os.environ.get("MAQAM_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
PROGRAM = os.path.abspath(os.path.join(BUILD, "maqam"))
WM_CLOSE = os.path.abspath(os.path.join(BUILD, "tests", "e2e", "wm_close"))
SAMPLE = os.path.abspath(os.path.join(BUILD, "piano.wav"))


# How many times slower than a plain build the program runs: 3 under
# ThreadSanitizer (the ThreadSanitizer build sets it), where starting and
# ending take that much longer.
SLOWDOWN = float(os.environ.get("MAQAM_SLOWDOWN", "1"))


# Lines the libraries print on their own on this test set-up (SFML on Xvfb's GLX).
LIBRARY_LINES = {"Setting vertical sync not supported"}


# The line the program writes when it finds no MIDI system (no ALSA
# sequencer, no JACK server), as on the test machines unless a test starts a
# JACK server for it; the reason in the middle depends on the machine.
NO_MIDI_LINE = re.compile(r"maqam: no MIDI ports: .*; playing without MIDI$")
# The line it writes instead when it opened its ports: the system, the client
# and the three ports' names (bend, MTS, in).
MIDI_LINE = re.compile(r'maqam: MIDI on (ALSA|JACK), client "([^"]*)": bend (\S+), MTS (\S+), in (\S+)$')


def scratch_dir(prefix):
    """A new scratch directory, in memory (/dev/shm) where the machine has it.
    The captures the tests measure are written there as the sound is mixed:
    on a disk busy with other work (a package install, a build written back)
    a write to a file may wait on the file system, and OpenAL Soft's wave
    writer, waiting with it, would then mix the notes struck meanwhile all at
    once."""
    memory = "/dev/shm"
    if os.path.isdir(memory) and os.access(memory, os.W_OK | os.X_OK):
        return tempfile.mkdtemp(prefix=prefix, dir=memory)
    return tempfile.mkdtemp(prefix=prefix)


def program_lines(stderr):
    """The lines of standard error, without those the libraries print on their
    own and the one saying where the MIDI ports are or that there are none."""
    return [line for line in stderr.splitlines()
            if line.strip() and line not in LIBRARY_LINES and not NO_MIDI_LINE.match(line)
            and not MIDI_LINE.match(line)]


# Where the labels are, in the 800x600 drawing space: one line of size 50
# text each for the maqam, tone and frequency readouts, and the credit line.
READOUT_BAND = (0, 0, 800, 300)
CREDIT_BOX = (600, 570, 200, 30)


class Xvfb:
    """An X server of its own on a free display, 1600x1200 so the whole window fits.

    repeat: (delay, interval) of the keyboard's auto-repeat in ms, or None for
    the server's default. It can only be chosen here: Xvfb ignores `xset r rate`."""

    def __init__(self, size="1600x1200x24", repeat=None, display=None):
        """display: the display (":N") to take; by default a free one."""
        read_fd, write_fd = os.pipe()
        options = ["-ardelay", str(repeat[0]), "-arinterval", str(repeat[1])] if repeat else []
        self.process = subprocess.Popen(
            ["Xvfb"] + ([display] if display else []) +
            ["-displayfd", str(write_fd), "-screen", "0", size, "-nolisten", "tcp",
             "-noreset"] + options,
            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def key_repeat(self):
        """The server's auto-repeat as `xset q` reports it: (delay in seconds
        before the first repeat, repeats a second)."""
        report = subprocess.run(["xset", "-display", self.display, "q"], check=True, timeout=30,
                                stdout=subprocess.PIPE, text=True).stdout
        found = re.search(r"auto repeat delay:\s*(\d+)\s+repeat rate:\s*(\d+)", report)
        return int(found.group(1)) / 1000.0, int(found.group(2))

    def set_layout(self, layout):
        """Makes layout (e.g. "fr", "ara", "us,fr" for two groups) the keyboard's."""
        subprocess.run(["setxkbmap", "-display", self.display, "-layout", layout], check=True,
                       timeout=30)

    def keycodes(self):
        """The server's keycode of each key position, by XKB key name ("AD01": 24)."""
        keymap = subprocess.run(["xkbcomp", "-xkb", self.display, "-"], check=True, timeout=30,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
        return {name: int(code) for name, code in re.findall(r"<(\w+)>\s*=\s*(\d+)\s*;", keymap)}

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class Keyboard:
    """The physical keys of an X server's keyboard, pressed through XTEST by
    position (XKB key name such as "AD01", the key Q on a US keyboard),
    whatever the layout prints on them."""

    def __init__(self, xvfb):
        self._x11 = ctypes.CDLL("libX11.so.6")
        self._xtst = ctypes.CDLL("libXtst.so.6")
        self._x11.XOpenDisplay.restype = ctypes.c_void_p
        self._x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self._x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self._x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self._x11.XkbLockGroup.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint]
        self._xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                 ctypes.c_ulong]
        self._display = self._x11.XOpenDisplay(xvfb.display.encode())
        if not self._display:
            raise RuntimeError("cannot connect to " + xvfb.display)
        self.codes = xvfb.keycodes()

    def _send(self, position, down):
        self._xtst.XTestFakeKeyEvent(self._display, self.codes[position], 1 if down else 0, 0)
        self._x11.XSync(self._display, 0)

    def down(self, *positions):
        for position in positions:
            self._send(position, True)

    def up(self, *positions):
        for position in positions:
            self._send(position, False)

    def tap(self, *positions, shift=False, gap=0.03):
        """Presses and releases each position in turn (with the left Shift
        held around each if shift), gap seconds apart."""
        for position in positions:
            if shift:
                self.down("LFSH")
            self.down(position)
            self.up(position)
            if shift:
                self.up("LFSH")
            time.sleep(gap)

    def lock_group(self, group):
        """Switches the keyboard to its layout number group (0 the first), as
        a layout switch key does."""
        self._x11.XkbLockGroup(self._display, 0x100, group)  # the core keyboard
        self._x11.XSync(self._display, 0)

    def close(self):
        self._x11.XCloseDisplay(self._display)


class PulseServer:
    """A PulseAudio server of its own, as a desktop has one: a null sink "out"
    (48 kHz) for the default output, whose monitor records what it plays.
    The server lives in a scratch directory (socket, cookie, log), so it
    touches nothing of the machine's. stop() and start() again on the same
    socket are a restart as a desktop sees one (a crash, an update).

    log: keep the server's debug log (log_path), where it notes every
    underrun of a stream."""

    RATE = 48000
    MONITOR = "out.monitor"  # the source that records what the sink plays

    def __init__(self, log=False):
        self.dir = tempfile.mkdtemp(prefix="maqam-pulse-")
        self.socket = os.path.join(self.dir, "native")
        self.log_path = os.path.join(self.dir, "pulse.log") if log else None
        # The clients' side: the program (through OpenAL Soft) and parec/pactl.
        self.env = dict(os.environ, PULSE_SERVER="unix:" + self.socket,
                        PULSE_COOKIE=os.path.join(self.dir, "cookie"), ALSOFT_DRIVERS="pulse")
        self.process = None
        self.start()

    def start(self, timeout=20):
        logging = (["--log-level=debug", "--log-target=file:" + self.log_path]
                   if self.log_path else ["--log-target=stderr"])
        # Its own home and runtime folders: the server keeps its cookie and
        # state there, not in the user's.
        server_env = dict(os.environ, HOME=self.dir, XDG_RUNTIME_DIR=self.dir,
                          XDG_CONFIG_HOME=self.dir)
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
             "--use-pid-file=no"] + logging +
            ["-L", "module-null-sink sink_name=out rate=%d" % self.RATE,
             "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + self.socket],
            env=server_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + timeout
        while self.pactl("set-default-sink", "out").returncode != 0:
            if self.process.poll() is not None or time.time() > deadline:
                raise RuntimeError("the PulseAudio server did not start")
            time.sleep(0.1)

    def pactl(self, *args):
        return subprocess.run(["pactl"] + list(args), env=self.env, timeout=30, text=True,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def record(self, path, wait=True, timeout=10):
        """Starts recording what the sink plays, mono, to the WAV file at path,
        and returns the recorder (for end_recording). A fresh null sink first
        mixes one block of 2 s before it follows a client's shorter latency:
        with wait, this returns only once sound arrives, so that nothing
        played afterwards is missed. A recording ends by itself when the
        server goes."""
        recorder = subprocess.Popen(["parec", "-d", self.MONITOR, "--file-format=wav",
                                     "--rate=%d" % self.RATE, "--channels=1", "--format=s16le",
                                     "--latency-msec=20", path],
                                    env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + timeout
        while wait and (not os.path.exists(path) or os.path.getsize(path) < 44 + self.RATE // 10):
            if recorder.poll() is not None or time.time() > deadline:
                self.end_recording(recorder)
                raise RuntimeError("nothing could be recorded from the PulseAudio server")
            time.sleep(0.02)
        return recorder

    @staticmethod
    def end_recording(recorder):
        """Ends a recording cleanly (parec then completes the WAV header)."""
        if recorder.poll() is None:
            recorder.terminate()
        recorder.wait(timeout=10)

    def underruns(self):
        """How often the server has found a playing stream empty when its sink
        wanted sound, as its log says (log=True); each is a gap in the sound."""
        with open(self.log_path, errors="replace") as f:
            return f.read().count("Implicit underrun of")

    def stop(self, crash=True):
        """Ends the server: killed outright as a crash (the default), or asked to quit."""
        if self.process and self.process.poll() is None:
            self.process.kill() if crash else self.process.terminate()
            self.process.wait(timeout=10)

    def restart(self):
        self.stop()
        self.start()

    def cleanup(self):
        self.stop(crash=False)
        shutil.rmtree(self.dir, ignore_errors=True)


class Instrument:
    """One run of the program in a scratch directory.

    audio: "null" discards the sound, "wave" captures it to self.wav_path
           ("wave-user": with the program's own audio settings in effect),
           "none" simulates a machine without an audio device, a PulseServer
           plays through that server while it records to self.wav_path,
           "configured" leaves the choice to OpenAL Soft's configuration files.
    wave_settings: more lines for the [general] section of OpenAL Soft's
           settings when audio is "wave" ("resampler = cubic\n", say).
    sample: path of the file copied in as piano.wav, None for no sample, or a
            function that makes piano.wav, given its path.
    program: the executable to start (an installed one, say); the build's by default.
    args: its command-line arguments (["--midi", "jack"], say); none by default.
    cwd: the working directory to start it in, used as it is (no sample is
         copied in); by default the scratch directory. The scratch directory
         self.dir holds the capture and the logs either way.
    settle: after the window shows, wait for its first frame before the
            test goes on; False hands the window over the moment it shows.
    """

    recorder = None  # parec, while the sound is recorded from a PulseServer
    window_timeout = 20 * SLOWDOWN  # seconds the window may take to show

    def __init__(self, xvfb, audio="null", sample=SAMPLE, env=None, program=PROGRAM, cwd=None,
                 wave_settings="", args=(), settle=True):
        self.xvfb = xvfb
        self.settle = settle
        self.program = program
        self.args = list(args)
        self.dir = scratch_dir("maqam-e2e-")
        self.cwd = cwd or self.dir
        if cwd is None and callable(sample):
            sample(os.path.join(self.dir, "piano.wav"))
        elif cwd is None and sample:
            shutil.copy(sample, os.path.join(self.dir, "piano.wav"))
        self.env = dict(os.environ, DISPLAY=xvfb.display)
        self.env.pop("ALSOFT_CONF", None)
        self.wav_path = os.path.join(self.dir, "capture.wav")
        if isinstance(audio, PulseServer):
            self.env.update(audio.env)
            self.recorder = audio.record(self.wav_path)
        elif audio in ("wave", "wave-user"):
            # "wave" hands the settings to the program as ALSOFT_CONF, which
            # then leaves OpenAL Soft's settings to them alone; "wave-user"
            # puts them in the user's folder, read before the program's own.
            folder = os.path.join(self.dir, "xdg") if audio == "wave-user" else self.dir
            os.makedirs(folder, exist_ok=True)
            conf = os.path.join(folder, "alsoft.conf")
            with open(conf, "w") as f:
                f.write("[general]\ndrivers = wave\nsample-type = int16\nchannels = mono\n"
                        "frequency = 44100\n%s[wave]\nfile = %s\n" % (wave_settings, self.wav_path))
            if audio == "wave-user":
                self.env["XDG_CONFIG_HOME"] = folder
            else:
                self.env["ALSOFT_CONF"] = conf
            self.env.pop("ALSOFT_DRIVERS", None)
        elif audio == "none":
            self.env["ALSOFT_DRIVERS"] = "nonexistent"
        elif audio == "configured":
            self.env.pop("ALSOFT_DRIVERS", None)
        else:
            self.env["ALSOFT_DRIVERS"] = "null"
        # No JACK server unless a test hands one over (midi_rig.JackServer.env):
        # a server someone else runs on this machine stays out of the test.
        self.env["JACK_DEFAULT_SERVER"] = "maqam-e2e-no-server"
        self.env.update(env or {})
        self.stderr_path = os.path.join(self.dir, "stderr.txt")
        try:
            self._start()
        except Exception:
            self.cleanup()
            raise

    def _start(self, attempts=3):
        """Starts the program and waits for its window. On a busy machine
        connecting to the X server now and then fails and the window library
        gives up at once; that start is tried again, any other failure is not."""
        for attempt in range(attempts):
            self._stderr = open(self.stderr_path, "w")
            self.process = subprocess.Popen([self.program] + self.args, cwd=self.cwd, env=self.env,
                                            stdout=subprocess.DEVNULL, stderr=self._stderr)
            try:
                self.window = self._find_window(self.window_timeout)
                return
            except RuntimeError:
                if attempt + 1 == attempts or "open X11 display" not in self.stderr():
                    raise
                self._stderr.close()
                time.sleep(0.5)

    def _x(self, *args, check=True, timeout=30):
        return subprocess.run(list(args), env=self.env, check=check, timeout=timeout,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def _find_window(self, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.process.poll() is not None:
                self._stderr.flush()
                raise RuntimeError("program exited with %d before its window showed; it wrote:\n%s"
                                   % (self.process.returncode, self.stderr()))
            found = self._x("xdotool", "search", "--onlyvisible", "--name", "^Maqam$", check=False)
            if found.returncode == 0 and found.stdout.split():
                window = found.stdout.split()[0]
                self._x("xdotool", "windowfocus", "--sync", window, check=False)
                if self.settle:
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

    @contextlib.contextmanager
    def holding(self, key):
        """Holds a key down (e.g. Shift_L) for the length of a with block, as a
        player holds Shift. Each key press carries the Shift state it was
        made with, and the key's repeats carry it as it is while they come."""
        self.keydown(key)
        try:
            yield
        finally:
            self.keyup(key)

    def play(self, keys, gaps):
        """Presses keys one after another, waiting gaps[i] seconds after key i
        is sent (gaps may be one number for all). A key sent late, on a busy
        machine, delays the rest: the notes never come closer than asked."""
        gaps = gaps if isinstance(gaps, (list, tuple)) else [gaps] * len(keys)
        for key, gap in zip(keys, gaps):
            self.key(key, delay_ms=0)
            time.sleep(gap)

    def resize(self, width, height):
        """Resizes the window, first moving it to the corner of the screen so
        it all stays in view (the screen has no window manager to do either)."""
        self._x("xdotool", "windowmove", self.window, "0", "0")
        self._x("xdotool", "windowsize", "--sync", self.window, str(width), str(height))

    def size(self):
        """The window's (width, height) in pixels."""
        shell = self._x("xdotool", "getwindowgeometry", "--shell", self.window).stdout
        values = dict(line.split("=", 1) for line in shell.split())
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def screenshot(self, path=None):
        """Saves the window's picture as PNG and returns the path."""
        path = path or tempfile.mktemp(suffix=".png", dir=self.dir)
        self._x("import", "-window", self.window, path)
        return path

    def picture(self):
        """The window's picture scaled to the 800x600 drawing space: an array
        of grey levels 0 to 255, indexed [y, x]."""
        png = self.screenshot()
        raw = subprocess.run(["convert", png, "-resize", "800x600!", "-colorspace", "gray",
                              "-depth", "8", "gray:-"], check=True, stdout=subprocess.PIPE).stdout
        return numpy.frombuffer(raw, dtype=numpy.uint8).reshape(600, 800).astype(int)

    def read(self, box, scale=1, png=None, lines=1):
        """Reads the text in box = (x, y, width, height) of the drawing space
        with OCR: white on black becomes black on white. Returns the text of
        each line, or of the only line if lines is 1."""
        png = png or self.screenshot()
        x, y, w, h = box
        crop = os.path.join(self.dir, "crop.png")
        subprocess.run(["convert", png, "-resize", "800x600!", "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                        "+repage", "-colorspace", "gray", "-negate", "-resize", "%d%%" % (100 * scale),
                        "-bordercolor", "white", "-border", "20", crop], check=True)
        text = subprocess.run(["tesseract", crop, "-", "--psm", "7" if lines == 1 else "6"],
                              check=True, text=True, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL).stdout
        found = [" ".join(line.split()) for line in text.splitlines() if line.strip()]
        return " ".join(found) if lines == 1 else found

    def readouts(self):
        """The maqam, tone and frequency readouts as read from the screen, top
        to bottom (a tuple of however many lines of text the band holds)."""
        return tuple(self.read(READOUT_BAND, lines=3))

    def credit(self):
        return self.read(CREDIT_BOX, scale=4)

    def wait_for_readouts(self, expected, timeout=10):
        """Polls the screen until it shows the expected (maqam, tone, frequency);
        returns what it read last."""
        deadline = time.time() + timeout
        while True:
            seen = self.readouts()
            if seen == tuple(expected) or time.time() > deadline:
                return seen
            time.sleep(0.1)

    def close(self, timeout=10 * SLOWDOWN):
        """Asks the window to close as a window manager does; returns the exit status."""
        if self.recorder:
            # First, so that the end of the program's stream is not heard as a click.
            PulseServer.end_recording(self.recorder)
        self._x(WM_CLOSE, self.window)
        try:
            return self.process.wait(timeout=timeout)
        finally:
            self._stderr.close()

    def sound(self):
        """The captured sound (samples, rate); the file is complete once the program has ended."""
        return audio.read_wav(self.wav_path)

    def stderr(self):
        with open(self.stderr_path) as f:
            return f.read()

    def cleanup(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.recorder and self.recorder.poll() is None:
            self.recorder.kill()
            self.recorder.wait()
        if not self._stderr.closed:
            self._stderr.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class InstrumentTest(unittest.TestCase):
    """A test case with an X server of its own; start() runs the program in it
    and cleans up after the test."""

    def setUp(self):
        self.xvfb = Xvfb()
        self.addCleanup(self.xvfb.stop)

    def start(self, **options):
        instrument = Instrument(self.xvfb, **options)
        self.addCleanup(instrument.cleanup)
        return instrument
