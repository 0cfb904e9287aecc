"""The audio settings the instrument ships with, and the audio device resting
while the instrument is silent."""

import os
import shutil
import time
import unittest

import harness
from harness import Instrument, Xvfb

SHIPPED_CONF = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "assets", "alsoft.conf"))


class AudioBuffering(unittest.TestCase):
    def setUp(self):
        self.xvfb = Xvfb()
        self.addCleanup(self.xvfb.stop)

    def start(self, env=None, conf=True):
        """Starts the program with OpenAL's log on, alsoft.conf beside piano.wav
        in its working directory unless conf is False; returns OpenAL's log."""
        instrument = Instrument.__new__(Instrument)
        # Lay out the directory before the program starts, as an installed copy has it.
        directory = harness.tempfile.mkdtemp(prefix="maqam-e2e-")
        shutil.copy(harness.SAMPLE, os.path.join(directory, "piano.wav"))
        if conf:
            shutil.copy(SHIPPED_CONF, os.path.join(directory, "alsoft.conf"))
        environment = dict(os.environ, DISPLAY=self.xvfb.display, ALSOFT_LOGLEVEL="3",
                           ALSOFT_DRIVERS="null")
        environment.pop("ALSOFT_CONF", None)
        environment.update(env or {})
        log = os.path.join(directory, "stderr.txt")
        with open(log, "w") as err:
            process = harness.subprocess.Popen([harness.PROGRAM], cwd=directory, env=environment,
                                               stdout=harness.subprocess.DEVNULL, stderr=err)
            instrument.xvfb, instrument.dir, instrument.env = self.xvfb, directory, environment
            instrument.process, instrument.stderr_path, instrument._stderr = process, log, err
            self.addCleanup(instrument.cleanup)
            instrument.window = instrument._find_window()
            self.assertEqual(instrument.close(), 0)
        with open(log) as f:
            return f.read()

    def test_working_directory_config_sets_short_buffering(self):
        log = self.start()
        self.assertIn("Loading config alsoft.conf...", log)
        self.assertIn("Found period_size = \"192\"", log)
        self.assertIn("Found periods = \"3\"", log)

    def test_users_own_config_file_wins(self):
        user = os.path.join(harness.tempfile.mkdtemp(), "mine.conf")
        self.addCleanup(shutil.rmtree, os.path.dirname(user))
        with open(user, "w") as f:
            f.write("[general]\nperiod_size = 777\n")
        log = self.start(env={"ALSOFT_CONF": user})
        self.assertIn("Loading config %s..." % user, log)
        self.assertNotIn("Loading config alsoft.conf...", log)
        self.assertIn("Found period_size = \"777\"", log)

    def test_shipped_config_leaves_device_and_driver_alone(self):
        with open(SHIPPED_CONF) as f:
            lines = [line.strip() for line in f if line.strip() and not line.lstrip().startswith("#")]
        sections = [line for line in lines if line.startswith("[")]
        keys = [line.split("=")[0].strip() for line in lines if "=" in line]
        self.assertEqual(sections, ["[general]"])
        self.assertEqual(sorted(keys), ["period_size", "periods", "resampler", "rt-prio"])

    def threads(self, instrument):
        return len(os.listdir("/proc/%d/task" % instrument.process.pid))

    def test_device_rests_from_start_until_a_key_and_again_after_silence(self):
        instrument = Instrument(self.xvfb, audio="null")
        self.addCleanup(instrument.cleanup)
        time.sleep(0.5)
        resting = self.threads(instrument)  # no mixer thread of OpenAL's among them
        instrument.key("f")
        time.sleep(0.3)
        self.assertEqual(self.threads(instrument), resting + 1, "the key did not wake the mixer")
        time.sleep(11.5)  # silent for longer than the device waits before it rests
        self.assertEqual(self.threads(instrument), resting, "the mixer still runs")
        instrument.key("f")
        time.sleep(0.3)
        self.assertEqual(self.threads(instrument), resting + 1, "the mixer did not come back")
        self.assertEqual(instrument.close(), 0)

if __name__ == "__main__":
    unittest.main()
