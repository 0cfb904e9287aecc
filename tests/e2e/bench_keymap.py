"""What the window costs in CPU: idle, and per note key pressed and released
(each press and each release redraws the key map). A report, not a test.

    /usr/bin/python3 tests/e2e/bench_keymap.py [BUILD_DIR ...]

Each build directory (default: the one the tests use) is measured in its own
Xvfb, so a build without the key map can be compared with one that has it."""

import os
import sys
import time

import harness
from harness import Instrument, Xvfb

IDLE_SECONDS = 10
ROUNDS = 4  # times through the 26 note keys
LETTERS = "qwertyuiopasdfghjklzxcvbnm"


def cpu_seconds(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def measure(build):
    harness.PROGRAM = os.path.abspath(os.path.join(build, "maqam"))
    xvfb = Xvfb()
    try:
        instrument = Instrument(xvfb)
        try:
            pid = instrument.process.pid
            time.sleep(1)
            start = cpu_seconds(pid)
            time.sleep(IDLE_SECONDS)
            idle = cpu_seconds(pid) - start
            keys = list(LETTERS) * ROUNDS
            start = cpu_seconds(pid)
            instrument.key(*keys, delay_ms=20)
            time.sleep(0.5)
            per_key = (cpu_seconds(pid) - start) / len(keys)
            instrument.close()
        finally:
            instrument.cleanup()
    finally:
        xvfb.stop()
    return idle, per_key


def main():
    builds = sys.argv[1:] or [harness.BUILD]
    print("%-40s %18s %26s" % ("build", "idle CPU", "CPU per key press+release"))
    for build in builds:
        idle, per_key = measure(build)
        print("%-40s %7.2f s in %2d s %23.2f ms" % (build, idle, IDLE_SECONDS, per_key * 1000))


if __name__ == "__main__":
    main()
