#!/usr/bin/python3
"""Fuzzes the SoundFont loading path: malformed files made from a small valid
one (bytes changed, chunk sizes changed, cut short, pieces repeated) are given
to `maqam --soundfont FILE --list-voices`. Each run must end on its own within
its time limit with status 0 (the library took the file: its presets are
listed) or 2 and one line saying what was wrong; anything else (a signal, a
hang, other output) is a finding, kept in the findings folder. A file the
library takes is then played: the tests' soundfont_render strikes eight notes
of its first preset and renders a fifth of a second, and must end with
status 0 or 2 too.

Usage: fuzz-soundfont.py BUILD_DIR [SECONDS]"""

import os
import random
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import soundfonts  # noqa: E402


def mutate(data, rng):
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        kind = rng.randrange(5)
        if kind == 0:  # random bytes
            for _ in range(rng.randint(1, 8)):
                data[rng.randrange(len(data))] = rng.randrange(256)
        elif kind == 1:  # a 32-bit field (chunk sizes, sample bounds) set to an edge value
            at = rng.randrange(len(data) - 4)
            data[at:at + 4] = rng.choice([0, 1, 0x7FFFFFFF, 0xFFFFFFFF, 0x80000000, len(data),
                                          rng.randrange(1 << 32)]).to_bytes(4, "little")
        elif kind == 2:  # cut short
            del data[rng.randrange(8, len(data)):]
        elif kind == 3:  # a piece repeated
            at = rng.randrange(len(data))
            piece = data[at:at + rng.randint(1, 64)]
            data[at:at] = piece
        else:  # a 16-bit field (generator amounts, indices)
            at = rng.randrange(len(data) - 2)
            data[at:at + 2] = rng.choice([0, 0xFFFF, 0x7FFF, 0x8000, rng.randrange(1 << 16)]).to_bytes(2, "little")
        if len(data) < 16:
            break
    return bytes(data)


def main():
    build = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 600
    program = os.path.join(build, "maqam")
    render = os.path.join(build, "tests", "e2e", "soundfont_render")
    work = os.path.join(build, "fuzz-soundfont")
    findings = os.path.join(work, "findings")
    os.makedirs(findings, exist_ok=True)
    seed_path = os.path.join(work, "seed.sf2")
    soundfonts.write_sine_sf2(seed_path, period=50, high_key=100)
    with open(seed_path, "rb") as f:
        seed = f.read()
    rng = random.Random(int(os.environ.get("FUZZ_SEED", "1")))
    case = os.path.join(work, "case.sf2")
    counts = {"listed": 0, "refused": 0, "finding": 0}
    reasons = {}
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        data = mutate(seed, rng)
        with open(case, "wb") as f:
            f.write(data)
        problem = None
        try:
            run = subprocess.run([program, "--soundfont", case, "--list-voices"], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True, errors="replace", timeout=10)
            lines = run.stderr.splitlines()
            if run.returncode == 0 and not lines:
                counts["listed"] += 1
                first = run.stdout.split()[0] if run.stdout.split() else "0:0"
                played = subprocess.run([render, case, first, "8", "0.2"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True, errors="replace", timeout=10)
                if played.returncode not in (0, 2):
                    problem = "played: status %d, stderr %r" % (played.returncode, played.stderr[-300:])
            elif run.returncode == 2 and len(lines) == 1 and lines[0].startswith("maqam: ") and not run.stdout:
                counts["refused"] += 1
                reason = lines[0].split(case)[-1][:60]
                reasons[reason] = reasons.get(reason, 0) + 1
            else:
                problem = "status %d, stderr %r" % (run.returncode, run.stderr[-300:])
        except subprocess.TimeoutExpired:
            problem = "no end within 10 s"
        if problem:
            counts["finding"] += 1
            path = os.path.join(findings, "finding-%d.sf2" % counts["finding"])
            with open(path, "wb") as f:
                f.write(data)
            print("finding: %s: %s" % (path, problem), flush=True)
    print("%d files in %.0f s: %d listed, %d refused with one line, %d findings" %
          (sum(counts.values()), seconds, counts["listed"], counts["refused"], counts["finding"]))
    for reason, count in sorted(reasons.items(), key=lambda item: -item[1])[:8]:
        print("  %6d ...%s" % (count, reason))
    return 1 if counts["finding"] else 0


if __name__ == "__main__":
    sys.exit(main())
