"""--audio pulse|alsa|pipewire hand OpenAL Soft's choice of driver on: the
program plays through the one named even where the environment would send
OpenAL Soft elsewhere, and says so in its start line; a driver this OpenAL
Soft lacks is refused in one line before the window."""

import os
import subprocess
import time
import unittest

import audio
import music
from harness import PROGRAM, InstrumentTest, PulseServer, program_lines


def openal_version():
    found = subprocess.run(["pkg-config", "--modversion", "openal"], stdout=subprocess.PIPE, text=True)
    return tuple(int(part) for part in found.stdout.strip().split(".")[:2])


class AudioSystem(InstrumentTest):
    def test_pulse_chosen_over_the_environment(self):
        server = PulseServer()
        self.addCleanup(server.cleanup)
        # Left to itself OpenAL Soft would play to its null driver here.
        instrument = self.start(audio=server, env={"ALSOFT_DRIVERS": "null"}, args=["--audio", "pulse"])
        time.sleep(0.3)
        instrument.key("h")
        time.sleep(1.0)
        self.assertEqual(instrument.close(), 0)
        samples, rate = instrument.sound()
        heard = audio.attacks(samples, rate)
        self.assertTrue(heard, "nothing heard through the server")
        hz = music.frequency(music.SCALES["Rast"][music.NOTE_KEYS.index("h")])
        off = audio.note_cents(samples, rate, heard[0], len(samples) / rate, hz)
        self.assertIsNotNone(off)
        self.assertLess(abs(off), 5.0)
        lines = [line for line in program_lines(instrument.stderr()) if line.startswith("maqam:")]
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0], r"^maqam: sound through OpenAL Soft's pulse driver: mixing \d+ frames a period "
                                   r"at %d Hz \(\d+\.\d ms\)$" % PulseServer.RATE)

    @unittest.skipIf(openal_version() >= (1, 22), "this OpenAL Soft has a PipeWire driver")
    def test_pipewire_refused_where_openal_soft_lacks_it(self):
        env = dict(os.environ, DISPLAY=self.xvfb.display)
        done = subprocess.run([PROGRAM, "--audio", "pipewire"], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=30)
        self.assertEqual(done.returncode, 2)
        self.assertEqual(program_lines(done.stderr),
                         ["maqam: --audio pipewire: this OpenAL Soft has no PipeWire driver (it came with 1.22)"])


if __name__ == "__main__":
    unittest.main()
