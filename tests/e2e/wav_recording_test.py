"""Recording the instrument's own sound (--record FILE.wav): the real program
played with real key presses, through OpenAL Soft (its null driver: only the
program's own mixer makes the sound, and the file holds it) and on a JACK
server; the file read back strictly (the wave module and its own sizes), its
notes measured in tune, in time with the MIDI file recorded beside it; whole
however the program ends; refused where it must not write; a disk that fills
said in one line while the instrument plays on."""

import os
import signal
import subprocess
import time
import unittest
import wave

import audio
import music
import soundfonts
from harness import SLOWDOWN, program_lines
from midi_rig import RATE as JACK_RATE, JackServer
import recording_test
import sound_server_test
from recording_test import RECORDING_BOX, note_on_times, read_strictly

CENTS = 3.0
ALIGN_S = 0.020  # a key's onset in the WAV against its note-on in the MIDI file
HEADER = 80  # the bytes before the data: RIFF, a room for RF64's sizes, the format


def read_wav_strictly(test, path, rate=48000):
    """The file as the wave module reads it, after checking its form (24-bit
    stereo PCM at `rate`) and that its sizes describe the file exactly:
    (samples as mono floats, rate)."""
    with wave.open(path, "rb") as w:
        test.assertEqual((w.getnchannels(), w.getsampwidth(), w.getframerate()), (2, 3, rate))
        frames = w.getnframes()
    with open(path, "rb") as f:
        head = f.read(HEADER)
    test.assertEqual(head[:4], b"RIFF")
    test.assertEqual(int.from_bytes(head[4:8], "little") + 8, HEADER + 6 * frames, "the RIFF size")
    # Frames written after the sizes were last rewritten (a kill) may follow; none otherwise.
    test.assertGreaterEqual(os.path.getsize(path), HEADER + 6 * frames)
    return audio.read_wav(path)


def rast_keys(keys):
    return [music.frequency(music.SCALES["Rast"][music.NOTE_KEYS.index(k)]) for k in keys]


class WavTest(recording_test.Recording):
    def check_in_tune(self, samples, rate, expected, what):
        heard, cents = audio.notes_cents(samples, rate, expected)
        self.assertEqual(len(heard), len(expected), "%s: attacks heard at %s" % (what, heard))
        print("\n%s: cents %s" % (what, ["%+.2f" % c if c is not None else "none" for c in cents]))
        wrong = [(i, c) for i, c in enumerate(cents) if c is None or abs(c) > CENTS]
        self.assertEqual(wrong, [], what + ": out of tune")
        return heard

    def check_with_midi(self, instrument, rate=48000, what="OpenAL"):
        """Plays the steps with both recordings going; both files read back,
        the WAV's notes in tune and each where the MIDI file has it."""
        folder = instrument.dir
        time.sleep(0.3)
        played = self.play(instrument)
        self.assertRegex(instrument.read(RECORDING_BOX, scale=2), r"^REC 00:0\d$")
        self.assertEqual(instrument.close(), 0)
        self.assertEqual([line for line in program_lines(instrument.stderr()) if line.startswith("maqam:")
                          and "sound on JACK" not in line], [])
        samples, got_rate = read_wav_strictly(self, os.path.join(folder, "take.wav"), rate)
        heard = self.check_in_tune(samples, got_rate, [hz for _, hz in played], what)
        ons = note_on_times(read_strictly(os.path.join(folder, "take.mid")))
        self.assertEqual(len(ons), len(heard))
        apart = [h - o for h, o in zip(heard, ons)]
        print("%s: WAV onset - MIDI note-on, ms: %s" % (what, ["%+.1f" % (1000 * a) for a in apart]))
        self.assertLess(max(abs(a) for a in apart), ALIGN_S, "the two files in time")

    scratch_folder = recording_test.Refused.scratch_folder


class WavSound(WavTest):
    def test_piano_through_openal_in_tune_and_in_time_with_the_midi_file(self):
        instrument = self.start(args=["--record", "take.mid", "--record", "take.wav", "--midi", "none"])
        self.check_with_midi(instrument)

    def test_soundfont_voice_and_the_drone(self):
        folder = self.scratch_folder()
        font = os.path.join(folder, "sine.sf2")
        soundfonts.write_sine_sf2(font)
        instrument = self.start(args=["--soundfont", font, "--drone", "fifth", "--record", "take.wav",
                                      "--record", "take.mid", "--midi", "none"])
        time.sleep(3.0)  # the font loads and its drone is measured, then the drone alone sounds
        keys = "sdfh"  # none on a harmonic of the drone's C3 or G3
        for key in keys:
            instrument.keydown(key)
            time.sleep(0.3)
            instrument.keyup(key)
            time.sleep(0.2)
        self.assertEqual(instrument.close(), 0)
        samples, rate = read_wav_strictly(self, os.path.join(instrument.dir, "take.wav"))
        # Where the keys are: the MIDI file's note-ons, on the WAV's time
        # (the drone's own note-ons come first).
        onsets = note_on_times(read_strictly(os.path.join(instrument.dir, "take.mid")))[-len(keys):]
        self.assertEqual(len(onsets), len(keys))
        self.assertGreater(onsets[0], 1.0, "the drone before the keys")
        # The drone alone, before the first key: Rast's C3 and its fifth G3.
        for name, hz in (("C3", music.frequency("C3")), ("G3", music.frequency("G3"))):
            measured = audio.fundamental(samples, rate, onsets[0] - 0.9, onsets[0] - 0.1, hz)
            self.assertIsNotNone(measured, "the drone's " + name)
            self.assertLess(abs(audio.cents(measured, hz)), CENTS, "the drone's " + name)
        # The keys, each measured over its own stretch, the drone under them.
        for key, hz, start in zip(keys, rast_keys(keys), onsets):
            measured = audio.fundamental(samples, rate, start + 0.06, start + 0.26, hz)
            self.assertIsNotNone(measured, key)
            self.assertLess(abs(audio.cents(measured, hz)), CENTS, "key %s: %+.2f cents" % (
                key, audio.cents(measured, hz)))

class WavOnJack(WavTest):
    """--audio jack: the frames the JACK callback mixes, at the server's rate."""

    def test_piano_on_jack_in_tune_and_in_time_with_the_midi_file(self):
        server = JackServer(period=128, realtime=True)
        self.addCleanup(server.stop)
        env = {key: server.env[key] for key in ("JACK_DEFAULT_SERVER", "JACK_NO_AUDIO_RESERVATION")}
        instrument = self.start(env=env, args=["--audio", "jack", "--midi", "none", "--record", "take.mid",
                                               "--record", "take.wav"])
        self.check_with_midi(instrument, rate=JACK_RATE, what="JACK")


class WavEndings(recording_test.Recording):
    """However the program ends, the file is whole and holds the run up to
    its end; killed outright, all but the last second."""

    def hold_and_end(self, end, settle=0.5):
        instrument = self.start(args=["--record", "take.wav", "--midi", "none"])
        began = time.monotonic()
        time.sleep(0.4 * SLOWDOWN)
        instrument.key("a")
        time.sleep(0.4 * SLOWDOWN)
        instrument.keydown("s")  # held as the program ends
        time.sleep(settle)
        ended = time.monotonic()
        end(instrument)
        status = instrument.process.wait(timeout=10)
        samples, rate = read_wav_strictly(self, os.path.join(instrument.dir, "take.wav"))
        return status, len(samples) / rate, ended - began, instrument, (samples, rate)

    def assert_keys_heard(self, samples, rate, until):
        """Both keys, and the held one still sounding at `until` (s)."""
        self.assertGreaterEqual(len(audio.attacks(samples, rate)), 2, "both keys")
        self.assertGreater(audio.level(samples, rate, until - 0.2, until), -40, "the held key")

    def test_signals_close_the_file(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=number):
                status, seconds, ran, instrument, (samples, rate) = self.hold_and_end(
                    lambda i: i.process.send_signal(number))
                self.assertEqual(status, -number, instrument.stderr())
                # The file began as the window opened, before the harness handed it over.
                self.assertGreater(seconds, ran - 0.1)
                self.assertLess(seconds, ran + 1.5)
                self.assert_keys_heard(samples, rate, seconds)

    def test_killed_outright_keeps_all_but_the_last_second(self):
        status, seconds, ran, _, (samples, rate) = self.hold_and_end(lambda i: i.process.kill(), settle=1.5)
        self.assertEqual(status, -signal.SIGKILL)
        self.assertGreater(seconds, ran - 1.0, "at most the last second lost")
        self.assert_keys_heard(samples, rate, seconds)

    def test_losing_the_x_server(self):
        status, seconds, ran, instrument, (samples, rate) = self.hold_and_end(lambda i: self.xvfb.process.kill())
        self.assertEqual(status, 1, instrument.stderr())
        self.assertGreater(seconds, ran - 0.1)
        self.assert_keys_heard(samples, rate, seconds)


class WavSoundServer(sound_server_test.ServerTest):
    """Through a PulseAudio server that restarts under the recording program:
    the lost device said, the sound back on the program's own mixer (a key
    struck a second later heard in tune, in the maqam chosen before), and
    the file whole, holding the keys before and after."""

    def start(self, args=()):
        self.instrument = super().start(args)
        return self.instrument

    def test_sound_comes_back_after_the_server_restarts(self):
        self.check_sound_comes_back(["--record", "take.wav", "--midi", "none"], gaps_allowed=True)
        # Closed now: its file holds H, then K; nothing was mixed without a
        # device (J), and the file goes on where it stopped.
        samples, rate = read_wav_strictly(self, os.path.join(self.instrument.dir, "take.wav"))
        heard = audio.attacks(samples, rate)
        self.assertEqual(len(heard), 2, "H and K in the file: %s" % heard)
        for key, attack, end in zip("hk", heard, heard[1:] + [len(samples) / rate]):
            hz = music.frequency(sound_server_test.tone("Ajam", key))
            off = audio.note_cents(samples, rate, attack, end, hz)
            self.assertIsNotNone(off, key)
            self.assertLess(abs(off), CENTS, "%s in the file: %+.2f cents" % (key, off))


class WavRefused(recording_test.Recording):
    run_program = recording_test.Refused.run_program
    scratch_folder = recording_test.Refused.scratch_folder

    def test_an_existing_file_an_unwritable_path_or_two_of_a_kind(self):
        folder = self.scratch_folder()
        existing = os.path.join(folder, "old.wav")
        with open(existing, "w") as f:
            f.write("keep me")
        cases = [(["--record", "old.wav"], "maqam: old.wav exists; --overwrite replaces it"),
                 (["--record", "take.mid", "--record", "old.wav"], "maqam: old.wav exists; --overwrite replaces it"),
                 (["--record", "gone/take.wav"], "maqam: cannot write gone/take.wav: No such file or directory"),
                 (["--record", "a.wav", "--record", "b.wav"],
                  "maqam: --record takes one .wav file, not both 'a.wav' and 'b.wav'")]
        for args, line in cases:
            with self.subTest(args=args):
                result = self.run_program(*args, cwd=folder)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stderr.splitlines()[0], line)
        with open(existing) as f:
            self.assertEqual(f.read(), "keep me")
        self.assertEqual(sorted(os.listdir(folder)), ["old.wav"], "no file left behind")

    def test_a_disk_that_fills_says_so_and_plays_on(self):
        disk = self.small_disk("512k")
        path = os.path.join(disk, "take.wav")
        # 288 kB a second: the disk fills in under two seconds.
        instrument = self.start(audio="wave", args=["--record", path, "--midi", "none"])
        said = []
        deadline = time.monotonic() + 8
        while not said and time.monotonic() < deadline:
            instrument.key("a")
            time.sleep(0.3)
            said = [line for line in program_lines(instrument.stderr()) if line.startswith("maqam:")]
        self.assertEqual(said, ["maqam: recording to %s stopped: No space left on device; "
                                "what was recorded is kept" % path])
        time.sleep(1.5)
        instrument.key("a")  # after a pause, heard
        time.sleep(0.6)
        self.assertIsNone(instrument.process.poll(), "plays on")
        self.assertEqual(instrument.close(), 0)
        self.assertEqual([line for line in program_lines(instrument.stderr()) if line.startswith("maqam:")], said,
                         "said once")
        samples, rate = read_wav_strictly(self, path)
        self.assertEqual(os.path.getsize(path), HEADER + 6 * len(samples), "the sizes match the data written")
        self.assertGreater(len(samples) / rate, 0.5)
        captured, capture_rate = instrument.sound()
        attacks = audio.attacks(captured, capture_rate)
        self.assertGreaterEqual(len(attacks), 2)
        self.assertGreater(attacks[-1] - attacks[-2], 1.2, "the key after the pause sounds: %s" % attacks[-5:])


if __name__ == "__main__":
    unittest.main()
