"""MIDI latency: how soon a note from a MIDI keyboard sounds, and how soon it
goes on to the MIDI outputs. Started by bench/midi.sh.

A JACK server on its dummy backend (44.1 kHz, 256 frames a period) carries
midi_send (tests/e2e/midi_send.cpp) and the program, built with the bench
time stamps (-DMAQAM_TRACE=ON), in its own Xvfb with OpenAL Soft's null
output. midi_send's output is connected to the program's input, and the
program's bend output back to midi_send's listener. Notes go out every
20 ms, each let go 8 ms later.

  voice   the program's own stamps: its JACK port's process callback
          taking the note-on in, to the return of the voice's play(); also
          from the sender's CLOCK_MONOTONIC when it wrote the note-on into
          its JACK period (the program reads it in that same period, after
          JACK has woken its client).
  thru    the same note-on, to midi_listen reading it off the program's
          bend output: in JACK periods (frame times) and in ms.
  direct  midi_send's output connected straight to its listener: what the
          rig itself adds, for comparison.
  burst   52 note-ons sent in one JACK period (chords 0.5 s apart, let go
          0.25 s later), to the first and the last of the 52 note-ons read
          off the bend output: in ms and in JACK periods. One period's port
          buffer does not hold all a burst makes (each bend-port note is
          range, bend and note-on), so the rest goes out in the next ones.
"""

import argparse
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from harness import BUILD, Instrument, Xvfb  # noqa: E402
from midi_keyboard import LISTEN, OUT, MidiKeyboard  # noqa: E402
from midi_rig import JACK_ARGS, PERIOD, RATE, JackServer  # noqa: E402

PROGRAM = os.path.abspath(os.path.join(BUILD, "shipped", "maqam"))
SAMPLE = os.path.abspath(os.path.join(BUILD, "shipped", "piano.wav"))


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))]


def summary(values):
    return "%.3f / %.3f / %.3f" % (percentile(values, 50), percentile(values, 99), max(values))


def match(sent, arrived):
    """For each time in sent, the delay (ms) to the first time in arrived at or
    after it and before the next one sent; None when there is none."""
    delays, j = [], 0
    for i, start in enumerate(sent):
        end = sent[i + 1] if i + 1 < len(sent) else float("inf")
        while j < len(arrived) and arrived[j] < start:
            j += 1
        delays.append(1000 * (arrived[j] - start) if j < len(arrived) and arrived[j] < end else None)
    return delays


def timed(delays):
    found = [d for d in delays if d is not None]
    return summary(found) if found else "none", "%d (%d)" % (len(found), len(delays) - len(found))


def note_ons(records):
    return [(t, frame) for t, frame, m in records if len(m) == 3 and m[0] & 0xF0 == 0x90 and m[2] > 0]


def play_notes(keyboard, count):
    for i in range(count):
        note = 48 + i % 25
        keyboard.note_on(note, 100)
        time.sleep(0.008)
        keyboard.note_off(note)
        time.sleep(0.012)


BURST = [36 + i for i in range(52)]


def play_bursts(keyboard, count):
    """Sends `count` bursts of 52 note-ons, each in one JACK period; returns
    (time, frame) of each burst's period."""
    sent = []
    for _ in range(count):
        before = len(keyboard.sent)
        keyboard.send(*[[0x90, note, 100] for note in BURST])
        sent.append(keyboard.sent[before][:2])
        time.sleep(0.25)
        keyboard.send(*[[0x80, note, 0] for note in BURST])
        time.sleep(0.25)
    return sent


def burst_arrivals(bursts, got):
    """For each burst, the delays (ms) to its first and its 52nd note-on
    read off the bend port and the JACK periods between its sending and its
    last note-on; None for a burst whose note-ons did not all arrive
    before the next burst."""
    found = []
    for i, (start, frame) in enumerate(bursts):
        end = bursts[i + 1][0] if i + 1 < len(bursts) else float("inf")
        ons = [(t, f) for t, f in got if start <= t < end]
        if len(ons) < len(BURST):
            found.append(None)
            continue
        found.append((1000 * (ons[0][0] - start), 1000 * (ons[len(BURST) - 1][0] - start),
                      (ons[len(BURST) - 1][1] - frame) // PERIOD))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--notes", type=int, default=600)
    parser.add_argument("--bursts", type=int, default=40)
    args = parser.parse_args()

    server = JackServer()  # asynchronous, as JACK is usually run
    xvfb = Xvfb()
    trace = tempfile.mktemp(prefix="maqam-midi-trace-")
    instrument = keyboard = None
    try:
        # The rig alone: sender straight to listener.
        keyboard = MidiKeyboard(server)
        server.connect(OUT, LISTEN)
        time.sleep(0.5)  # the connection is made in JACK's next periods
        play_notes(keyboard, 100)
        time.sleep(0.2)
        direct_sent, direct_got = note_ons(keyboard.sent), note_ons(keyboard.got)
        keyboard.close()

        instrument = Instrument(xvfb, audio="null", program=PROGRAM, sample=SAMPLE,
                                env=dict(server.env, MAQAM_TRACE_FILE=trace), args=JACK_ARGS)
        server.wait_for_port("Maqam:in")
        keyboard = MidiKeyboard(server)
        server.connect(OUT, "Maqam:in")
        server.connect("Maqam:bend", LISTEN)
        time.sleep(0.5)
        play_notes(keyboard, args.notes)
        time.sleep(0.3)
        sent, got = note_ons(keyboard.sent), note_ons(keyboard.got)
        bursts = play_bursts(keyboard, args.bursts)
        time.sleep(0.3)
        burst_got = note_ons(keyboard.got)[len(got):]
        if instrument.close() != 0:
            raise RuntimeError("the program failed")
        with open(trace) as f:
            records = [line.split() for line in f]
        plays = [int(r[1]) / 1e9 for r in records if r[0] == "play"]
        arrivals = sorted(int(r[1]) / 1e9 for r in records if r[0] == "midi_in")
    finally:
        if keyboard:
            keyboard.close()
        if instrument:
            instrument.cleanup()
        xvfb.stop()
        server.stop()
        if os.path.exists(trace):
            os.unlink(trace)

    period_ms = 1000.0 * PERIOD / RATE
    voice, voice_count = timed(match([t for t, _ in sent], plays))
    # Each note-on's arrival at the program's port, and its voice after that.
    arrived = [t + d / 1000 for (t, _), d in zip(sent, match([t for t, _ in sent], arrivals)) if d is not None]
    in_program, in_program_count = timed(match(arrived, plays))
    handover, _ = timed(match([t for t, _ in sent], arrivals))
    thru_delays = match([t for t, _ in sent], [t for t, _ in got])
    thru, thru_count = timed(thru_delays)
    direct, direct_count = timed(match([t for t, _ in direct_sent], [t for t, _ in direct_got]))
    periods = []
    for (t, frame), delay in zip(sent, thru_delays):
        if delay is not None:
            arrival = next(f for g, f in got if g >= t)
            periods.append((arrival - frame) // PERIOD)
    burst = [b for b in burst_arrivals(bursts, burst_got) if b is not None]
    burst_first = summary([b[0] for b in burst]) if burst else "none"
    burst_last = summary([b[1] for b in burst]) if burst else "none"
    burst_periods = sorted(b[2] for b in burst)
    rows = [
        ("MIDI note-on arriving -> voice started, p50 / p99 / max (ms)", in_program, "p99 <= 2"),
        ("  notes timed (missed)", in_program_count, ">= 500"),
        ("sender -> program's port (JACK), p50 / p99 / max (ms)", handover, ""),
        ("sender -> voice started, p50 / p99 / max (ms)", voice, ""),
        ("  notes timed (missed)", voice_count, ""),
        ("MIDI in -> bend out, p50 / p99 / max (ms)", thru, "<= %.1f (period + 1)" % (period_ms + 1)),
        ("  notes timed (missed)", thru_count, ">= 500"),
        ("  JACK periods later: 0 / 1 / 2 / more",
         " / ".join(str(periods.count(k)) for k in (0, 1, 2)) + " / %d" % sum(1 for p in periods if p > 2), ""),
        ("MIDI in -> bend out, burst of 52: first note-on, p50 / p99 / max (ms)", burst_first, ""),
        ("MIDI in -> bend out, burst of 52: 52nd note-on, p50 / p99 / max (ms)", burst_last, ""),
        ("  bursts whole (not)", "%d (%d)" % (len(burst), args.bursts - len(burst)), ""),
        ("  JACK periods to the 52nd: min / median / max",
         "%d / %d / %d" % (burst_periods[0], burst_periods[len(burst_periods) // 2], burst_periods[-1])
         if burst_periods else "none", ""),
        ("sender -> listener directly (the rig), p50 / p99 / max (ms)", direct, ""),
        ("  notes timed (missed)", direct_count, ""),
        ("JACK period (ms)", "%.2f (%d frames at %d Hz)" % (period_ms, PERIOD, RATE), ""),
    ]

    width = max(len(r[0]) for r in rows)
    values = max(len(r[1]) for r in rows)
    print("| %s | %s | %s |" % ("figure".ljust(width), "measured".ljust(values), "target".ljust(20)))
    print("|-%s-|-%s-|-%s-|" % ("-" * width, "-" * values, "-" * 20))
    for name, value, target in rows:
        print("| %s | %s | %s |" % (name.ljust(width), value.ljust(values), target.ljust(20)))


if __name__ == "__main__":
    main()
