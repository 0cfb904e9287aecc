"""Measures the instrument against the reference build that redraws without
pause, side by side in one run, and prints the table. Started by bench/run.sh.

Every run starts each build in its own Xvfb, in a scratch directory holding
the program, piano.wav and (shipped build only) alsoft.conf, as a user would
have them. The user's own OpenAL configuration ($XDG_CONFIG_HOME/alsoft.conf)
picks the wave backend, which writes the mixed sound to a FIFO read here;
a preloaded shim (unbuffered.c) stamps each period as it is written. One run:

  start-up   spawn -> first frame shown (stamped by the program's bench trace)
  attack     F (pitch 1) and, in Ajam, Q (pitch 0.25), each alone
  idle       CPU over 10 s, after the audio device has gone to rest
  keys       N presses 20 ms apart via XTEST; delay from the press reaching
             the X server to the voice's play() returning
  one key    N presses of one key, each held 20 ms, 30 to 80 ms apart (a
             note repeated fast), timed the same way
  busy keys  both series again with two busy processes (shell loops)
             sharing the machine's cores, as a build or a browser does
  load       10 s of all 52 voices sounding with 6 keys auto-repeating: CPU,
             and how late each mixed period came (underruns)
  MIDI       (shipped build) N presses 20 ms apart on a JACK server of its
             own (dummy backend, 256 frames a period); delay from the press
             reaching the X server to the note-on arriving in another JACK
             client's process callback (midi_arrivals.cpp)

Then each build plays through a PulseAudio server of the bench's own (a null
sink, as a desktop's server with no sound card): CPU over the first 10 s after
start with no key pressed, the latency OpenAL Soft and the server report while
a note sounds, and the underruns the server counts during the same load.

Last, the shipped build with each of OpenAL Soft's resamplers in its
alsoft.conf: how much of the top notes' sound lies off their partials (the
noise a resampler folds back), and the CPU the same load costs.

MIDI: the shipped build, N presses 20 ms apart, on a JACK server of its own
(dummy backend, 256 frames a period): delay from the press reaching the X
server to the note-on arriving in another JACK client's process callback
(midi_arrivals.cpp), the moment a synth on that server could start the note.
"""

import argparse
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

# The X server the end-to-end tests use: 1600x1200, never resetting between
# programs; their PulseAudio server, music and sound measurements.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import audio  # noqa: E402
import music  # noqa: E402
from harness import PulseServer, Xvfb  # noqa: E402
import midi_rig  # noqa: E402
from pipewire_rig import PipeWireServer  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
OUT = os.path.join(ROOT, "build-bench")
# The bench's own programs, built with the shipped variant (bench/CMakeLists.txt).
TOOLS = {name: os.path.join(OUT, "shipped", "bench", name)
         for name in ("keysender", "wm_close", "unbuffered.so", "midi_arrivals")}
VARIANTS = ("shipped", "baseline")
RATE = 44100
TICKS = os.sysconf("SC_CLK_TCK")


class SoundReader(threading.Thread):
    """Reads the wave backend's output from a FIFO. The program may open its
    output more than once (it first checks that a device opens at all), so
    the FIFO is read again after each close; the last non-empty stream counts."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.path, self.data, self.stopping = path, bytearray(), False

    def run(self):
        while not self.stopping:
            fd = os.open(self.path, os.O_RDONLY)
            stream = bytearray()
            while True:
                chunk = os.read(fd, 1 << 16)
                if not chunk:
                    break
                stream += chunk
            os.close(fd)
            if stream:
                self.data = stream

    def stop(self, timeout=20):
        """Ends the reading once the program has gone."""
        self.stopping = True
        deadline = time.time() + timeout
        while self.is_alive() and time.time() < deadline:
            try:  # a writer that opens and leaves at once releases a waiting open
                os.close(os.open(self.path, os.O_WRONLY | os.O_NONBLOCK))
            except OSError:
                pass
            self.join(timeout=0.05)

    def samples(self):
        return np.frombuffer(bytes(self.data[44:len(self.data) & ~1]), dtype="<i2").astype(float)


def cpu_seconds(pid, tid=None):
    with open("/proc/%d/stat" % pid if tid is None else "/proc/%d/task/%s/stat" % (pid, tid)) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def memory_kib(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def with_resampler(conf, resampler):
    """The text of an alsoft.conf with its [general] resampler set, or with
    none ("default": OpenAL Soft's own choice)."""
    lines = [line for line in conf.splitlines() if not line.strip().startswith("resampler")]
    if resampler != "default":
        at = lines.index("[general]") + 1
        lines[at:at] = ["resampler = %s" % resampler]
    return "\n".join(lines) + "\n"


class Program:
    """One start of one build, from spawn to a clean close. Its sound goes to
    the wave backend and is read here, or with `pulse` to that PulseServer.
    `resampler` replaces the one of the shipped alsoft.conf."""

    def __init__(self, variant, xvfb, pulse=None, resampler=None, env=None, args=()):
        self.dir = tempfile.mkdtemp(prefix="maqam-bench-")
        build = os.path.join(OUT, variant)
        for name in ["maqam", "piano.wav"]:
            shutil.copy(os.path.join(build, name), self.dir)
        if variant == "shipped":
            with open(os.path.join(build, "alsoft.conf")) as f:
                conf = f.read()
            with open(os.path.join(self.dir, "alsoft.conf"), "w") as f:
                f.write(with_resampler(conf, resampler) if resampler else conf)
        self.trace = os.path.join(self.dir, "trace.txt")
        self.write_times = os.path.join(self.dir, "writes.txt")
        self.env = dict(os.environ, DISPLAY=xvfb.display, MAQAM_TRACE_FILE=self.trace)
        for key in ("ALSOFT_CONF", "ALSOFT_DRIVERS"):
            self.env.pop(key, None)
        # No MIDI unless a JACK server is handed over.
        self.env["JACK_DEFAULT_SERVER"] = "maqam-bench-no-server"
        self.env.update(env or {})
        self.reader = None
        if pulse:
            self.env.update(pulse.env)
        else:
            self.fifo = os.path.join(self.dir, "sound.fifo")
            os.mkfifo(self.fifo)
            xdg = os.path.join(self.dir, "xdg")
            os.mkdir(xdg)
            with open(os.path.join(xdg, "alsoft.conf"), "w") as f:
                f.write("[general]\ndrivers = wave\nsample-type = int16\nchannels = mono\n"
                        "frequency = %d\n[wave]\nfile = %s\n" % (RATE, self.fifo))
            self.env.update(XDG_CONFIG_HOME=xdg, MAQAM_UNBUFFERED=self.fifo,
                            MAQAM_WRITE_TIMES=self.write_times, LD_PRELOAD=TOOLS["unbuffered.so"])
            self.reader = SoundReader(self.fifo)
            self.reader.start()
        # No MIDI unless a JACK server is handed over.
        self.env["JACK_DEFAULT_SERVER"] = "maqam-bench-no-server"
        self.env.update(env or {})
        self.spawned = time.monotonic_ns()
        self.process = subprocess.Popen([os.path.join(self.dir, "maqam")] + list(args), cwd=self.dir, env=self.env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = self._find_window()

    def x(self, *args):
        return subprocess.run(list(args), env=self.env, check=True, stdout=subprocess.PIPE, text=True).stdout

    def _find_window(self):
        deadline = time.time() + 30
        while time.time() < deadline:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Maqam$"],
                                   env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            if found.stdout.split():
                window = found.stdout.split()[0]
                self.x("xdotool", "windowfocus", "--sync", window)
                return window
            time.sleep(0.02)
        raise RuntimeError("the Maqam window did not appear")

    def keys(self, *keys):
        self.x("xdotool", "key", "--delay", "30", *keys)

    def close(self):
        self.x(TOOLS["wm_close"], self.window)
        self.process.wait(timeout=20)
        trace = {}
        with open(self.trace) as f:
            for line in f:
                kind, value = line.split()
                trace.setdefault(kind, []).append(int(value))
        self.writes = []
        if self.reader:
            self.reader.stop()
            with open(self.write_times) as f:
                self.writes = [(int(t) / 1e9, int(n)) for t, n in (line.split() for line in f)]
        shutil.rmtree(self.dir, ignore_errors=True)
        return trace

    def threads_cpu(self):
        """CPU seconds of each of the program's threads, by thread id."""
        times = {}
        for tid in os.listdir("/proc/%d/task" % self.process.pid):
            try:
                times[tid] = cpu_seconds(self.process.pid, tid)
            except OSError:
                pass  # ended meanwhile
        return times


def note_attacks(samples):
    """For each note that starts from silence: ms from its first sounding frame
    to the first frame within 20 dB of its peak."""
    attacks, i = [], 0
    quiet = np.abs(samples) <= 2  # OpenAL Soft dithers its 16-bit output
    while True:
        starts = np.flatnonzero(~quiet[i:])
        if starts.size == 0:
            return attacks
        start = i + starts[0]
        rest = np.flatnonzero(quiet[start:])
        end = start + (rest[0] if rest.size else len(samples) - start)
        note = np.abs(samples[start:end])
        if note.size > RATE // 10:
            attacks.append(np.flatnonzero(note >= 0.1 * note.max())[0] * 1000 / RATE)
        i = end


def period_lateness(reads, since, until):
    """ms each mixed period was written after the earliest time the wave
    backend could have written it, over writes in [since, until]."""
    points = [(t, n) for t, n in reads if since <= t <= until]
    if len(points) < 2:
        return []
    due = np.array([n / (2 * RATE) for _, n in points])
    got = np.array([t for t, _ in points])
    offset = got - due
    return list((offset - offset.min()) * 1000)


def busy_processes(count=2):
    """Programs that keep a core busy each, until killed."""
    return [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(count)]


def one_run(variant, presses, busy_presses):
    xvfb = Xvfb()
    result = {}
    try:
        # Attack: F alone at pitch 1; then Ajam, and Q alone at pitch 0.25 (F2).
        prog = Program(variant, xvfb)
        prog.keys("f")
        time.sleep(2.8)
        prog.keys("2", "q")
        time.sleep(1.0)
        trace = prog.close()
        result["attack"] = note_attacks(prog.reader.samples())

        prog = Program(variant, xvfb)
        pid = prog.process.pid
        # Idle, once the audio device has rested (10 s after the last sound).
        time.sleep(max(0.0, 11.5 - (time.monotonic_ns() - prog.spawned) / 1e9))
        cpu0, t0 = cpu_seconds(pid), time.monotonic()
        time.sleep(10)
        result["idle_cpu"] = 100 * (cpu_seconds(pid) - cpu0) / (time.monotonic() - t0)
        result["idle_rss"] = memory_kib(pid, "VmRSS")

        sent = [int(s) for s in prog.x(TOOLS["keysender"], "presses", str(presses), "20").split()]
        time.sleep(0.3)
        one_sent = [int(s) for s in prog.x(TOOLS["keysender"], "onekey", str(presses)).split()]
        time.sleep(0.3)

        busy = busy_processes()
        try:
            time.sleep(0.5)
            busy_sent = [int(s) for s in
                         prog.x(TOOLS["keysender"], "presses", str(busy_presses), "20").split()]
            time.sleep(0.3)
            busy_one_sent = [int(s) for s in prog.x(TOOLS["keysender"], "onekey", str(busy_presses)).split()]
        finally:
            for p in busy:
                p.kill()
                p.wait()
        time.sleep(0.3)

        cpu0, t0 = cpu_seconds(pid), time.monotonic()
        prog.x(TOOLS["keysender"], "load", "10")
        t1 = time.monotonic()
        result["load_cpu"] = 100 * (cpu_seconds(pid) - cpu0) / (t1 - t0)
        result["peak_rss"] = memory_kib(pid, "VmHWM")
        trace = prog.close()
    finally:
        xvfb.stop()

    # The voices played, in the order of the press series above.
    plays = iter(trace.get("play", []))
    for key, stamps in (("delays", sent), ("one_delays", one_sent), ("busy_delays", busy_sent),
                        ("busy_one_delays", busy_one_sent)):
        played = [p for _, p in zip(stamps, plays)]
        result[key] = [(p - s) / 1e6 for s, p in zip(stamps, played)]
    result["missed"] = presses - len(result["delays"])
    result["busy_missed"] = busy_presses - len(result["busy_delays"])
    result["startup"] = (trace["frame"][0] - prog.spawned) / 1e6
    result["alc_latency"] = statistics.median(trace["latency_ns"]) / 1e6
    period = trace["frequency"][0] // trace["refresh"][0]
    result["period"] = period
    late = period_lateness(prog.writes, t0 + 0.5, t1)
    result["max_late"] = max(late) if late else float("nan")
    # With three periods queued, a period may come two periods late before the
    # device runs dry.
    budget = 2 * period * 1000 / RATE
    result["underruns"] = sum(1 for x in late if x > budget)
    result["budget"] = budget
    return result


def recording_run(presses, record):
    """The shipped build with or without --record take.mid (no MIDI ports in
    either): key -> voice start for presses 20 ms apart, then the load's
    CPU and how late its periods came, and how large the take grew."""
    xvfb = Xvfb()
    try:
        prog = Program("shipped", xvfb, args=["--record", "take.mid"] if record else [])
        pid = prog.process.pid
        time.sleep(1.0)
        sent = [int(s) for s in prog.x(TOOLS["keysender"], "presses", str(presses), "20").split()]
        time.sleep(0.3)
        cpu0, t0 = cpu_seconds(pid), time.monotonic()
        prog.x(TOOLS["keysender"], "load", "10")
        t1 = time.monotonic()
        load_cpu = 100 * (cpu_seconds(pid) - cpu0) / (t1 - t0)
        take = os.path.join(prog.dir, "take.mid")
        take_bytes = os.path.getsize(take) if record else 0  # before the close clears the folder
        trace = prog.close()
    finally:
        xvfb.stop()
    played = [p for _, p in zip(sent, trace.get("play", []))]
    period = trace["frequency"][0] // trace["refresh"][0]
    budget = 2 * period * 1000 / RATE
    late = period_lateness(prog.writes, t0 + 0.5, t1)
    return {"delays": [(p - s) / 1e6 for s, p in zip(sent, played)], "missed": presses - len(played),
            "load_cpu": load_cpu, "max_late": max(late) if late else float("nan"),
            "underruns": sum(1 for x in late if x > budget), "take_bytes": take_bytes}


def print_recording(recordings, runs):
    """The table of the recording part: the same play without and with --record."""
    def med(record, key):
        return statistics.median(r[key] for r in recordings[record])

    def delays(record, q):
        return "%.3f" % statistics.median(pct(r["delays"], q) for r in recordings[record])

    cpu = [r["load_cpu"] for r in recordings[True]], [r["load_cpu"] for r in recordings[False]]
    rows = [
        ("CPU, 52 voices + 6 keys repeating, 10 s (% of one core)", "%.2f" % med(False, "load_cpu"),
         "%.2f" % med(True, "load_cpu"), "with - without <= 1"),
        ("  its difference, median of the runs' pairs (points)",
         "", "%+.2f" % statistics.median(a - b for a, b in zip(*cpu)), ""),
        ("underruns under that load (periods over budget)", str(sum(r["underruns"] for r in recordings[False])),
         str(sum(r["underruns"] for r in recordings[True])), "none added"),
        ("latest period under load (ms)", "%.1f" % max(r["max_late"] for r in recordings[False]),
         "%.1f" % max(r["max_late"] for r in recordings[True]), ""),
        ("key -> voice start, p50 (ms)", delays(False, 50), delays(True, 50), "unchanged within noise"),
        ("key -> voice start, p99 (ms)", delays(False, 99), delays(True, 99), "unchanged within noise"),
        ("presses timed (missed)", "%d (%d)" % (sum(len(r["delays"]) for r in recordings[False]),
                                                sum(r["missed"] for r in recordings[False])),
         "%d (%d)" % (sum(len(r["delays"]) for r in recordings[True]), sum(r["missed"] for r in recordings[True])),
         ""),
        ("the take at the end (KiB)", "", "%.1f" % (med(True, "take_bytes") / 1024), "report"),
    ]
    print_table(("recording a MIDI file", "without", "--record take.mid", "target"), rows)
    print("Per run (without | with): load CPU %, underruns, latest period ms", file=sys.stderr)
    for n in range(runs):
        print("  " + " | ".join("%.2f, %d, %.1f" % tuple(recordings[record][n][k] for k in
                                                         ("load_cpu", "underruns", "max_late"))
                                for record in (False, True)), file=sys.stderr)
    print("\nShipped build, %d runs of each, taking turns (medians)" % runs)


def midi_run(presses):
    """Key press -> note-on delivered on the bend port, in ms, and the presses
    whose note-on never came."""
    xvfb = Xvfb()
    jack = midi_rig.JackServer()  # asynchronous, the mode desktops run
    try:
        prog = Program("shipped", xvfb, env={key: jack.env[key]
                                             for key in ("JACK_DEFAULT_SERVER", "JACK_NO_AUDIO_RESERVATION")},
                       args=midi_rig.JACK_ARGS)
        arrivals = subprocess.Popen([TOOLS["midi_arrivals"]], env=jack.env, stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        arrivals.stderr.readline()  # "ready"
        jack.wait_for_port("Maqam:bend")
        jack.connect("Maqam:bend", "arrivals:in")
        time.sleep(0.5)
        sent = [int(s) for s in prog.x(TOOLS["keysender"], "presses", str(presses), "20").split()]
        time.sleep(0.5)
        got = [tuple(int(v) for v in line.split()) for line in arrivals.communicate(timeout=30)[0].splitlines()]
        prog.close()
    finally:
        jack.stop()
        xvfb.stop()
    # keysender cycles through the letters: press i plays letter i % 26, so
    # each press is known by its note number; a press whose note-on never
    # came is skipped, not paired with the next one's.
    notes = [round(69 + 12 * math.log2(music.table_frequency(tone) / 440.0)) for tone in music.SCALES["Rast"]]
    delays, missed, j = [], 0, 0
    for i, s in enumerate(sent):
        ahead = [k for k in range(j, min(j + 3, len(got))) if got[k][1] == notes[i % 26] and got[k][0] >= s]
        if ahead:
            delays.append((got[ahead[0]][0] - s) / 1e6)
            j = ahead[0] + 1
        else:
            missed += 1
    return {"midi_delays": delays, "midi_missed": missed, "jack_period_ms": jack.period * 1000 / RATE}


def stream_latency_ms(server):
    """The latency of the program's stream as the PulseAudio server reports
    it: what waits in the stream's buffer plus the sink's own, in ms."""
    report = server.pactl("list", "sink-inputs").stdout
    found = re.findall(r"Buffer Latency: (\d+) usec\s+Sink Latency: (\d+) usec", report)
    return [(int(b) + int(k)) / 1000 for b, k in found]


def latency_ms(fraction):
    """A PipeWire latency "256/48000" in ms."""
    frames, rate = fraction.split("/")
    return 1000.0 * int(frames) / int(rate)


def pipewire_run(variant):
    """The build through a PipeWire server of the bench's own (pipewire-pulse
    in front): the latency PipeWire gives the program's stream (its
    node.latency) while a note sounds."""
    xvfb = Xvfb()
    server = PipeWireServer()
    try:
        prog = Program(variant, xvfb, pulse=server)
        prog.keys("h")
        time.sleep(0.3)
        latency = server.stream_latency("maqam")
        prog.close()
    finally:
        server.cleanup()
        xvfb.stop()
    return {"pipewire_latency": latency or "none"}


def pulse_run(variant):
    """The build through a PulseAudio server: idle CPU from start, latency
    while a note sounds, and underruns and CPU under the load."""
    xvfb = Xvfb()
    server = PulseServer(log=True)
    result = {}
    try:
        prog = Program(variant, xvfb, pulse=server)
        pid = prog.process.pid
        # The first 10 s after the window shows, no key pressed.
        cpu0, t0 = cpu_seconds(pid), time.monotonic()
        time.sleep(10)
        result["start_idle_cpu"] = 100 * (cpu_seconds(pid) - cpu0) / (time.monotonic() - t0)
        prog.keys("h")
        latencies = []
        for _ in range(5):
            time.sleep(0.15)
            latencies += stream_latency_ms(server)
        result["server_latency"] = statistics.median(latencies) if latencies else float("nan")
        before = server.underruns()
        cpu0, t0 = cpu_seconds(pid), time.monotonic()
        prog.x(TOOLS["keysender"], "load", "10")
        result["pulse_load_cpu"] = 100 * (cpu_seconds(pid) - cpu0) / (time.monotonic() - t0)
        result["pulse_underruns"] = server.underruns() - before
        prog.close()
    finally:
        server.cleanup()
        xvfb.stop()
    return result


# The top notes a resampler plays fastest, and A4 for comparison: (maqam key,
# note key, tone). M in Sigah is F6, the sample at exactly 4 times its speed;
# with Shift, F#6 at 4.24 times, the fastest of all; M in Rast is D6.
TOP_NOTES = (("3", "m", "F6"), ("3", "shift+m", "F#6"), ("1", "m", "D6"), ("1", "h", "A4"))
# "default": the shipped alsoft.conf without a resampler line, OpenAL Soft's own choice.
RESAMPLERS = ("default", "linear", "cubic", "bsinc12", "bsinc24")


def shipped_resampler():
    with open(os.path.join(ROOT, "assets", "alsoft.conf")) as f:
        found = re.search(r"^resampler\s*=\s*(\S+)", f.read(), re.M)
    return found.group(1) if found else "default"


def ideal_off_partials():
    """The off-partial figure of each top note resampled offline by sox's best
    resampler: the recording's own floor, against which the resamplers compare."""
    figures = {}
    with tempfile.TemporaryDirectory() as scratch:
        for _, _, tone in TOP_NOTES:
            out = os.path.join(scratch, "note.wav")
            speed = music.frequency(tone) / audio.SAMPLE_HZ
            subprocess.run(["sox", os.path.join(ROOT, "assets", "piano.wav"), "-b", "16", out, "speed",
                            "%.6f" % speed, "rate", "-v", str(RATE), "pad", "0.5"], check=True)
            samples, rate = audio.read_wav(out)
            attack = audio.attacks(samples, rate)[0]
            figures[tone] = audio.off_harmonic_db(samples, rate, attack, music.frequency(tone))
            figures[tone + " high"] = audio.high_partials_db(samples, rate, attack, music.frequency(tone))
    return figures


def resampler_run(resampler):
    """The shipped build with one resampler: each top note alone, measured in
    the captured sound, then the load's CPU, the whole program's and its
    mixing thread's (the busiest thread that is neither the main one nor the
    renderer's)."""
    xvfb = Xvfb()
    result = {}
    try:
        prog = Program("shipped", xvfb, resampler=resampler)
        for maqam, key, tone in TOP_NOTES:
            prog.keys(maqam)
            time.sleep(0.1)
            prog.keys(key)
            time.sleep(0.5 + 2.5 * audio.SAMPLE_HZ / music.frequency(tone))
        before, t0 = prog.threads_cpu(), time.monotonic()
        cpu0 = cpu_seconds(prog.process.pid)
        prog.x(TOOLS["keysender"], "load", "10")
        seconds = time.monotonic() - t0
        result["cpu"] = 100 * (cpu_seconds(prog.process.pid) - cpu0) / seconds
        after = prog.threads_cpu()
        others = [tid for tid in after if tid != str(prog.process.pid) and not thread_name(
            prog.process.pid, tid).startswith("llvmpipe")]
        result["mixer_cpu"] = max(100 * (after[t] - before.get(t, 0.0)) / seconds for t in others)
        prog.close()
    finally:
        xvfb.stop()
    samples = prog.reader.samples() / 32768.0
    heard = audio.attacks(samples, RATE)[:len(TOP_NOTES)]
    for (_, _, tone), attack in zip(TOP_NOTES, heard):
        result[tone] = audio.off_harmonic_db(samples, RATE, attack, music.frequency(tone))
        result[tone + " high"] = audio.high_partials_db(samples, RATE, attack, music.frequency(tone))
    return result


def thread_name(pid, tid):
    try:
        with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
            return f.read().strip()
    except OSError:
        return ""


def pct(values, q):
    return float(np.percentile(values, q))


def print_table(header, rows):
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    def line(cells):
        return "| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |"
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--presses", type=int, default=500)
    parser.add_argument("--busy-presses", type=int, default=200)
    parser.add_argument("--resampler-runs", type=int, default=3)
    parser.add_argument("--parts", default="wave,pulse,pipewire,resamplers,midi",
                        help="which measurements to make, of wave,pulse,pipewire,resamplers,midi,recording")
    args = parser.parse_args()
    parts = args.parts.split(",")

    runs = {v: [] for v in VARIANTS}
    for n in range(args.runs):
        for variant in VARIANTS:
            runs[variant].append({})
            if "wave" in parts:
                print("run %d/%d: %s" % (n + 1, args.runs, variant), file=sys.stderr, flush=True)
                runs[variant][n].update(one_run(variant, args.presses, args.busy_presses))
            if "pulse" in parts:
                print("run %d/%d: %s through PulseAudio" % (n + 1, args.runs, variant), file=sys.stderr,
                      flush=True)
                runs[variant][n].update(pulse_run(variant))
            if "pipewire" in parts:
                print("run %d/%d: %s through PipeWire" % (n + 1, args.runs, variant), file=sys.stderr,
                      flush=True)
                runs[variant][n].update(pipewire_run(variant))
        if "midi" in parts:
            print("run %d/%d: MIDI" % (n + 1, args.runs), file=sys.stderr, flush=True)
            runs["shipped"][n].update(midi_run(args.presses))
    recordings = {False: [], True: []}
    for n in range(args.runs if "recording" in parts else 0):
        for record in (False, True):
            print("recording run %d/%d: %s" % (n + 1, args.runs, "with --record" if record else "without"),
                  file=sys.stderr, flush=True)
            recordings[record].append(recording_run(args.presses, record))
    resamplers = {name: [] for name in RESAMPLERS}
    for n in range(args.resampler_runs if "resamplers" in parts else 0):
        for name in RESAMPLERS:
            print("resampler run %d/%d: %s" % (n + 1, args.resampler_runs, name), file=sys.stderr, flush=True)
            resamplers[name].append(resampler_run(name))

    def med(variant, key):
        return statistics.median(r[key] for r in runs[variant])

    def all_delays(variant):
        return [d for r in runs[variant] for d in r["delays"]]

    rows = []
    def row(name, shipped, baseline, target):
        rows.append((name, shipped, baseline, target))

    if "midi" in parts:
        period = runs["shipped"][0]["jack_period_ms"]
        for q in (50, 99):
            row("key -> MIDI note-on delivered, p%d (ms)" % q,
                "%.3f" % statistics.median(pct(r["midi_delays"], q) for r in runs["shipped"]), "",
                "<= %.1f (JACK period + 1)" % (period + 1))
        row("MIDI presses timed (missed)",
            "%d (%d)" % (sum(len(r["midi_delays"]) for r in runs["shipped"]),
                         sum(r["midi_missed"] for r in runs["shipped"])), "", ">= 500")
    if "wave" in parts:
        row("CPU while idle, 10 s (% of one core)", "%.2f" % med("shipped", "idle_cpu"),
            "%.1f" % med("baseline", "idle_cpu"), "<= 1")
        for q, target in ((50, "<= 1"), (99, "<= 2")):
            row("key -> voice start, p%d (ms)" % q,
                "%.3f" % statistics.median(pct(r["delays"], q) for r in runs["shipped"]),
                "%.3f" % statistics.median(pct(r["delays"], q) for r in runs["baseline"]), target)
        row("key -> voice start, max (ms)", "%.3f" % max(all_delays("shipped")),
            "%.3f" % max(all_delays("baseline")), "")
        row("presses timed (missed)",
            "%d (%d)" % (len(all_delays("shipped")), sum(r["missed"] for r in runs["shipped"])),
            "%d (%d)" % (len(all_delays("baseline")), sum(r["missed"] for r in runs["baseline"])), ">= 500")
        for q, target in ((50, ""), (99, "<= 10")):
            row("key -> voice, 2 busy processes, p%d (ms)" % q,
                "%.3f" % statistics.median(pct(r["busy_delays"], q) for r in runs["shipped"]),
                "%.3f" % statistics.median(pct(r["busy_delays"], q) for r in runs["baseline"]), target)
        row("key -> voice, 2 busy processes, max (ms)",
            "%.3f" % max(d for r in runs["shipped"] for d in r["busy_delays"]),
            "%.3f" % max(d for r in runs["baseline"] for d in r["busy_delays"]), "")
        for key, what in (("one_delays", "idle"), ("busy_one_delays", "2 busy processes")):
            for q in (50, 99):
                row("one key, held 20 ms, 30-80 ms apart, %s, p%d (ms)" % (what, q),
                    "%.3f" % statistics.median(pct(r[key], q) for r in runs["shipped"]),
                    "%.3f" % statistics.median(pct(r[key], q) for r in runs["baseline"]), "")
            row("one key, %s, presses timed" % what,
                "%d" % sum(len(r[key]) for r in runs["shipped"]),
                "%d" % sum(len(r[key]) for r in runs["baseline"]), "")
        row("busy presses timed (missed)",
            "%d (%d)" % (sum(len(r["busy_delays"]) for r in runs["shipped"]),
                         sum(r["busy_missed"] for r in runs["shipped"])),
            "%d (%d)" % (sum(len(r["busy_delays"]) for r in runs["baseline"]),
                         sum(r["busy_missed"] for r in runs["baseline"])), ">= 200")
        row("audio latency reported by OpenAL Soft (ms)", "%.1f" % med("shipped", "alc_latency"),
            "%.1f" % med("baseline", "alc_latency"), "<= 12")
        row("audio period, frames, about (x 3 queued = ms)",
            "%d (%.1f)" % (med("shipped", "period"), 3 * med("shipped", "period") * 1000 / RATE),
            "%d (%.1f)" % (med("baseline", "period"), 3 * med("baseline", "period") * 1000 / RATE), "")
        row("latest period under load, ms (budget)",
            "%.1f (%.1f)" % (max(r["max_late"] for r in runs["shipped"]), runs["shipped"][0]["budget"]),
            "%.1f (%.1f)" % (max(r["max_late"] for r in runs["baseline"]), runs["baseline"][0]["budget"]), "")
        row("underruns under load (periods over budget)", str(sum(r["underruns"] for r in runs["shipped"])),
            str(sum(r["underruns"] for r in runs["baseline"])), "0")
        for label, index in (("attack at pitch 1 (ms)", 0), ("attack at pitch 0.25 (ms)", 1)):
            def attack(v):
                values = [r["attack"][index] for r in runs[v] if len(r["attack"]) > index]
                return "%.2f" % statistics.median(values) if values else "n/a"
            row(label, attack("shipped"), attack("baseline"), "<= 1" if index == 0 else "<= 4")
        row("start-up to first frame (ms)", "%.0f" % med("shipped", "startup"),
            "%.0f" % med("baseline", "startup"), "<= baseline + 10 %")
        row("CPU, 52 voices + 6 keys repeating (% of one core)", "%.1f" % med("shipped", "load_cpu"),
            "%.1f" % med("baseline", "load_cpu"), "<= 10")
        row("resident memory idle / peak (MiB)",
            "%.1f / %.1f" % (med("shipped", "idle_rss") / 1024, med("shipped", "peak_rss") / 1024),
            "%.1f / %.1f" % (med("baseline", "idle_rss") / 1024, med("baseline", "peak_rss") / 1024), "report")
    if "pulse" in parts:
        row("through PulseAudio: CPU, first 10 s after start (% of one core)",
            "%.2f" % med("shipped", "start_idle_cpu"), "%.1f" % med("baseline", "start_idle_cpu"), "<= 1")
        row("through PulseAudio: latency of the stream, server's view (ms)",
            "%.1f" % med("shipped", "server_latency"), "%.1f" % med("baseline", "server_latency"), "<= 12")
        row("through PulseAudio: underruns under load (server's count)",
            str(sum(r["pulse_underruns"] for r in runs["shipped"])),
            str(sum(r["pulse_underruns"] for r in runs["baseline"])), "0")
        row("through PulseAudio: CPU, 52 voices + 6 keys (% of one core)",
            "%.1f" % med("shipped", "pulse_load_cpu"), "%.1f" % med("baseline", "pulse_load_cpu"), "report")
    if "pipewire" in parts:
        def pipewire(variant):
            seen = sorted(set(r["pipewire_latency"] for r in runs[variant]))
            ms = [latency_ms(v) for v in seen if "/" in v]
            return "%s (%s ms)" % (", ".join(seen), ", ".join("%.1f" % m for m in ms))
        row("through PipeWire: latency it gives the stream, node.latency (ms)", pipewire("shipped"),
            pipewire("baseline"), "report, beside PulseAudio's")
    ideal = ideal_off_partials() if "resamplers" in parts else {}
    if ideal:
        chosen = shipped_resampler()
        def off(name, tone):
            return statistics.median(r[tone] for r in resamplers[name])
        for tone in ("F6", "F#6"):
            row("%s off its partials, dB (resampler)" % tone, "%.1f (%s)" % (off(chosen, tone), chosen),
                "%.1f (default)" % off("default", tone), "report (ideal %.1f)" % ideal[tone])
        row("CPU, 52 voices, mixing thread (% of one core)", "%.1f" % statistics.median(
            r["mixer_cpu"] for r in resamplers[chosen]), "%.1f (default resampler)" % statistics.median(
            r["mixer_cpu"] for r in resamplers["default"]), "report")

    if "wave" in parts:
        print("Per run (shipped | baseline): start-up ms, idle CPU %, load CPU %, underruns, latest period ms,"
              " key -> voice p99 ms idle / busy", file=sys.stderr)
        for n in range(args.runs):
            print("  " + " | ".join("%.0f, %.2f, %.1f, %d, %.1f" % tuple(
                runs[v][n][k] for k in ("startup", "idle_cpu", "load_cpu", "underruns", "max_late"))
                + ", %.2f / %.2f" % (pct(runs[v][n]["delays"], 99), pct(runs[v][n]["busy_delays"], 99))
                for v in VARIANTS), file=sys.stderr)
    if "pulse" in parts:
        print("Per run through PulseAudio (shipped | baseline): start idle CPU %, underruns", file=sys.stderr)
        for n in range(args.runs):
            print("  " + " | ".join("%.2f, %d" % (runs[v][n]["start_idle_cpu"], runs[v][n]["pulse_underruns"])
                                    for v in VARIANTS), file=sys.stderr)

    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    if rows:
        print_table(("figure", "Maqam", "baseline", "target"), rows)
        print("\n%d runs of each build (times: median of the runs); load average after: %s"
              % (args.runs, load))
    if recordings[True]:
        print()
        print_recording(recordings, args.runs)
        print("load average after: %s" % load)
    if ideal:
        tones = [tone for _, _, tone in TOP_NOTES]
        columns = tones + ["F6 high", "F#6 high"]
        table = [("ideal (sox, offline)",) + tuple("%.1f" % ideal[t] for t in columns) + ("", "")]
        for name in RESAMPLERS:
            table.append((name,) + tuple("%.1f" % statistics.median(r[t] for r in resamplers[name])
                                         for t in columns) +
                         ("%.1f" % statistics.median(r["cpu"] for r in resamplers[name]),
                          "%.1f" % statistics.median(r["mixer_cpu"] for r in resamplers[name])))
        print()
        print_table(("resampler",) + tuple("%s off partials (dB)" % t for t in tones) +
                    ("F6 partials > 10 kHz (dB)", "F#6 partials > 10 kHz (dB)",
                     "CPU, 52 voices (%)", "mixing thread (%)"), table)
        print("\nShipped build, %d runs each (medians); load average after: %s" % (args.resampler_runs, load))


if __name__ == "__main__":
    main()
