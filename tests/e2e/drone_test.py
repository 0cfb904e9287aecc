"""The drone (--drone [fifth], --drone-level): the tonic an octave below the
tonic's key, and the fifth, heard in the program's own sound and in the MIDI
file it records (rendered by the fluidsynth program through a sine
SoundFont), in tune under equal temperament and the Arab intonation, moving
with a maqam change and a transposition, at its level below a key. The same
with --audio jack, the program's out_1 recorded on a JACK server of the
test's own: the piano's drone mixed by the program, and a SoundFont's organ
on the voice's synthesizer."""

import math
import os
import shutil
import tempfile
import time
import unittest

import audio
import music
import soundfonts
from harness import InstrumentTest, program_lines
from midi_keyboard import OUT as KEYBOARD_OUT, MidiKeyboard
from midi_rig import JackRecorder, JackServer, longest_clean
from recording_test import read_strictly, render, timeline
from soundfont_test import wait_until_loaded

CENTS = 3.0
C3 = music.frequency("C4") / 2
D3 = music.frequency("D4") / 2
LONG = 20  # seconds the drone must hold its level for
FLUID_R3 = "/usr/share/sounds/sf2/FluidR3_GM.sf2"


def fifth(tonic, cents):
    return tonic * 2 ** (cents / 1200.0)


def check_tones(test, samples, rate, start, end, expected, what, lost=None, within=CENTS):
    """lost: where the recording lost cycles (a JACK server's), for the message."""
    for hz in expected:
        measured = audio.fundamental(samples, rate, start, end, hz)
        test.assertIsNotNone(measured, "%s: no tone near %.2f Hz" % (what, hz))
        off = audio.cents(measured, hz)
        print("%s: %.2f Hz %+.2f cents" % (what, hz, off))
        test.assertLess(abs(off), within, "%s: %.2f Hz from %.2f to %.2f s%s" % (
            what, hz, start, end, "" if lost is None else "; cycles lost at %s s" % lost))


def organ_d3_cents(test):
    """How far FluidR3's Church Organ plays D3 from equal temperament, in
    cents, as the fluidsynth program renders it (its ranks beat a little:
    measured over a second and a half)."""
    folder = tempfile.mkdtemp(prefix="maqam-drone-")
    test.addCleanup(shutil.rmtree, folder, True)
    reference, reference_rate = soundfonts.render_reference(folder, FLUID_R3, 0, 19, [50], 2.0, 2.5)
    at = soundfonts.onset(reference, reference_rate)
    return audio.cents(audio.fundamental(reference, reference_rate, at + 0.3, at + 1.8, D3), D3)


def check_tone_between_lost_cycles(test, samples, rate, start, end, hz, what, lost, least=0.4):
    """A tone whose measured pitch wanders (an organ's beating ranks), in
    tune: the median of its pitch over each stretch of the window without a
    lost cycle, those of `least` seconds or more."""
    edges = [start] + sorted(t for t in lost if start < t < end) + [end]
    offs = []
    for a, b in zip(edges, edges[1:]):
        if b - a >= least:
            measured = audio.fundamental(samples, rate, a, b, hz)
            test.assertIsNotNone(measured, "%s: no tone near %.2f Hz from %.2f to %.2f s" % (what, hz, a, b))
            offs.append(audio.cents(measured, hz))
    test.assertTrue(offs, "%s: no stretch of %.1f s without a lost cycle; lost at %s s" % (what, least, lost))
    off = sorted(offs)[len(offs) // 2]
    print("%s: %.2f Hz %+.2f cents (the median of %s)" % (what, hz, off, ", ".join("%+.2f" % o for o in offs)))
    test.assertLess(abs(off), CENTS, "%s: %.2f Hz from %.2f to %.2f s; cycles lost at %s s" % (
        what, hz, start, end, lost))


def level_below_key(test, samples, rate, start):
    """The drone's level (from `start`, where it begins, until a key's
    attack) against the key's first half second, the drone's share taken
    out: dB, the drone's level."""
    drone_db = audio.level(samples, rate, start + 0.2, start + 1.0)
    # The key's attack (on a busy machine its key-up may come late
    # enough for a repeat to strike it again afterwards).
    attacks = [t for t in audio.attacks(samples, rate) if t > start + 0.5]
    test.assertGreaterEqual(len(attacks), 1, "the key's attack")
    both_db = audio.level(samples, rate, attacks[0], attacks[0] + 0.5)
    key_db = 10 * math.log10(10 ** (both_db / 10) - 10 ** (drone_db / 10))
    print("\ndrone %.2f dB, key %.2f dB: %.2f dB below" % (drone_db, key_db, drone_db - key_db))
    return drone_db - key_db, drone_db


class Drone(InstrumentTest):
    def play_rast_then_bayat(self, args, transpose=0):
        """Rast for a while, then Bayat (digit key 4): returns the capture,
        the rendered file, and where Bayat begins in the render."""
        args = list(args) + ["--record", "take.mid"]
        if transpose:
            args += ["--transpose", str(transpose)]
        instrument = self.start(audio="wave", args=args)
        time.sleep(1.2)
        instrument.key("4")
        time.sleep(1.6)
        self.assertEqual(instrument.close(), 0)
        self.assertEqual(program_lines(instrument.stderr()), [])
        path = os.path.join(instrument.dir, "take.mid")
        midi = read_strictly(path)
        change = [t for t, m in timeline(midi) if m.type == "marker" and m.text.startswith("Bayat")]
        self.assertEqual(len(change), 1)
        return instrument.sound(), render(path, instrument.dir), change[0]

    def check_tones(self, samples, rate, start, end, expected, what):
        check_tones(self, samples, rate, start, end, expected, what)

    def check(self, args, rast_fifth, bayat_fifth, transpose=0):
        shift = 2 ** (transpose / 12.0)
        rast = [C3 * shift, fifth(C3, rast_fifth) * shift]
        bayat = [D3 * shift, fifth(D3, bayat_fifth) * shift]
        (sound, rate), (rendered, render_rate), change = self.play_rast_then_bayat(args, transpose)
        # The program's own sound: the drone from its start, Bayat at the end.
        start = soundfonts.onset(sound, rate)
        end = len(sound) / rate
        self.check_tones(sound, rate, start + 0.3, start + 1.0, rast, "sound, Rast")
        self.check_tones(sound, rate, end - 1.1, end - 0.5, bayat, "sound, Bayat")
        # The file, rendered: the drone's notes on their own channels.
        self.check_tones(rendered, render_rate, 0.2, change - 0.1, rast, "file, Rast")
        self.check_tones(rendered, render_rate, change + 0.1, change + 1.0, bayat, "file, Bayat")

    def test_equal_temperament_with_a_transposition(self):
        self.check(["--drone", "fifth"], 700, 700, transpose=-2)

    def test_arab_intonation(self):
        # Arab Bayat's own fifth degree, 707 cents up, lies within 15 cents
        # of a pure fifth: the drone takes it.
        self.check(["--drone", "fifth", "--intonation", "arab"], 702, 707)

    def test_level_below_a_key_and_held(self):
        instrument = self.start(audio="wave", args=["--drone", "--drone-level", "-12"])
        time.sleep(1.2)
        instrument.keydown("f")  # F4 in Rast: the sample at its own pitch
        time.sleep(0.55)  # let go before the key repeats
        instrument.keyup("f")
        time.sleep(LONG + 0.5)
        self.assertEqual(instrument.close(), 0)
        samples, rate = instrument.sound()
        start = soundfonts.onset(samples, rate)
        below, drone_db = level_below_key(self, samples, rate, start)
        end = len(samples) / rate
        late_db = audio.level(samples, rate, end - 1.2, end - 0.4)
        print("%.1f s on %.2f dB" % (end - 0.8 - start, late_db))
        self.assertAlmostEqual(below, -12, delta=1.5)
        self.assertAlmostEqual(late_db, drone_db, delta=0.5, msg="the drone does not decay")
        self.check_tones(samples, rate, end - 1.2, end - 0.4, [C3], "held")
        self.assertGreater(end - start, LONG + 1, "the capture runs long enough")
        self.check_held(samples, rate, start, "piano")

    def test_a_drone_preset_that_cannot_be_tuned_gives_way_to_the_next(self):
        # A font whose church organ keeps one pitch on every key (scale
        # tuning 0): the drone passes over it, asked for or not, to the next
        # of the order, its strings, and says so in one line.
        folder = tempfile.mkdtemp(prefix="maqam-drone-")
        self.addCleanup(shutil.rmtree, folder, True)
        font = os.path.join(folder, "organ.sf2")
        soundfonts.write_sine_sf2(font, presets=[("Church Organ", 19, 0), ("Strings", 48, None)])
        line = ('maqam: the drone\'s voice "Church Organ" of %s cannot be tuned (MIDI key 0 keeps one pitch '
                'whatever its tuning); the drone plays "Strings" instead' % font)
        for asked in ([], ["--drone-voice", "Church Organ"]):
            with self.subTest(asked=asked):
                instrument = self.start(audio="wave", args=["--soundfont", font, "--voice", "Strings", "--drone"]
                                        + asked)
                self.assertEqual(wait_until_loaded(instrument), "Strings")
                time.sleep(1.5)
                self.assertEqual(instrument.close(), 0)
                self.assertEqual(program_lines(instrument.stderr()), [line])
                samples, rate = instrument.sound()
                start = soundfonts.onset(samples, rate)
                self.check_tones(samples, rate, start + 0.2, len(samples) / rate - 0.2, [C3], "the strings' drone")

    def test_a_piano_asked_for_as_the_drone_gives_way_to_the_organ(self):
        # FluidR3's piano, held, falls 12 dB in two seconds: no drone.
        instrument = self.start(audio="null", args=["--soundfont", FLUID_R3, "--voice", "Oboe", "--drone",
                                                    "--drone-voice", "0:0"])
        self.assertEqual(wait_until_loaded(instrument), "Oboe")
        self.assertEqual(instrument.close(), 0)
        self.assertEqual(program_lines(instrument.stderr()), [
            'maqam: the drone\'s voice "Yamaha Grand Piano" of %s does not sustain (held, its sound falls 12 dB '
            'within 2.5 s); the drone plays "Church Organ" instead' % FLUID_R3])

    def check_held(self, samples, rate, start, what):
        """The drone's level over its first second against a second at LONG s."""
        first_db = audio.level(samples, rate, start, start + 1.0)
        long_db = audio.level(samples, rate, start + LONG, start + LONG + 1.0)
        print("%s: first second %.2f dB, after %d s %.2f dB" % (what, first_db, LONG, long_db))
        self.assertAlmostEqual(long_db, first_db, delta=1.0, msg="%s: the drone holds its level%s" % (
            what, soundfonts.dropouts(samples, rate, start, start + 1.0)))

    def test_a_soundfont_voice_drone_plays_a_sustained_preset_of_the_font(self):
        # FluidR3's Church Organ (its default) on D3, played by the fluidsynth
        # program in equal temperament: the preset's own tuning (11 cents
        # sharp there), taken out of the judgement. Its ranks beat a little:
        # each pitch is measured over a second or two.
        own = organ_d3_cents(self)
        instrument = self.start(audio="wave", args=["--soundfont", FLUID_R3, "--voice", "Oboe", "--drone",
                                                    "--maqamat", "Bayat,Rast"])
        self.assertEqual(wait_until_loaded(instrument), "Oboe")
        time.sleep(LONG + 1.5)
        instrument.key("2")  # Rast: the tonic glides down to C3 on the same key
        time.sleep(3.0)
        self.assertEqual(instrument.close(), 0)
        self.assertEqual(program_lines(instrument.stderr()), [])
        samples, rate = instrument.sound()
        start = soundfonts.onset(samples, rate)
        end = len(samples) / rate
        self.assertGreater(end - start, LONG + 4.0, "the capture runs long enough")
        shift = 2 ** (own / 1200)
        print("\nthe preset's own D3: %+.2f cents" % own)
        self.check_tones(samples, rate, start + 0.3, start + 1.8, [D3 * shift], "organ, Bayat")
        self.check_tones(samples, rate, start + LONG, start + LONG + 1.0, [D3 * shift], "organ, Bayat, held")
        self.check_tones(samples, rate, end - 2.8, end - 0.8, [C3 * shift], "organ, Rast")
        self.check_held(samples, rate, start, "organ")


class DroneOnJack(InstrumentTest):
    """--audio jack on a JACK server of the test's own, at 128 frames a period."""

    def setUp(self):
        super().setUp()
        self.jack = JackServer(period=128, realtime=True)
        self.addCleanup(self.jack.stop)

    def start_on_jack(self, args, midi="none"):
        env = {key: self.jack.env[key] for key in ("JACK_DEFAULT_SERVER", "JACK_NO_AUDIO_RESERVATION")}
        instrument = self.start(env=env, args=["--audio", "jack", "--midi", midi] + list(args))
        return instrument, self.record("Maqam:out_1")

    def record(self, port, name="record"):
        recorder = JackRecorder(self.jack, port, name)
        self.addCleanup(recorder.cleanup)
        return recorder

    def stop(self, instrument, recorder):
        """The recording (samples, rate), the program closed; its only line the start's."""
        recorder.stop()
        self.assertEqual(instrument.close(), 0)
        lines = [line for line in program_lines(instrument.stderr()) if line.startswith("maqam:")]
        self.assertEqual([line for line in lines if not line.startswith("maqam: sound on JACK")], [])
        return audio.read_wav(recorder.wav_path)

    def check(self, args, rast_fifth, bayat_fifth):
        # Each pitch measured over the longest stretch without a lost cycle:
        # where the busy machine lost one, the waveform jumps.
        instrument, recorder = self.start_on_jack(["--drone", "fifth"] + args)
        time.sleep(2.5)
        sent = time.monotonic()
        instrument.key("4")  # Bayat
        time.sleep(2.8)
        samples, rate = self.stop(instrument, recorder)
        change = recorder.seconds_at(sent)
        start = soundfonts.onset(samples, rate)
        end = len(samples) / rate
        print("\ndrone from %.2f s, Bayat from %.2f s, to %.2f s" % (start, change, end))
        self.assertGreater(change - start, 1.9, "Rast sounds long enough before the change")
        lost = recorder.lost_cycles()
        for (a, b), tones, what in (((start + 0.2, change - 0.05), [C3, fifth(C3, rast_fifth)], "JACK, Rast"),
                                    ((change + 0.3, end - 0.2), [D3, fifth(D3, bayat_fifth)], "JACK, Bayat")):
            clean = longest_clean(a, b, lost)
            self.assertGreater(clean[1] - clean[0], 0.4, "%s: cycles lost at %s s" % (what, lost))
            check_tones(self, samples, rate, clean[0], clean[1], tones, what, lost)

    def test_piano_drone_in_tune_under_equal_temperament(self):
        self.check([], 700, 700)

    def test_piano_drone_in_tune_under_the_arab_intonation(self):
        self.check(["--intonation", "arab"], 702, 707)

    def test_piano_drone_level_below_a_key(self):
        instrument, recorder = self.start_on_jack(["--drone", "--drone-level", "-12"])
        time.sleep(1.5)
        instrument.keydown("f")  # F4 in Rast: the sample at its own pitch
        time.sleep(0.55)
        instrument.keyup("f")
        time.sleep(2.0)
        samples, rate = self.stop(instrument, recorder)
        start = soundfonts.onset(samples, rate)
        below, drone_db = level_below_key(self, samples, rate, start)
        self.assertAlmostEqual(below, -12, delta=1.5)
        end = len(samples) / rate
        self.assertAlmostEqual(audio.level(samples, rate, end - 1.0, end - 0.2), drone_db, delta=0.5,
                               msg="the drone does not decay")

    def test_soundfont_organ_drone_follows_the_maqam(self):
        # As with OpenAL Soft: FluidR3's Church Organ, judged against the
        # fluidsynth program's own D3 of it.
        own = organ_d3_cents(self)
        shift = 2 ** (own / 1200)
        instrument, recorder = self.start_on_jack(["--soundfont", FLUID_R3, "--voice", "Oboe", "--drone",
                                                   "--maqamat", "Bayat,Rast"])
        self.assertEqual(wait_until_loaded(instrument), "Oboe")
        time.sleep(2.5)
        sent = time.monotonic()
        instrument.key("2")  # Rast: the tonic glides down to C3 on the same key
        time.sleep(3.0)
        samples, rate = self.stop(instrument, recorder)
        change = recorder.seconds_at(sent)
        start = soundfonts.onset(samples, rate)
        end = len(samples) / rate
        print("\nthe preset's own D3: %+.2f cents" % own)
        self.assertGreater(change - start, 2.0, "Bayat sounds long enough before the change")
        lost = recorder.lost_cycles()
        check_tone_between_lost_cycles(self, samples, rate, start + 0.3, change - 0.1, D3 * shift,
                                       "JACK organ, Bayat", lost)
        check_tone_between_lost_cycles(self, samples, rate, change + 0.5, end - 0.3, C3 * shift,
                                       "JACK organ, Rast", lost)

    def test_soundfont_drone_glides_up_and_down_in_tune(self):
        # A sine, exactly in tune on its own key and without the beating of
        # an organ's ranks (which moves its measured pitch by a cent or so
        # from one second to the next): Bayat's D3, then Rast's C3 gliding
        # 200 cents down and Sigah's E half-flat 350 up, all on D3's key.
        folder = tempfile.mkdtemp(prefix="maqam-drone-")
        self.addCleanup(shutil.rmtree, folder, True)
        font = os.path.join(folder, "sine.sf2")
        soundfonts.write_sine_sf2(font)
        instrument, recorder = self.start_on_jack(["--soundfont", font, "--drone", "--drone-voice", "Test Sine",
                                                   "--maqamat", "Bayat,Rast,Sigah"])
        self.assertEqual(wait_until_loaded(instrument), "Test Sine")
        time.sleep(2.0)
        sent = []
        for digit in "23":
            sent.append(time.monotonic())
            instrument.key(digit)
            time.sleep(2.0)
        samples, rate = self.stop(instrument, recorder)
        rast, sigah = (recorder.seconds_at(at) for at in sent)
        lost = recorder.lost_cycles()
        tonic = {name: music.frequency(music.SCALES[name][music.NOTE_KEYS.index("a")]) / 2
                 for name in ("Bayat", "Rast", "Sigah")}
        # Within half a cent, over the longest stretch without a lost cycle
        # (at least a quarter second): a glide landing 1.5 cents short would show.
        for (start, end), name, what in (((rast - 1.5, rast - 0.05), "Bayat", "sine, Bayat"),
                                         ((rast + 0.2, sigah - 0.05), "Rast", "sine, down to Rast"),
                                         ((sigah + 0.2, len(samples) / rate - 0.2), "Sigah", "sine, up to Sigah")):
            clean = longest_clean(start, end, lost)
            self.assertGreater(clean[1] - clean[0], 0.25, "%s: cycles lost at %s s" % (what, lost))
            check_tones(self, samples, rate, clean[0], clean[1], [tonic[name]], what, lost, 0.5)

    def test_soundfont_organ_drone_level_below_a_full_velocity_key(self):
        # Bayat: the organ holds D3, a key 1.6 dB louder than its C3. Both
        # sides recorded, their powers averaged; the organ's ranks beat, so
        # its level is taken over seconds.
        instrument, left = self.start_on_jack(["--soundfont", FLUID_R3, "--voice", "Oboe", "--drone",
                                               "--drone-level", "-12", "--maqamat", "Bayat"], midi="jack")
        right = self.record("Maqam:out_2", "record2")
        # The MIDI ports are a client of their own, beside the sound's.
        self.jack.wait_for_port("Maqam-01:in")
        keyboard = MidiKeyboard(self.jack)
        self.addCleanup(keyboard.close)
        self.jack.connect(KEYBOARD_OUT, "Maqam-01:in")
        self.assertEqual(wait_until_loaded(instrument), "Oboe")
        time.sleep(4.0)
        struck = keyboard.note_on(60, 127)  # C4, the key the level is set against, at full velocity
        time.sleep(0.6)
        keyboard.note_off(60)
        time.sleep(0.5)
        right.stop()
        self.stop(instrument, left)
        powers = {"drone": [], "both": []}
        for recorder in (left, right):
            samples, rate = audio.read_wav(recorder.wav_path)
            key = recorder.seconds_at(struck)
            self.assertGreater(key, 3.2, "the drone sounds long enough before the key")
            powers["drone"].append(10 ** (audio.level(samples, rate, key - 3.0, key - 0.1) / 10))
            powers["both"].append(10 ** (audio.level(samples, rate, key, key + 0.5) / 10))
        drone = sum(powers["drone"]) / 2
        key = sum(powers["both"]) / 2 - drone
        below = 10 * math.log10(drone / key)
        print("\norgan drone %.2f dB, Oboe's C4 %.2f dB: %.2f dB below" % (
            10 * math.log10(drone), 10 * math.log10(key), below))
        self.assertAlmostEqual(below, -12, delta=1.0)


if __name__ == "__main__":
    unittest.main()
