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
  busy keys  the same with two busy processes (shell loops) sharing the
             machine's cores, as a build or a browser does
  load       10 s of all 52 voices sounding with 6 keys auto-repeating: CPU,
             and how late each mixed period came (underruns)
  MIDI       (shipped build) N presses 20 ms apart on a JACK server of its
             own (dummy backend, 256 frames a period); delay from the press
             reaching the X server to the note-on arriving in another JACK
             client's process callback (midi_arrivals.cpp)
"""

import argparse
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

# The X server the end-to-end tests use: 1600x1200, never resetting between programs.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import Xvfb  # noqa: E402
import midi_rig  # noqa: E402
import music  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
OUT = os.path.join(ROOT, "build-bench")
TOOLS = {name: os.path.join(OUT, name) for name in ("keysender", "wm_close", "unbuffered.so", "midi_arrivals")}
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


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def memory_kib(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


class Program:
    """One start of one build, from spawn to a clean close."""

    def __init__(self, variant, xvfb, env=None):
        self.dir = tempfile.mkdtemp(prefix="maqam-bench-")
        build = os.path.join(OUT, variant)
        files = ["maqam", "piano.wav"] + (["alsoft.conf"] if variant == "shipped" else [])
        for name in files:
            shutil.copy(os.path.join(build, name), self.dir)
        self.fifo = os.path.join(self.dir, "sound.fifo")
        os.mkfifo(self.fifo)
        xdg = os.path.join(self.dir, "xdg")
        os.mkdir(xdg)
        with open(os.path.join(xdg, "alsoft.conf"), "w") as f:
            f.write("[general]\ndrivers = wave\nsample-type = int16\nchannels = mono\n"
                    "frequency = %d\n[wave]\nfile = %s\n" % (RATE, self.fifo))
        self.trace = os.path.join(self.dir, "trace.txt")
        self.write_times = os.path.join(self.dir, "writes.txt")
        self.env = dict(os.environ, DISPLAY=xvfb.display, XDG_CONFIG_HOME=xdg,
                        MAQAM_TRACE_FILE=self.trace, MAQAM_UNBUFFERED=self.fifo,
                        MAQAM_WRITE_TIMES=self.write_times,
                        LD_PRELOAD=TOOLS["unbuffered.so"])
        for key in ("ALSOFT_CONF", "ALSOFT_DRIVERS"):
            self.env.pop(key, None)
        # No MIDI unless a JACK server is handed over.
        self.env["JACK_DEFAULT_SERVER"] = "maqam-bench-no-server"
        self.env.update(env or {})
        self.reader = SoundReader(self.fifo)
        self.reader.start()
        self.spawned = time.monotonic_ns()
        self.process = subprocess.Popen([os.path.join(self.dir, "maqam")], cwd=self.dir, env=self.env,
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
        self.reader.stop()
        trace = {}
        with open(self.trace) as f:
            for line in f:
                kind, value = line.split()
                trace.setdefault(kind, []).append(int(value))
        with open(self.write_times) as f:
            self.writes = [(int(t) / 1e9, int(n)) for t, n in (line.split() for line in f)]
        shutil.rmtree(self.dir, ignore_errors=True)
        return trace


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

        busy = busy_processes()
        try:
            time.sleep(0.5)
            busy_sent = [int(s) for s in
                         prog.x(TOOLS["keysender"], "presses", str(busy_presses), "20").split()]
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

    plays = trace.get("play", [])[:presses]
    result["delays"] = [(p - s) / 1e6 for s, p in zip(sent, plays)]
    result["missed"] = presses - len(plays)
    busy_plays = trace.get("play", [])[presses:presses + busy_presses]
    result["busy_delays"] = [(p - s) / 1e6 for s, p in zip(busy_sent, busy_plays)]
    result["busy_missed"] = busy_presses - len(busy_plays)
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


def midi_run(presses):
    """Key press -> note-on delivered on the bend port, in ms, and the presses
    whose note-on never came."""
    xvfb = Xvfb()
    jack = midi_rig.JackServer(sync=False)  # the mode desktops run
    try:
        prog = Program("shipped", xvfb, env={key: jack.env[key]
                                             for key in ("JACK_DEFAULT_SERVER", "JACK_NO_AUDIO_RESERVATION")})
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


def pct(values, q):
    return float(np.percentile(values, q))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--presses", type=int, default=500)
    parser.add_argument("--busy-presses", type=int, default=200)
    args = parser.parse_args()

    runs = {v: [] for v in VARIANTS}
    for n in range(args.runs):
        for variant in VARIANTS:
            print("run %d/%d: %s" % (n + 1, args.runs, variant), file=sys.stderr, flush=True)
            runs[variant].append(one_run(variant, args.presses, args.busy_presses))
        print("run %d/%d: MIDI" % (n + 1, args.runs), file=sys.stderr, flush=True)
        runs["shipped"][-1].update(midi_run(args.presses))

    def med(variant, key):
        return statistics.median(r[key] for r in runs[variant])

    def all_delays(variant):
        return [d for r in runs[variant] for d in r["delays"]]

    rows = []
    def row(name, shipped, baseline, target):
        rows.append((name, shipped, baseline, target))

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
    row("busy presses timed (missed)",
        "%d (%d)" % (sum(len(r["busy_delays"]) for r in runs["shipped"]),
                     sum(r["busy_missed"] for r in runs["shipped"])),
        "%d (%d)" % (sum(len(r["busy_delays"]) for r in runs["baseline"]),
                     sum(r["busy_missed"] for r in runs["baseline"])), ">= 200")
    period = runs["shipped"][0]["jack_period_ms"]
    for q in (50, 99):
        row("key -> MIDI note-on delivered, p%d (ms)" % q,
            "%.3f" % statistics.median(pct(r["midi_delays"], q) for r in runs["shipped"]), "",
            "<= %.1f (JACK period + 1)" % (period + 1))
    row("MIDI presses timed (missed)",
        "%d (%d)" % (sum(len(r["midi_delays"]) for r in runs["shipped"]),
                     sum(r["midi_missed"] for r in runs["shipped"])), "", ">= 500")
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

    print("Per run (shipped | baseline): start-up ms, idle CPU %, load CPU %, underruns, latest period ms,"
          " key -> voice p99 ms idle / busy", file=sys.stderr)
    for n in range(args.runs):
        print("  " + " | ".join("%.0f, %.2f, %.1f, %d, %.1f" % tuple(
            runs[v][n][k] for k in ("startup", "idle_cpu", "load_cpu", "underruns", "max_late"))
            + ", %.2f / %.2f" % (pct(runs[v][n]["delays"], 99), pct(runs[v][n]["busy_delays"], 99))
            for v in VARIANTS), file=sys.stderr)

    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    widths = [max(len(r[i]) for r in rows + [("figure", "Maqam", "baseline", "target")]) for i in range(4)]
    def line(cells):
        return "| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |"
    print(line(("figure", "Maqam", "baseline", "target")))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))
    print("\n%d runs of each build (times: median of the runs); load average after: %s"
          % (args.runs, load))


if __name__ == "__main__":
    main()
