"""Bench: key to sound through --audio jack. Starts a real-time JACK server
on its dummy backend at each period size, the program on it, and a
recording client (jack_record) on the program's out_1 that stamps each cycle
with the system's monotonic clock as its callback runs. Presses letter keys
through XTEST straight from here (the time taken just before each press),
finds each note's first sample in the recording, and reports key to the
sound card: the cycle's time, the sample's place in it, and one period of
playback (the dummy backend's, as a sound card's).

For each period: the piano and a SoundFont voice (a sine, so that a note's
start is plain), idle and with two busy processes; then a minute-long (or
--load-seconds) heavy play on the piano (keysender's load: all 52 letter
voices sounding, six keys repeating), with the program's CPU and the
server's xruns, without a recording and with --record x.mid --record y.wav;
and the same heavy play through OpenAL Soft (its null driver: no xruns to
count), where the recording moves the piano into the program's own mixer.

With a build made with the bench's time stamps (-DMAQAM_TRACE=ON), each
press's way to the sound card is also cut into steps, each reported as a
distribution: the key sent to the loop woken by it (the X server and the
scheduler), the wake to the key read, the key read to the note posted to the
mixer (the loop's own work), the post to the JACK cycle that takes it (the
wait for the next cycle), and that cycle's start to the sound card.

  python3 bench/jack_latency.py [--presses N] [--periods 64,128,256] [--load-seconds S] [--heavy-only]

Needs the build's maqam, tests/e2e/jack_record and bench/keysender (built
here with the build's cmake if missing)."""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
from harness import BUILD, Instrument, Xvfb  # noqa: E402
from midi_rig import JackRecorder, JackServer  # noqa: E402
import audio  # noqa: E402
import soundfonts  # noqa: E402
from soundfont_bench import LETTERS, Presser, cpu_seconds  # noqa: E402

ARGS = ["--audio", "jack", "--midi", "none"]


def keysender():
    """The build's keysender (bench/CMakeLists.txt), built here if missing."""
    path = os.path.join(BUILD, "bench", "keysender")
    if not os.path.exists(path):
        subprocess.run(["cmake", "--build", BUILD, "--target", "keysender"], check=True)
    return path


def first_sample(samples, start, rate, threshold=32 / 32768, window=48):
    """Index of the first sample of the note begun after index `start`:
    after silence, the first louder than threshold; while another note
    rings, the end of the first 1 ms window whose sample-to-sample change
    is four times that of the 20 ms before. None if none is found."""
    before = max(0, start - 20 * window)
    if numpy.all(numpy.abs(samples[before:start]) <= threshold):
        loud = numpy.flatnonzero(numpy.abs(samples[start:]) > threshold)
        return None if len(loud) == 0 else start + int(loud[0])
    steps = numpy.diff(samples[before:])
    floor = max(threshold, 4 * numpy.sqrt(numpy.mean(steps[:start - before] ** 2)))
    for first in range(start - before, len(steps) - window, window):
        if numpy.sqrt(numpy.mean(steps[first:first + window] ** 2)) > floor:
            return before + first + window
    return None


# The steps of a key's way to the sound card, each between two time stamps.
STEPS = [("key sent -> loop woke", "sent", "key_woke"), ("woke -> key read", "key_woke", "key_read"),
         ("key read -> note posted", "key_read", "play"), ("posted -> its JACK cycle", "play", "cycle"),
         ("cycle -> sound card", "cycle", "heard")]


def read_trace(path):
    """The program's time stamps by kind, in seconds (CLOCK_MONOTONIC);
    empty when the build records none."""
    trace = {}
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                kind, value = line.split()
                trace.setdefault(kind, []).append(int(value) / 1e9)
    return {kind: numpy.array(sorted(values)) for kind, values in trace.items()}


def first_after(stamps, at):
    """The first of the sorted stamps at or after `at`, or None."""
    if stamps is None:
        return None
    i = int(numpy.searchsorted(stamps, at))
    return float(stamps[i]) if i < len(stamps) else None


def steps(trace, presses):
    """Each step's durations in ms, over the presses found: for each, the
    first stamp of each kind after the one before it."""
    durations = {name: [] for name, _, _ in STEPS}
    if not all(kind in trace for kind in ("key_woke", "key_read", "play", "cycle")):
        return {}
    for sent, heard in presses:
        at = {"sent": sent, "heard": heard}
        for kind in ("key_woke", "key_read", "play", "cycle"):
            before = at["play"] if kind == "cycle" else sent
            at[kind] = first_after(trace[kind], before)
        # A stamp past the sound belongs to a later press: this one's is lost.
        if any(at[kind] is None or at[kind] > heard for kind in at):
            continue
        for name, start, end in STEPS:
            durations[name].append(1000 * (at[end] - at[start]))
    return durations


def latencies(recorder, period, sent):
    """Key to the sound card, in ms, for each press (when found), and the
    (sent, heard) times of those presses."""
    samples, rate = audio.read_wav(recorder.wav_path)
    cycles = recorder.cycle_times()
    frames = numpy.array([frame for frame, _ in cycles])
    times = numpy.array([at for _, at in cycles])
    found, times_found = [], []
    for pressed in sent:
        start = int(recorder.seconds_at(pressed) * rate) - period  # the cycle running at the press
        index = first_sample(samples, max(0, start), rate)
        if index is None:
            continue
        cycle = int(numpy.searchsorted(frames, index, side="right")) - 1
        heard = times[cycle] + (index - frames[cycle]) / rate + period / rate
        found.append(1000 * (heard - pressed))
        times_found.append((pressed, heard))
    return found, times_found


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def summary(values, presses):
    if not values:
        return "no note found"
    return "p50 %5.2f  p90 %5.2f  p99 %5.2f  max %5.2f ms  (%d of %d presses)" % (
        statistics.median(values), percentile(values, 90), percentile(values, 99), max(values), len(values), presses)


def press_keys(xvfb, count, keys, gap):
    presser = Presser(xvfb.display)
    sent = []
    try:
        # Each key's code is looked up before the timing starts: the bench's
        # own look-up is no part of the program's delay.
        codes = [presser.keycode(key) for key in keys]
        for i in range(count):
            code = codes[i % len(codes)]
            sent.append(time.monotonic())
            presser.send_code(code, True)
            time.sleep(0.1)
            presser.send_code(code, False)
            # A gap of a few ms more or less, at random: presses a whole
            # number of seconds apart fall on the same place in JACK's cycle
            # (1 s is 344.5 cycles of 128 frames at 44.1 kHz), and would
            # measure the wait for the next cycle at one or two places only.
            time.sleep(gap - 0.1 + random.uniform(0, 0.006))
    finally:
        presser.close()
    return sent


def run_presses(xvfb, jack, period, presses, extra_args, keys, gap):
    """Key to the sound card in ms for each press found, and the steps'
    durations (none without the build's time stamps)."""
    trace_path = tempfile.mktemp(prefix="jack-latency-trace-")
    env = {key: jack.env[key] for key in ("JACK_DEFAULT_SERVER", "JACK_NO_AUDIO_RESERVATION")}
    env["MAQAM_TRACE_FILE"] = trace_path
    instrument = Instrument(xvfb, env=env, args=ARGS + extra_args)
    recorder = JackRecorder(jack, "Maqam:out_1")
    try:
        time.sleep(0.5)
        sent = press_keys(xvfb, presses, keys, gap)
        time.sleep(0.3)
        recorder.stop()
        instrument.close()
        found, times = latencies(recorder, period, sent)
        return found, steps(read_trace(trace_path), times)
    finally:
        recorder.cleanup()
        instrument.cleanup()
        if os.path.exists(trace_path):
            os.unlink(trace_path)


def step_summary(durations):
    if not durations:
        return "no press traced"
    return "p50 %5.2f  p90 %5.2f  p99 %5.2f  max %5.2f ms  (%d presses)" % (
        statistics.median(durations), percentile(durations, 90), percentile(durations, 99), max(durations),
        len(durations))


RECORDING = ["--record", "x.mid", "--record", "y.wav"]


def xrun_count(jack):
    if jack is None:
        return 0
    with open(jack.log.name) as log:
        return log.read().count("XRun")


def heavy_play(xvfb, jack, seconds, extra_args=()):
    """keysender's load on the piano, on `jack` (None: through OpenAL Soft's
    null driver): the program's CPU (% of a core), the server's xruns
    meanwhile, and what stderr said (frames a recording lost, say)."""
    if jack is None:
        instrument = Instrument(xvfb, args=["--midi", "none"] + list(extra_args))
    else:
        env = {key: jack.env[key] for key in ("JACK_DEFAULT_SERVER", "JACK_NO_AUDIO_RESERVATION")}
        instrument = Instrument(xvfb, env=env, args=ARGS + list(extra_args))
    try:
        time.sleep(0.5)
        xruns_before = xrun_count(jack)
        before, start = cpu_seconds(instrument.process.pid), time.monotonic()
        subprocess.run([keysender(), "load", str(seconds)], env=dict(os.environ, DISPLAY=xvfb.display),
                       stdout=subprocess.DEVNULL, check=True)
        cpu = 100 * (cpu_seconds(instrument.process.pid) - before) / (time.monotonic() - start)
        xruns = xrun_count(jack) - xruns_before
        instrument.close()
        said = [line for line in instrument.stderr().splitlines()
                if line.startswith("maqam:") and "sound on JACK" not in line and "MIDI" not in line]
        return cpu, xruns, said
    finally:
        instrument.cleanup()


def heavy_play_compared(xvfb, jack, seconds):
    """Heavy play without a recording, then with both recordings going."""
    where = "JACK" if jack else "OpenAL"
    results = []
    for label, extra in (("no recording", []), ("--record x.mid --record y.wav", RECORDING)):
        cpu, xruns, said = heavy_play(xvfb, jack, seconds, extra)
        results.append(cpu)
        print("  heavy play %d s on %s (52 voices, 6 keys repeating), %s: program CPU %.1f %% of a core%s%s" % (
            seconds, where, label, cpu, ", %d xruns" % xruns if jack else "",
            "; said: %s" % said if said else ""), flush=True)
    print("  the recording's cost: %+.1f %% of a core" % (results[1] - results[0]), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--presses", type=int, default=100)
    parser.add_argument("--periods", default="64,128,256")
    parser.add_argument("--load-seconds", type=int, default=60)
    parser.add_argument("--heavy-only", action="store_true", help="only the heavy play, with and without recording")
    options = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="jack-latency-")
    font = os.path.join(folder, "sine.sf2")
    soundfonts.write_sine_sf2(font, release=0.05)
    # Each note is found after silence: the piano on its top keys (the sample
    # at 3 to 4.24 times its speed rings out within 0.85 s), the sine on the
    # middle ones (its release is 50 ms).
    middle = [LETTERS[(7 + 5 * i) % len(LETTERS)] for i in range(len(LETTERS))]
    voices = [("piano", [], "zxcvbnm", 1.0), ("SoundFont sine", ["--soundfont", font], middle, 0.3)]
    xvfb = Xvfb()
    print("key to sound card through --audio jack, dummy backend, real-time server, %d presses each" % options.presses)
    try:
        for period in (int(p) for p in options.periods.split(",")):
            jack = JackServer(period=period, realtime=True)
            try:
                print("%d frames a period (%.1f ms):" % (period, 1000 * period / 44100))
                for load in ("idle", "2 busy") if not options.heavy_only else ():
                    busy = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
                            for _ in range(2 if load == "2 busy" else 0)]
                    try:
                        for name, extra, keys, gap in voices:
                            found, durations = run_presses(xvfb, jack, period, options.presses, extra, keys, gap)
                            print("  %-6s %-15s %s" % (load, name, summary(found, options.presses)), flush=True)
                            for step, values in durations.items():
                                print("      %-26s %s" % (step, step_summary(values)), flush=True)
                    finally:
                        for process in busy:
                            process.kill()
                            process.wait()
                if options.load_seconds > 0:
                    heavy_play_compared(xvfb, jack, options.load_seconds)
            finally:
                jack.stop()
        if options.load_seconds > 0:
            print("through OpenAL Soft (null driver):")
            heavy_play_compared(xvfb, None, options.load_seconds)
    finally:
        xvfb.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
