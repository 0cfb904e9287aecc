#!/usr/bin/python3
"""Bench: a SoundFont voice against the built-in piano, through a PulseAudio
server of its own (null sink) and the program's shipped audio settings.

For each voice: CPU in the 10 s after start with no key pressed; the
stream's latency as the server reports it while a note sounds (a SoundFont
voice on OpenAL Soft older than 1.21 adds its render queue, 4 blocks of 64
frames at 48 kHz, to it); key -> sound: letter keys
pressed through XTEST, one at a time, from the moment before the press is
sent to the moment the server hands the note's first sound to its sink (the
sink's monitor, read as it comes), after silence and, for a SoundFont
voice, again while a MIDI note is held at the lowest velocity the voice
sounds (a note struck while others sound, where the synthesizer renders
ahead); then 84 notes at once (the 26 letter keys
held, each struck again with Shift so that the raised tones sound too: 52
letter-key notes; and 32 MIDI notes held from a JACK MIDI keyboard), with
CPU and the server's underruns over 10 s of that load.

With --buffering 192x3,192x2,... each voice plays once with each of those
OpenAL Soft bufferings (period_size x periods, in an alsoft.conf that is the
shipped one otherwise), to find the shortest queue that holds without
underruns; --no-voice leaves the SoundFont VOICE out.

Usage: MAQAM_BUILD=build /usr/bin/python3 bench/soundfont_bench.py [VOICE] [--presses N]
       [--buffering PxN,...] [--no-voice]"""

import ctypes
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from harness import BUILD, Instrument, PulseServer, Xvfb  # noqa: E402
from midi_keyboard import OUT, MidiKeyboard  # noqa: E402
from midi_rig import JACK_ARGS, JackServer  # noqa: E402
import soundfonts  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
LETTERS = "qwertyuiopasdfghjklzxcvbnm"


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def cpu_percent(pid, seconds):
    before, start = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return 100 * (cpu_seconds(pid) - before) / (time.monotonic() - start)


def stream_latency_ms(server):
    report = server.pactl("list", "sink-inputs").stdout
    found = re.findall(r"Buffer Latency: (\d+) usec\s+Sink Latency: (\d+) usec", report)
    return [(int(b) + int(k)) / 1000 for b, k in found]


class MonitorReader(threading.Thread):
    """Reads what the sink plays from its monitor, as raw mono 16-bit frames,
    in fragments of 1 ms, and notes when each read came: the time a frame
    reached the sink is at the latest the time of the read that brought it."""

    def __init__(self, pulse):
        super().__init__(daemon=True)
        self.rate = pulse.RATE
        self.process = subprocess.Popen(
            ["parec", "-d", pulse.MONITOR, "--raw", "--rate=%d" % pulse.RATE, "--channels=1",
             "--format=s16le", "--latency-msec=1"], env=pulse.env, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL)
        self.data, self.reads, self.lock = bytearray(), [], threading.Lock()
        self.start()

    def run(self):
        fd = self.process.stdout.fileno()
        while True:
            chunk = os.read(fd, 1 << 16)
            if not chunk:
                return
            now = time.monotonic()
            with self.lock:
                self.data += chunk
                self.reads.append((now, len(self.data) // 2))

    def frames(self):
        with self.lock:
            return len(self.data) // 2

    def peak(self, seconds):
        """The loudest sample of the last `seconds`."""
        with self.lock:
            samples = memoryview(bytes(self.data[-2 * int(seconds * self.rate):])).cast("h")
        return max((abs(v) for v in samples), default=0)

    def sound_after(self, frame, threshold=32, window=48):
        """Time of the read that brought the note begun after `frame`, None
        if none came. After silence (the 20 ms before no louder than
        threshold, of 32768), the note's first sample louder than that.
        While the last note still rings (the piano's do), the first 1 ms
        window whose change from sample to sample (an attack's sharp edge; a
        ringing note has little) is four times that of the 20 ms before."""
        with self.lock:
            before = max(0, frame - 20 * window)
            samples = memoryview(bytes(self.data[2 * before:])).cast("h")
            reads = list(self.reads)
        start = frame - before

        def brought(index):
            return next(t for t, total in reads if total > before + index)

        if all(abs(v) <= threshold for v in samples[:start]):
            loud = next((i for i in range(start, len(samples)) if abs(samples[i]) > threshold), None)
            return None if loud is None else brought(loud)

        def edges(first, end):
            steps = [samples[i] - samples[i - 1] for i in range(max(1, first), end)]
            return (sum(v * v for v in steps) / max(1, len(steps))) ** 0.5

        floor = max(threshold, 4 * edges(0, start))
        for first in range(start, len(samples) - window + 1, window):
            if edges(first, first + window) > floor:
                return brought(first + window - 1)
        return None

    def stop(self):
        self.process.terminate()
        self.process.wait()


class Presser:
    """Presses keys through XTEST, straight from here, so the time taken just
    before a press is the press's own (no process started for it)."""

    def __init__(self, display):
        self.x11, xtst = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.fake = xtst.XTestFakeKeyEvent
        self.display = self.x11.XOpenDisplay(display.encode())

    def keycode(self, key):
        return self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(key.encode()))

    def send(self, key, down):
        self.send_code(self.keycode(key), down)

    def send_code(self, code, down):
        """The press or release of a key by its keycode (keycode()): no
        look-up of the key, which takes tens of microseconds, before it goes."""
        self.fake(self.display, code, 1 if down else 0, 0)
        self.x11.XSync(self.display, 0)

    def close(self):
        self.x11.XCloseDisplay(self.display)


def key_to_sound_ms(xvfb, pulse, presses):
    """Key -> sound for `presses` letter keys, each held 150 ms, pressed 900 ms
    apart (the note's release heard out, silence before the next); returns
    the delays in ms and how many presses brought no sound."""
    monitor, presser = MonitorReader(pulse), Presser(xvfb.display)
    delays, missed = [], 0
    try:
        time.sleep(0.5)
        for i in range(presses):
            key = LETTERS[(7 + 5 * i) % len(LETTERS)]  # middle and upper keys, no two alike in a row
            frame = monitor.frames()
            pressed = time.monotonic()
            presser.send(key, True)
            time.sleep(0.15)
            presser.send(key, False)
            time.sleep(0.75)
            heard = monitor.sound_after(frame)
            if heard is None:
                missed += 1
            else:
                delays.append(1000 * (heard - pressed))
    finally:
        presser.close()
        monitor.stop()
    return delays, missed


def quiet_drone(keyboard, pulse):
    """Holds E2 from the MIDI keyboard at the lowest velocity at which it
    sounds at all (peaks of 4 to 24 of 32768: below the level a key's onset
    is found by, so that onset is found as after silence, yet not silence
    for the voice). Returns that velocity, None if none fits."""
    monitor = MonitorReader(pulse)
    try:
        for velocity in range(1, 128):
            keyboard.note_on(40, velocity)
            time.sleep(0.3)
            peak = monitor.peak(0.2)
            if 4 <= peak <= 24:
                return velocity
            keyboard.note_off(40)
            time.sleep(0.3)
            if peak > 24:
                return None
    finally:
        monitor.stop()
    return None


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def run(options, presses, conf=None):
    xvfb, pulse, jack = Xvfb(), PulseServer(log=True), JackServer(period=256)
    result = {}
    try:
        args = JACK_ARGS + options
        env = dict(jack.env)
        if conf:
            env["ALSOFT_CONF"] = conf
        program = Instrument(xvfb, audio=pulse, args=args, env=env)
        pid = program.process.pid
        jack.wait_for_port("Maqam:in")
        keyboard = MidiKeyboard(jack)
        jack.connect(OUT, "Maqam:in")
        time.sleep(0.5)
        result["idle"] = cpu_percent(pid, 10)
        program.keydown("h")
        latencies = []
        for _ in range(5):
            time.sleep(0.15)
            latencies += stream_latency_ms(pulse)
        program.keyup("h")
        result["latency"] = statistics.median(latencies) if latencies else float("nan")
        time.sleep(1.5)
        result["key"], result["missed"] = key_to_sound_ms(xvfb, pulse, presses)
        result["held"], result["held missed"] = [], 0
        if options:
            drone = quiet_drone(keyboard, pulse)
            if drone:
                result["held"], result["held missed"] = key_to_sound_ms(xvfb, pulse, presses)
                keyboard.note_off(40)
        time.sleep(1)
        before = pulse.underruns()
        for key in LETTERS:
            program.keydown(key)
        program.keydown("Shift_L")
        for key in LETTERS:
            program.keyup(key)
            program.keydown(key)
        for note in range(40, 72):
            keyboard.note_on(note, 100)
        result["load"] = cpu_percent(pid, 10)
        result["underruns"] = pulse.underruns() - before
        for note in range(40, 72):
            keyboard.note_off(note)
        for key in LETTERS:
            program.keyup(key)
        program.keyup("Shift_L")
        keyboard.close()
        program.close()
        program.cleanup()
    finally:
        pulse.cleanup()
        jack.stop()
        xvfb.stop()
    return result


def buffering_conf(folder, buffering):
    """An alsoft.conf that is the shipped one with `buffering` ("192x2":
    period_size x periods) in place of its own; None for "shipped"."""
    if buffering == "shipped":
        return None
    size, periods = buffering.split("x")
    with open(os.path.join(HERE, "..", "assets", "alsoft.conf")) as f:
        conf = f.read()
    conf = re.sub(r"^period_size = \d+$", "period_size = " + size, conf, flags=re.M)
    conf = re.sub(r"^periods = \d+$", "periods = " + periods, conf, flags=re.M)
    path = os.path.join(folder, "alsoft-%s.conf" % buffering)
    with open(path, "w") as f:
        f.write(conf)
    return path


def take_option(args, name, default):
    if name not in args:
        return default
    at = args.index(name)
    value = args[at + 1]
    del args[at:at + 2]
    return value


def main():
    args = sys.argv[1:]
    presses = int(take_option(args, "--presses", 40))
    bufferings = take_option(args, "--buffering", "shipped").split(",")
    with_voice = "--no-voice" not in args
    args = [a for a in args if a != "--no-voice"]
    voice = args[0] if args else "Reed Organ"
    scratch = tempfile.mkdtemp(prefix="maqam-bench-")
    sine = os.path.join(scratch, "sine.sf2")
    soundfonts.write_sine_sf2(sine)
    # The piano, the SoundFont voice, and a sine that sounds in full from its
    # first sample: its key -> sound is the sound path's alone, without an
    # instrument's attack.
    voices = [("piano", [])] + ([(voice, ["--voice", voice])] if with_voice else []) + [
        ("sine (no attack)", ["--soundfont", sine, "--voice", "0:0"])]
    print("load average before: %s" % open("/proc/loadavg").read().split()[:3])
    print("%-10s %-18s %10s %18s %28s %28s %14s %10s" % (
        "buffering", "voice", "idle CPU %", "stream latency ms", "key -> sound ms p50/p90/max",
        "the same, a note held", "84 notes CPU %", "underruns"))

    def delays(values, missed):
        text = ("%.1f / %.1f / %.1f" % (percentile(values, 50), percentile(values, 90), max(values))
                if values else "none heard" if missed else "-")
        return text + (" (%d unheard)" % missed if missed else "")

    try:
        for buffering in bufferings:
            conf = buffering_conf(scratch, buffering)
            for name, options in voices:
                r = run(options, presses, conf)
                print("%-10s %-18s %10.1f %18s %28s %28s %14.1f %10d" % (
                    buffering, name, r["idle"], "%.1f" % r["latency"], delays(r["key"], r["missed"]),
                    delays(r["held"], r["held missed"]), r["load"], r["underruns"]), flush=True)
        print("load average after: %s" % open("/proc/loadavg").read().split()[:3])
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
