#!/usr/bin/python3
"""Bench: how soon a SoundFont voice is there, with each General MIDI font
Debian packages (TimGM6mb, FluidR3 and MuseScore General, whose .sf3 samples
are Ogg-compressed) and the built-in piano for comparison.

For each font and voice, over --runs runs (the median, and the worst):
  list     `maqam --list-voices --soundfont FONT`, from start to exit;
  window   from the program's start to its window showing (mapped);
  sound    from the start to the first sound of a key pressed the moment
           the window showed and held: the voice's samples loaded, the note
           held meanwhile struck (through a PulseAudio server of its own,
           its sink's monitor read as it comes);
  close    from asking the window to close, the moment it showed, to the
           program's exit: a load still going is stopped.

Usage: MAQAM_BUILD=build /usr/bin/python3 bench/soundfont_load.py [--runs N]"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
from harness import PROGRAM, SAMPLE, WM_CLOSE, PulseServer, Xvfb  # noqa: E402
from soundfont_bench import MonitorReader, Presser  # noqa: E402

FONTS = [("TimGM6mb", "/usr/share/sounds/sf2/TimGM6mb.sf2"),
         ("FluidR3", "/usr/share/sounds/sf2/FluidR3_GM.sf2"),
         ("MuseScore", "/usr/share/sounds/sf3/MuseScore_General.sf3")]
# (font, voice): each font's first preset (what --soundfont alone plays),
# the flute, and MuseScore's largest preset.
CASES = [("piano", None, None)] + [(name, path, "0:0") for name, path in FONTS] + [
    ("MuseScore", FONTS[2][1], "Flute"), ("MuseScore", FONTS[2][1], "Strings Fast")]


def list_seconds(font):
    start = time.monotonic()
    subprocess.run([PROGRAM, "--list-voices", "--soundfont", font], check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - start


def window_id(env):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Maqam$"], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    ids = found.stdout.split()
    return ids[0] if ids else None


def start(args, env, folder):
    """Starts the program; returns (process, start time, window, window time)."""
    begun = time.monotonic()
    process = subprocess.Popen([PROGRAM] + args, cwd=folder, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    while True:
        window = window_id(env)
        if window:
            return process, begun, window, time.monotonic() - begun
        if process.poll() is not None or time.monotonic() - begun > 120:
            raise RuntimeError("no window for %s" % args)
        time.sleep(0.005)


def close(process, window, env, timeout=30):
    """Asks the window to close; seconds until the program ended (nan, and
    killed, if it had not within `timeout`)."""
    asked = time.monotonic()
    subprocess.run([WM_CLOSE, window], env=env)
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return float("nan")
    return time.monotonic() - asked


def one_run(xvfb, pulse, monitor, args, folder):
    """(window s, sound s, close s) of two starts: one played, one closed at once."""
    env = dict(pulse.env, DISPLAY=xvfb.display, JACK_DEFAULT_SERVER="maqam-bench-no-server")
    presser = Presser(xvfb.display)
    try:
        process, begun, window, shown = start(args, env, folder)
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, stderr=subprocess.DEVNULL)
        frame = monitor.frames()
        presser.send("h", True)
        heard = None
        while heard is None and time.monotonic() - begun < 120:
            time.sleep(0.02)
            heard = monitor.sound_after(frame)
        presser.send("h", False)
        sound = (heard - begun) if heard else float("nan")
        close(process, window, env)
        process, begun, window, _ = start(args, env, folder)
        closed = close(process, window, env)
    finally:
        presser.close()
    return shown, sound, closed


def summary(values):
    """Median / worst; "hung" counts the runs that never ended by themselves."""
    ended = [v for v in values if v == v]
    text = "%.2f / %.2f" % (statistics.median(ended), max(ended)) if ended else "-"
    return text + (" (%d hung)" % (len(values) - len(ended)) if len(ended) < len(values) else "")


def main():
    runs = int(sys.argv[sys.argv.index("--runs") + 1]) if "--runs" in sys.argv else 3
    folder = tempfile.mkdtemp(prefix="maqam-bench-load-")
    shutil.copy(SAMPLE, os.path.join(folder, "piano.wav"))
    xvfb, pulse = Xvfb(), PulseServer()
    monitor = MonitorReader(pulse)
    time.sleep(2.5)  # a fresh sink's first block is 2 s long; the reads follow the sound after it
    print("load average before: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    print("seconds, median / worst of %d runs" % runs)
    print("| %-24s | %-11s | %-11s | %-11s | %-11s |" % ("font, voice", "list", "window", "sound", "close"))
    print("|%s|" % "|".join("-" * width for width in (26, 13, 13, 13, 13)), flush=True)
    try:
        for name, font, voice in CASES:
            if font and not os.path.exists(font):
                continue
            args = ["--soundfont", font, "--voice", voice] if font else []
            listed = [list_seconds(font) for _ in range(runs)] if font else None
            results = [one_run(xvfb, pulse, monitor, args, folder) for _ in range(runs)]
            print("| %-24s | %-11s | %-11s | %-11s | %-11s |" % (
                "%s, %s" % (name, voice) if voice else name, summary(listed) if listed else "-",
                summary([r[0] for r in results]), summary([r[1] for r in results]),
                summary([r[2] for r in results])), flush=True)
    finally:
        monitor.stop()
        pulse.cleanup()
        xvfb.stop()
        shutil.rmtree(folder, ignore_errors=True)
    print("load average after: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))


if __name__ == "__main__":
    main()
