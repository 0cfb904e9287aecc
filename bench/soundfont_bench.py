#!/usr/bin/python3
"""Bench: a SoundFont voice against the built-in piano, through a PulseAudio
server of its own (null sink) and the program's shipped audio settings.

For each voice: CPU in the 10 s after start with no key pressed; the
stream's latency as the server reports it while a note sounds (plus, for the
SoundFont voice, what its render queue holds); then 84 notes at once (the 26
letter keys held, each struck again with Shift so that the raised tones sound
too: 52 letter-key notes; and 32 MIDI notes held from a JACK MIDI keyboard),
with CPU and the server's underruns over 10 s of that load.

Usage: MAQAM_BUILD=build /usr/bin/python3 bench/soundfont_bench.py [VOICE]"""

import os
import re
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from harness import BUILD, Instrument, PulseServer, Xvfb  # noqa: E402
from midi_keyboard import OUT, MidiKeyboard  # noqa: E402
from midi_rig import JACK_ARGS, JackServer  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
LETTERS = "qwertyuiopasdfghjklzxcvbnm"
# The render queue of a SoundFont voice with the shipped buffering (192-frame
# mixes at 48 kHz): 5 blocks of 64 frames, and its thread looks every 1 ms.
QUEUE_MS = 5 * 64 / 48.0 + 1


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


def run(voice):
    xvfb, pulse, jack = Xvfb(), PulseServer(log=True), JackServer(period=256)
    result = {}
    try:
        args = JACK_ARGS + (["--voice", voice] if voice != "piano" else [])
        env = dict(jack.env)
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


def main():
    voices = ["piano", sys.argv[1] if len(sys.argv) > 1 else "Reed Organ"]
    print("load average before: %s" % open("/proc/loadavg").read().split()[:3])
    print("%-20s %12s %22s %14s %10s" % ("voice", "idle CPU %", "stream latency ms", "84 notes CPU %",
                                         "underruns"))
    for voice in voices:
        r = run(voice)
        latency = "%.1f" % r["latency"] + (" + %.1f queue" % QUEUE_MS if voice != "piano" else "")
        print("%-20s %12.1f %22s %14.1f %10d" % (voice, r["idle"], latency, r["load"], r["underruns"]))


if __name__ == "__main__":
    main()
