"""The ports back after a JACK restart: how long after a JACK server returns
the program's ports are on it again. Started by bench/midi.sh, after the
latency table.

A JACK server on its dummy backend carries the program (built with the bench
time stamps, in its own Xvfb, OpenAL Soft's null output). The server is ended
(SIGTERM) and, after a pause that moves it around the program's one-second
retry, started again under the same name. Measured with jack_lsp, itself a
JACK client: the server is back when a listing first succeeds (timed from
that listing's start), the ports when a listing first shows Maqam:bend
(timed at its end), so each figure is up to one listing's time too long.
Each return is also read from the program's "MIDI is back" line.

Usage: /usr/bin/python3 bench/jack_return.py [--restarts N]
"""

import argparse
import os
import random
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from harness import BUILD, Instrument, Xvfb  # noqa: E402
from midi_rig import JackServer  # noqa: E402

PROGRAM = os.path.abspath(os.path.join(BUILD, "shipped", "maqam"))
SAMPLE = os.path.abspath(os.path.join(BUILD, "shipped", "piano.wav"))
BACK = "maqam: MIDI is back on the JACK server"


def wait_for(condition, timeout=30):
    deadline = time.time() + timeout
    while not condition():
        if time.time() > deadline:
            raise RuntimeError("timed out")
        time.sleep(0.005)


def listing(server):
    """(start time, jack_lsp's listing or None when no server answered)."""
    start = time.time()
    return start, server._lsp(check=False)


def restart(server, instrument):
    """Ends the server, starts it again after a pause; returns (seconds from
    the server answering to the ports being listed, the pause)."""
    backs = instrument.stderr().count(BACK)
    server.terminate()
    pause = random.uniform(0.0, 1.0)
    time.sleep(pause)
    server.process = subprocess.Popen(server.command, env=server.env, stdout=server.log,
                                      stderr=subprocess.STDOUT)
    while True:
        started, ports = listing(server)
        if ports is not None:
            break
        if server.process.poll() is not None:
            raise RuntimeError("jackd did not start again")
    while "Maqam:bend" not in ports:
        _, ports = listing(server)
        ports = ports or ""
    ports_back = time.time()
    wait_for(lambda: instrument.stderr().count(BACK) > backs)
    return ports_back - started, pause


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--restarts", type=int, default=10)
    args = parser.parse_args()

    server = JackServer()
    xvfb = Xvfb()
    instrument = None
    figures = []
    try:
        instrument = Instrument(xvfb, audio="null", program=PROGRAM, sample=SAMPLE,
                                env={key: server.env[key] for key in ("JACK_DEFAULT_SERVER", "JACK_NO_AUDIO_RESERVATION")})
        server.wait_for_port("Maqam:bend")
        for _ in range(args.restarts):
            figures.append(restart(server, instrument))
            time.sleep(0.5)
        listing_times = []
        for _ in range(10):
            started, _ = listing(server)
            listing_times.append(time.time() - started)
        if instrument.close() != 0:
            raise RuntimeError("the program failed")
    finally:
        if instrument:
            instrument.cleanup()
        xvfb.stop()
        server.stop()

    seconds = sorted(f for f, _ in figures)
    rows = [
        ("JACK server back -> ports back, min / median / max (s)",
         "%.3f / %.3f / %.3f" % (seconds[0], seconds[len(seconds) // 2], seconds[-1]), "<= 1 s + opening"),
        ("  restarts (pauses before each, s)",
         "%d (%s)" % (len(figures), " ".join("%.2f" % p for _, p in figures)), ""),
        ("  one jack_lsp listing, median (s)", "%.3f" % sorted(listing_times)[len(listing_times) // 2], ""),
    ]
    width = max(len(r[0]) for r in rows)
    values = max(len(r[1]) for r in rows)
    print("| %s | %s | %s |" % ("figure".ljust(width), "measured".ljust(values), "target".ljust(16)))
    print("|-%s-|-%s-|-%s-|" % ("-" * width, "-" * values, "-" * 16))
    for name, value, target in rows:
        print("| %s | %s | %s |" % (name.ljust(width), value.ljust(values), target.ljust(16)))


if __name__ == "__main__":
    main()
