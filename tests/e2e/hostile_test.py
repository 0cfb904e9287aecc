"""Hostile conditions: a storm of key presses neither crashes nor hangs the
instrument nor grows its memory; a close request is obeyed at once even
during a storm; the readouts write a full stop under German and French
regional settings."""

import locale
import os
import random
import subprocess
import time
import unittest

from harness import PROGRAM, WM_CLOSE, InstrumentTest, program_lines

LETTERS = "qwertyuiopasdfghjklzxcvbnm"


def storm(seconds, seed=4):
    """xdotool arguments for about 50 key presses a second: every note key,
    now and then a maqam key, Shift held down and let go in between."""
    rng = random.Random(seed)
    args, shift = [], False
    for n in range(int(seconds * 50)):
        if n % 20 == 19:
            args += ["keyup" if shift else "keydown", "Shift_L"]
            shift = not shift
        key = rng.choice("12345678") if n % 15 == 14 else LETTERS[n % len(LETTERS)]
        args += ["key", "--delay", "0", key, "sleep", "0.02"]
    if shift:
        args += ["keyup", "Shift_L"]
    return ["xdotool"] + args


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for %d" % pid)


def sanitized():
    """True for a build with AddressSanitizer, whose quarantine holds freed memory."""
    with open(PROGRAM, "rb") as f:
        return b"__asan_init" in f.read()


class Hostile(InstrumentTest):

    def test_key_storm_neither_crashes_nor_hangs_nor_grows(self):
        instrument = self.start()
        subprocess.run(storm(2, seed=1), env=instrument.env, check=True, timeout=60)  # warm up
        time.sleep(0.5)
        before = rss_kb(instrument.process.pid)
        started = time.time()
        subprocess.run(storm(10), env=instrument.env, check=True, timeout=120)
        took = time.time() - started
        time.sleep(0.5)
        after = rss_kb(instrument.process.pid)
        print("storm of %d presses in %.1f s: RSS %d kB before, %d kB after (%+d kB)"
              % (500, took, before, after, after - before))
        self.assertIsNone(instrument.process.poll(), "the program died in the storm")
        # Still answering, and in the state the last keys left.
        instrument.key("1", "h")
        expected = ("Rast", "A4", "440")
        self.assertEqual(instrument.wait_for_readouts(expected), expected)
        if not sanitized():
            self.assertLess(after - before, 4096, "memory grew in the storm")
        self.assertEqual(instrument.close(), 0)
        self.assertEqual(program_lines(instrument.stderr()), [])

    def test_closes_on_the_first_request_during_a_storm(self):
        instrument = self.start()
        keys = subprocess.Popen(storm(10, seed=2), env=instrument.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(keys.wait)
        self.addCleanup(keys.kill)
        time.sleep(2)
        subprocess.run([WM_CLOSE, instrument.window], env=instrument.env, check=True)
        requested = time.time()
        try:
            status = instrument.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.fail("the window did not close on the first request")
        print("closed %.0f ms after the request, during the storm" % (1000 * (time.time() - requested)))
        self.assertEqual(status, 0)

    def test_readouts_write_a_full_stop_under_german_and_french_settings(self):
        for name in ("de_DE.UTF-8", "fr_FR.UTF-8"):
            with self.subTest(name):
                try:
                    locale.setlocale(locale.LC_ALL, name)
                except locale.Error:
                    self.fail("locale %s is missing: scripts/deps.sh --test makes it" % name)
                finally:
                    locale.setlocale(locale.LC_ALL, "C")
                settings = {"LANG": name, "LC_ALL": name, "LC_NUMERIC": name, "LANGUAGE": name[:2]}
                instrument = self.start(env=settings)
                instrument.key("j")
                expected = ("Rast", "A%4", "479.82")
                self.assertEqual(instrument.wait_for_readouts(expected), expected)
                with instrument.holding("Shift_L"):
                    instrument.key("h")
                expected = ("Rast", "Out of scale", "466.164")
                self.assertEqual(instrument.wait_for_readouts(expected), expected)
                instrument.key("2", "m")
                expected = ("Ajam", "C6", "1046.5")
                self.assertEqual(instrument.wait_for_readouts(expected), expected)
                self.assertEqual(instrument.close(), 0)


if __name__ == "__main__":
    unittest.main()
