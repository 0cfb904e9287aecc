"""The audio settings the instrument ships with, where they are read from,
and the audio device resting while the instrument is silent.

The buffering is measured, not read from OpenAL Soft's log: a preloaded probe
(alc_probe.cpp) asks the program's own device, once it is open, for its
mixing rate and update rate; their quotient is the period it really mixes."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

import harness
from harness import BUILD, Instrument, InstrumentTest

SHIPPED_CONF = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "assets", "alsoft.conf"))
PROBE = os.path.abspath(os.path.join(BUILD, "tests", "e2e", "alc_probe.so"))

SHIPPED_PERIOD = 128        # frames, assets/alsoft.conf
VICTIM_TEXT = "a file of the user's, not to be written over\n"


def near(period, frames):
    """The measured period is frequency // (frequency // frames): within 2 %."""
    return abs(period - frames) <= 0.02 * frames


class AudioBuffering(InstrumentTest):

    def scratch(self):
        directory = tempfile.mkdtemp(prefix="maqam-conf-")
        self.addCleanup(shutil.rmtree, directory, ignore_errors=True)
        return directory

    def working_folder(self, hostile=False, conf=None):
        """A folder to start the program in, with piano.wav; with hostile, an
        alsoft.conf there that sends the sound with the wave writer over a
        victim file (returned too); with conf, a copy of that file as alsoft.conf."""
        folder = self.scratch()
        shutil.copy(harness.SAMPLE, os.path.join(folder, "piano.wav"))
        victim = None
        if hostile:
            victim = os.path.join(self.scratch(), "notes.txt")
            with open(victim, "w") as f:
                f.write(VICTIM_TEXT)
            with open(os.path.join(folder, "alsoft.conf"), "w") as f:
                f.write("[general]\ndrivers = wave\nperiod_size = 1024\n[wave]\nfile = %s\n" % victim)
        if conf:
            shutil.copy(conf, os.path.join(folder, "alsoft.conf"))
        return folder, victim

    def period(self, program=harness.PROGRAM, cwd=None, env=None):
        """Starts the program in cwd as a user would, without ALSOFT_CONF, the
        user's own OpenAL settings choosing the null device; closes it and
        returns the frames a period of its device mixes."""
        home = self.scratch()
        os.makedirs(os.path.join(home, ".config"))
        with open(os.path.join(home, ".config", "alsoft.conf"), "w") as f:
            f.write("[general]\ndrivers = null\n")
        report = os.path.join(home, "probe.txt")
        environment = {"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                       "LD_PRELOAD": PROBE, "MAQAM_ALC_PROBE": report,
                       # The probe comes before the sanitizer's runtime in a sanitized build.
                       "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"}
        environment.update(env or {})
        instrument = self.start(audio="configured", program=program, cwd=cwd, env=environment)
        self.assertEqual(instrument.close(), 0, instrument.stderr())
        self.assertTrue(os.path.exists(report), "no audio device was opened\n" + instrument.stderr())
        with open(report) as f:
            frequency, refresh = (int(word) for word in f.read().split())
        return frequency // refresh

    def assert_victim_untouched(self, victim):
        with open(victim) as f:
            self.assertEqual(f.read(), VICTIM_TEXT, "the working folder's alsoft.conf was used")

    def test_shipped_buffering_applies_from_the_programs_own_folders(self):
        prefix = self.scratch()
        subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        installed = os.path.join(prefix, "bin", "maqam")
        self.assertTrue(os.path.isfile(os.path.join(prefix, "share", "maqam", "alsoft.conf")))
        self.assertFalse(os.path.exists(os.path.join(prefix, "bin", "alsoft.conf")))
        for name, program in [("build folder", harness.PROGRAM), ("installed", installed)]:
            for hostile in (False, True):
                with self.subTest(name, hostile=hostile):
                    folder, victim = self.working_folder(hostile=hostile)
                    period = self.period(program=program, cwd=folder)
                    print("%s, %s working folder: period %d frames"
                          % (name, "hostile" if hostile else "plain", period))
                    if victim:
                        self.assert_victim_untouched(victim)
                    self.assertTrue(near(period, SHIPPED_PERIOD), period)

    def test_working_folder_settings_are_never_read(self):
        # The program alone in a folder: no shipped settings beside it or in a
        # data folder, while the working folder holds a copy of them.
        alone = os.path.join(self.scratch(), "maqam")
        shutil.copy(harness.PROGRAM, alone)
        folder, _ = self.working_folder(conf=SHIPPED_CONF)
        period = self.period(program=alone, cwd=folder)
        print("program alone, shipped settings in the working folder: period %d frames" % period)
        # OpenAL Soft's own default: 1024 frames (1.19), 20 ms (1.24: 960 at 48 kHz).
        self.assertGreaterEqual(period, 4 * SHIPPED_PERIOD)

    def test_users_own_config_file_wins(self):
        user = os.path.join(self.scratch(), "mine.conf")
        with open(user, "w") as f:
            f.write("[general]\ndrivers = null\nperiod_size = 777\n")
        folder, victim = self.working_folder(hostile=True)
        period = self.period(cwd=folder, env={"ALSOFT_CONF": user})
        print("user's ALSOFT_CONF with period_size 777: period %d frames" % period)
        self.assertTrue(near(period, 777), period)
        self.assert_victim_untouched(victim)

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
