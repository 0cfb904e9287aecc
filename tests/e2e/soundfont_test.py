"""SoundFont voices (--voice, --soundfont, --list-voices): the real program
plays General MIDI instruments through FluidSynth into its one audio device;
its sound is captured with OpenAL Soft's wave writer and measured against the
same synthesizer (the fluidsynth program) playing the plain equal-tempered
key, so the SoundFont's own sample tuning is taken out of the judgement."""

import os
import struct
import subprocess
import time
import unittest

import numpy

import audio
import music
import soundfonts
from harness import PROGRAM, InstrumentTest, program_lines
from midi_keyboard import OUT, MidiKeyboard
from midi_rig import JACK_ARGS, JackServer

CENTS = 3.0
HOLD, PERIOD = 0.45, 0.6           # each note held, and struck this often
WINDOW = (0.1, 0.42)               # the part of a note measured, after its onset
# (voice name, bank, program): a plucked and a sustained instrument whose pitch holds still.
PLUCKED = ("Nylon String Guitar", 0, 24)
SUSTAINED = ("Reed Organ", 0, 20)
RAISED_KEYS = "wrfm"               # played with Shift: A#2, C#3 (over A%2's raise: B%), F#4... as Rast gives
# MuseScore General's largest preset: seconds of Ogg-compressed samples to decode.
LARGE = ("Strings Fast", 0, 48)
VOICE_LINE = (618, 514, 182, 32)   # beside the key map, in the 800x600 drawing space


class SoundFontTest(InstrumentTest):
    def play_timed(self, instrument, keys, shift=False):
        """Holds each key HOLD s, one every PERIOD s; returns when each went
        down (monotonic seconds)."""
        times = []
        if shift:
            instrument.keydown("Shift_L")
        for key in keys:
            times.append(time.monotonic())
            instrument.keydown(key)
            time.sleep(HOLD)
            instrument.keyup(key)
            time.sleep(PERIOD - HOLD)
        if shift:
            instrument.keyup("Shift_L")
        return times

    def sample_errors(self, voice, keys, font=soundfonts.GM):
        """Cents by which the synthesizer plays each equal-tempered key of the
        preset, as measured the same way as the program's notes."""
        _, bank, program = voice
        keys = sorted(set(keys))
        samples, rate = soundfonts.render_reference(self.xvfb_dir(), font, bank, program, keys, HOLD, PERIOD)
        first = soundfonts.onset(samples, rate)
        errors = {}
        for i, key in enumerate(keys):
            start = first + i * PERIOD
            hz = audio.fundamental(samples, rate, start + WINDOW[0], start + WINDOW[1], soundfonts.key_hz(key))
            self.assertIsNotNone(hz, "the reference sounds key %d" % key)
            errors[key] = audio.cents(hz, soundfonts.key_hz(key))
        return errors

    def xvfb_dir(self):
        folder = os.path.join(self.scratch, "reference")
        os.makedirs(folder, exist_ok=True)
        return folder

    def setUp(self):
        super().setUp()
        import tempfile
        self.scratch = tempfile.mkdtemp(prefix="maqam-sf-")


class InTune(SoundFontTest):
    def check_voice(self, voice, font=None, keys=music.NOTE_KEYS, raised_keys=RAISED_KEYS):
        """Plays the Rast keys, then the raised ones, on the voice of the font
        (the default one if None), and measures each note."""
        rast = music.SCALES["Rast"]
        plain = [music.frequency(rast[music.NOTE_KEYS.index(k)]) for k in keys]
        raised = [music.raised(music.frequency(rast[music.NOTE_KEYS.index(k)])) for k in raised_keys]
        expected = plain + raised
        errors = self.sample_errors(voice, [soundfonts.nearest_key(hz) for hz in expected],
                                    font or soundfonts.GM)

        args = ["--voice", voice[0]] + (["--soundfont", font] if font else [])
        instrument = self.start(audio="wave", args=args)
        wait_until_loaded(instrument)
        self.play_timed(instrument, keys)
        self.play_timed(instrument, raised_keys, shift=True)
        self.assertEqual(instrument.close(), 0)
        self.assertEqual(program_lines(instrument.stderr()), [])
        samples, rate = instrument.sound()
        onsets = soundfonts.note_onsets(samples, rate)
        self.assertEqual(len(onsets), len(expected), "one onset a note: %s" % ["%.2f" % t for t in onsets])
        wrong, worst = [], 0.0
        for i, (hz, start) in enumerate(zip(expected, onsets)):
            key = soundfonts.nearest_key(hz)
            target = hz * 2 ** (errors[key] / 1200)
            measured = audio.fundamental(samples, rate, start + WINDOW[0], start + WINDOW[1], target)
            if measured is None:
                wrong.append("note %d (%.2f Hz): no peak" % (i, hz))
                continue
            off = audio.cents(measured, target)
            worst = max(worst, abs(off))
            if abs(off) > CENTS:
                wrong.append("note %d (%.2f Hz) at %.3f s: %+.2f cents%s" % (
                    i, hz, start, off, soundfonts.dropouts(samples, rate, start, start + WINDOW[1])))
        print("\n%s: worst %.2f cents off the synthesizer's own key" % (voice[0], worst))
        self.assertEqual(wrong, [], "%s out of tune" % voice[0])

    def test_rast_and_raised_keys_on_a_plucked_voice(self):
        self.check_voice(PLUCKED)

    def test_rast_and_raised_keys_on_a_sustained_voice(self):
        self.check_voice(SUSTAINED)

    def test_a_voice_of_an_sf3_font_its_samples_compressed(self):
        self.check_voice(SUSTAINED, soundfonts.MUSESCORE, keys="asdfghj", raised_keys="f")

    def test_a_voice_of_a_small_font(self):
        self.check_voice(SUSTAINED, soundfonts.TIMGM, keys="asdfghj", raised_keys="f")


class HeldNotes(SoundFontTest):
    def test_a_held_note_moves_with_the_maqam_without_a_new_attack(self):
        key = "f"
        before = music.frequency(music.SCALES["Rast"][music.NOTE_KEYS.index(key)])
        after = music.frequency(music.SCALES["Sigah"][music.NOTE_KEYS.index(key)])
        self.assertNotEqual(round(before), round(after))
        # The synthesizer's own key, held as long, measured in the same two windows:
        # a string's loop may not sound quite at the pitch of its attack.
        key_hz = soundfonts.key_hz(soundfonts.nearest_key(before))
        reference, ref_rate = soundfonts.render_reference(self.xvfb_dir(), soundfonts.GM, PLUCKED[1], PLUCKED[2],
                                                          [soundfonts.nearest_key(before)], 2.0, 3.0)
        ref_start = soundfonts.onset(reference, ref_rate)
        early, late = (0.1, 0.5), (1.15, 1.5)
        errors = [audio.cents(audio.fundamental(reference, ref_rate, ref_start + a, ref_start + b, key_hz), key_hz)
                  for a, b in (early, late)]
        instrument = self.start(audio="wave", args=["--voice", PLUCKED[0]])
        wait_until_loaded(instrument)
        instrument.keydown(key)
        time.sleep(0.6)
        instrument.key("3")  # Sigah
        time.sleep(1.0)
        instrument.keyup(key)
        time.sleep(0.2)
        self.assertEqual(instrument.close(), 0)
        samples, rate = instrument.sound()
        first = soundfonts.onset(samples, rate)
        # The note sounds on the key it was struck on, whatever its new pitch.
        # The change came 0.6 s or more into the note (the capture lags the clock
        # when it lags), the key went up 1.0 s after it.
        for hz, (a, b), error in ((before, early, errors[0]), (after, late, errors[1])):
            target = hz * 2 ** (error / 1200)
            heard = audio.fundamental(samples, rate, first + a, first + b, target)
            self.assertIsNotNone(heard, "the held note sounds near %.2f Hz" % hz)
            self.assertLess(abs(audio.cents(heard, target)), CENTS, "the held note at %.2f Hz" % hz)
        # A plucked string struck again would jump back up by tens of dB.
        rise = audio.largest_rise(samples, rate, first + 0.3, first + 1.5)
        self.assertLess(rise, 3.0, "no new attack while the note moves (a rise of %.1f dB)" % rise)

    def test_a_sustained_voice_stops_within_its_release_when_the_key_goes_up(self):
        hz = music.frequency(music.SCALES["Rast"][music.NOTE_KEYS.index("h")])
        key = soundfonts.nearest_key(hz)
        hold = 1.0
        reference, ref_rate = soundfonts.render_reference(self.xvfb_dir(), soundfonts.GM, SUSTAINED[1],
                                                          SUSTAINED[2], [key], hold, 3.0)
        instrument = self.start(audio="wave", args=["--voice", SUSTAINED[0]])
        wait_until_loaded(instrument)
        instrument.keydown("h")
        time.sleep(hold)
        instrument.keyup("h")
        time.sleep(1.5)
        self.assertEqual(instrument.close(), 0)
        samples, rate = instrument.sound()

        def fall(samples, rate, start, released):
            """dB from the held note's level to its level 0.3-0.5 s after release."""
            held = audio.level(samples, rate, start + 0.3, start + 0.8)
            return held - audio.level(samples, rate, released + 0.3, released + 0.5)

        start = soundfonts.onset(reference, ref_rate)
        own = fall(reference, ref_rate, start, start + hold)
        start = soundfonts.onset(samples, rate)
        # Where the sound begins to fall: the release, a second or more into the note.
        released = soundfonts.first_fall(samples, rate, start + 0.9, 3.0)
        self.assertIsNotNone(released, "the note never dies away")
        heard = fall(samples, rate, start, released)
        self.assertGreater(own, 20.0, "the reference itself dies away")
        self.assertGreater(heard, own - 6.0, "the note dies away as the instrument's release does "
                           "(%.1f dB down; the synthesizer alone %.1f dB)" % (heard, own))


class MidiIn(SoundFontTest):
    def test_a_midi_keyboard_plays_the_soundfont_voice_in_tune(self):
        server = JackServer(period=1024)
        self.addCleanup(server.stop)
        # (MIDI note, Hz in Rast): E4 is Rast's E half-flat, a quarter tone.
        notes = [(64, 320.24), (69, 440.0)]
        errors = self.sample_errors(SUSTAINED, [soundfonts.nearest_key(hz) for _, hz in notes])
        instrument = self.start(audio="wave", env=dict(server.env), args=JACK_ARGS + ["--voice", SUSTAINED[0]])
        server.wait_for_port("Maqam:in")
        keyboard = MidiKeyboard(server)
        self.addCleanup(keyboard.close)
        server.connect(OUT, "Maqam:in")
        wait_until_loaded(instrument)
        for note, _ in notes:
            keyboard.note_on(note, 100)
            time.sleep(0.8)
            keyboard.note_off(note)
            time.sleep(0.4)
        self.assertEqual(instrument.close(), 0)
        samples, rate = instrument.sound()
        onsets = soundfonts.note_onsets(samples, rate)
        self.assertEqual(len(onsets), len(notes), "one onset a note: %s" % onsets)
        for (note, hz), start in zip(notes, onsets):
            target = hz * 2 ** (errors[soundfonts.nearest_key(hz)] / 1200)
            heard = audio.fundamental(samples, rate, start + 0.15, start + 0.65, target)
            self.assertIsNotNone(heard, "MIDI note %d sounds" % note)
            self.assertLess(abs(audio.cents(heard, target)), CENTS, "MIDI note %d in tune" % note)

    def test_all_sound_off_cuts_the_notes_all_notes_off_lets_them_ring(self):
        server = JackServer(period=1024)
        self.addCleanup(server.stop)
        font = os.path.join(self.scratch, "slow.sf2")
        soundfonts.write_sine_sf2(font, release=4.0)  # a release that is heard
        instrument = self.start(audio="wave", env=dict(server.env), args=JACK_ARGS + ["--soundfont", font])
        server.wait_for_port("Maqam:in")
        keyboard = MidiKeyboard(server)
        self.addCleanup(keyboard.close)
        server.connect(OUT, "Maqam:in")
        wait_until_loaded(instrument)
        hold = 0.6
        for controller, rest in ((120, 1.0), (123, 2.5)):  # All Sound Off, then All Notes Off
            keyboard.note_on(60, 100)
            keyboard.note_on(69, 100)
            time.sleep(hold)
            keyboard.control(controller, 0)
            time.sleep(rest)
        self.assertEqual(instrument.close(), 0)
        samples, rate = instrument.sound()
        onsets = soundfonts.note_onsets(samples, rate)
        self.assertEqual(len(onsets), 2, "one onset for each chord: %s" % onsets)

        def fall(start):
            """dB from the chord held to 0.15-0.3 s after the controller."""
            held = audio.level(samples, rate, start + 0.2, start + hold - 0.05)
            return held - audio.level(samples, rate, start + hold + 0.15, start + hold + 0.3)

        cut, released = fall(onsets[0]), fall(onsets[1])
        self.assertLess(released, 12.0, "All Notes Off: the release rings (%.1f dB down)" % released)
        self.assertGreater(cut, 40.0, "All Sound Off: silent at once (%.1f dB down)" % cut)

    def test_sixteen_notes_on_one_key_all_sound_while_held(self):
        # A4 from all 16 MIDI channels: the synthesizer has 15 channels for one
        # key, and the first note must not be let go to make room for the last.
        server = JackServer(period=1024)
        self.addCleanup(server.stop)
        font = os.path.join(self.scratch, "sine.sf2")
        soundfonts.write_sine_sf2(font)
        instrument = self.start(audio="wave", env=dict(server.env), args=JACK_ARGS + ["--soundfont", font])
        server.wait_for_port("Maqam:in")
        keyboard = MidiKeyboard(server)
        self.addCleanup(keyboard.close)
        server.connect(OUT, "Maqam:in")
        wait_until_loaded(instrument)
        time.sleep(0.5)
        first_on = time.time()
        for channel in range(16):
            keyboard.note_on(69, 100, channel)
            time.sleep(0.02)
        time.sleep(0.5)
        let_go = time.time()
        for channel in range(1, 16):  # the first note alone is still held, to the end
            keyboard.note_off(69, channel)
        time.sleep(1.5)
        self.assertEqual(instrument.close(), 0)
        samples, rate = instrument.sound()
        # The fifteen let go: the level falls, where the sound shows it (the
        # wave writer's clock may lag). Sixteen sines of one pitch add up by
        # their phases, which the note-ons' timing sets: on a busy machine
        # their sum may come out near one note's level, and then the time
        # the notes were let go is taken from the test's own clock. Either
        # way the first note sounds on to the end of the capture, A4.
        start = soundfonts.onset(samples, rate)
        fifteen_off = soundfonts.first_fall(samples, rate, start + 0.5, 8.0)
        if fifteen_off is None:
            fifteen_off = start + (let_go - first_on)
        levels = soundfonts.levels_db(samples, rate)
        end = (int(numpy.flatnonzero(levels > -60.0)[-1]) + 1) * 0.004
        self.assertGreater(end - fifteen_off, 0.5, "the first note sounds on, held (%.2f s to %.2f s of %.2f s)" %
                           (fifteen_off, end, len(samples) / rate))
        heard = audio.fundamental(samples, rate, fifteen_off + 0.3, end - 0.1, 440.0)
        self.assertIsNotNone(heard)
        self.assertLess(abs(audio.cents(heard, 440.0)), CENTS, "A4 still: %.2f Hz" % heard)


class OwnSoundFont(SoundFontTest):
    def test_a_sine_soundfont_lists_plays_in_tune_and_says_once_where_it_has_no_sample(self):
        font = os.path.join(self.scratch, "sine.sf2")
        # Samples up to key 80 (G#5) only: Rast's top keys have none.
        soundfonts.write_sine_sf2(font, name="Test Sine", high_key=80)
        listed = subprocess.run([PROGRAM, "--soundfont", font, "--list-voices"], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, timeout=60)
        self.assertEqual((listed.returncode, listed.stdout, listed.stderr), (0, "0:0 Test Sine\n", ""))

        instrument = self.start(audio="wave", args=["--soundfont", font])
        wait_until_loaded(instrument)
        keys = "qhm"   # G2, A4, and D6 above the sample's range
        self.play_timed(instrument, keys + "m")
        self.assertEqual(instrument.close(), 0)
        lines = program_lines(instrument.stderr())
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0], r'^maqam: the voice "Test Sine" has no sample for MIDI key 86 \(D6\)')
        samples, rate = instrument.sound()
        onsets = soundfonts.note_onsets(samples, rate)
        self.assertEqual(len(onsets), 2, "the two notes in range sound, the others not: %s" % onsets)
        for key, start in zip("qh", onsets):
            hz = music.frequency(music.SCALES["Rast"][music.NOTE_KEYS.index(key)])
            heard = audio.fundamental(samples, rate, start + WINDOW[0], start + WINDOW[1], hz)
            self.assertLess(abs(audio.cents(heard, hz)), 0.5, "a sine is the model's own pitch: key %s" % key)
        # After the second note and its reverberation, silence while D6 is played twice.
        silent_from = onsets[1] + HOLD + 0.4
        self.assertLess(audio.level(samples, rate, silent_from, len(samples) / rate), -60.0)


    def test_a_preset_of_scale_tuning_50_plays_every_key_in_tune(self):
        # FluidSynth moves such a key half a cent for each cent of its tuning,
        # from the sample's root (A4): unless made up for, D%4 would sound
        # 275 cents flat, G2 13 semitones sharp.
        font = os.path.join(self.scratch, "half.sf2")
        soundfonts.write_sine_sf2(font, name="Half Steps", scale_tuning=50)
        instrument = self.start(audio="wave", args=["--soundfont", font])
        wait_until_loaded(instrument)
        keys = "qdhj"  # G2, D%4 (a quarter tone), A4 (the sample's root), A%4
        self.play_timed(instrument, keys)
        self.assertEqual(instrument.close(), 0)
        self.assertEqual(program_lines(instrument.stderr()), [])
        samples, rate = instrument.sound()
        onsets = soundfonts.note_onsets(samples, rate)
        self.assertEqual(len(onsets), len(keys), "one onset a note: %s" % onsets)
        for key, start in zip(keys, onsets):
            hz = music.frequency(music.SCALES["Rast"][music.NOTE_KEYS.index(key)])
            heard = audio.fundamental(samples, rate, start + WINDOW[0], start + WINDOW[1], hz)
            self.assertIsNotNone(heard, "key %s sounds near %.2f Hz" % (key, hz))
            self.assertLess(abs(audio.cents(heard, hz)), CENTS, "key %s: %.2f Hz for %.2f" % (key, heard, hz))

def voice_line(instrument, timeout=30):
    """The voice line beside the key map, as read from the screen once the
    window's first frame is drawn (on a busy machine it may come late)."""
    deadline = time.monotonic() + timeout
    while instrument.picture()[:300].max() < 128 and time.monotonic() < deadline:
        time.sleep(0.1)
    return instrument.read(VOICE_LINE, scale=2)


def wait_until_loaded(instrument, timeout=120):
    """Waits until the voice line no longer says the voice loads; returns
    what it says then."""
    deadline = time.monotonic() + timeout
    while True:
        seen = voice_line(instrument)
        if (seen and not seen.startswith("Load")) or time.monotonic() > deadline:
            return seen
        time.sleep(0.2)


class Loading(SoundFontTest):
    def test_each_font_lists_its_voices_as_the_synthesizer_does(self):
        for font in (soundfonts.GM, soundfonts.TIMGM, soundfonts.MUSESCORE):
            with self.subTest(font=font):
                listed = subprocess.run([PROGRAM, "--soundfont", font, "--list-voices"], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, timeout=60)
                self.assertEqual((listed.returncode, listed.stderr), (0, ""))
                self.assertEqual(sorted(listed.stdout.splitlines()), soundfonts.fluidsynth_presets(font))

    def test_a_font_whose_samples_the_synthesizer_refuses_says_so_and_plays_on_silent(self):
        # Its preset headers are whole (it is listed), its sample headers cut
        # short: only the synthesizer's loading finds it damaged.
        font = os.path.join(self.scratch, "damaged.sf2")
        soundfonts.write_sine_sf2(font)
        with open(font, "r+b") as f:
            data = f.read()
            at = data.index(b"shdr") + 4
            f.seek(at)
            f.write(struct.pack("<I", struct.unpack("<I", data[at:at + 4])[0] - 1))
        instrument = self.start(audio="wave", args=["--soundfont", font])
        self.assertRegex(wait_until_loaded(instrument), r"^No sound: Test S")  # cut short to fit
        instrument.key("h")
        self.assertEqual(instrument.close(), 0)
        lines = [line for line in program_lines(instrument.stderr()) if line.startswith("maqam:")]
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0], r"^maqam: the SoundFont .*damaged\.sf2 could not be loaded.*; playing without sound$")

    def test_a_preset_no_tuning_moves_is_refused_in_one_line_and_plays_silent(self):
        # Scale tuning 0: every key one pitch, as drum kits have. Found as the
        # voice loads, after the window opens.
        font = os.path.join(self.scratch, "fixed.sf2")
        soundfonts.write_sine_sf2(font, name="One Pitch", scale_tuning=0)
        instrument = self.start(audio="wave", args=["--soundfont", font])
        self.assertRegex(wait_until_loaded(instrument), r"^No sound: One P")
        self.assertEqual(instrument.close(), 0)
        lines = [line for line in program_lines(instrument.stderr()) if line.startswith("maqam:")]
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0], r'^maqam: the voice "One Pitch" of .*fixed\.sf2 cannot be tuned: MIDI key 0 '
                                   r'keeps one pitch whatever its tuning \(scale tuning 0\); playing without sound$')

    def test_a_key_held_while_a_large_voice_loads_sounds_in_tune_once_it_is_loaded(self):
        name, bank, program = LARGE
        key = soundfonts.nearest_key(440.0)
        reference, ref_rate = soundfonts.render_reference(self.xvfb_dir(), soundfonts.MUSESCORE, bank, program,
                                                          [key], 2.0, 3.0)
        ref_start = soundfonts.onset(reference, ref_rate)
        window = (0.5, 1.5)  # past the bow's attack
        ref_hz = audio.fundamental(reference, ref_rate, ref_start + window[0], ref_start + window[1], 440.0)
        self.assertIsNotNone(ref_hz, "the reference sounds A4")

        instrument = self.start(audio="wave", args=["--soundfont", soundfonts.MUSESCORE, "--voice", name])
        before = voice_line(instrument)
        instrument.keydown("h")  # A4, held until the voice has loaded, and then 2 s more
        self.assertRegex(before, r"^Loading: Str", "the voice line says the voice loads")
        self.assertEqual(wait_until_loaded(instrument), name)
        time.sleep(2.0)
        instrument.keyup("h")
        time.sleep(0.3)
        self.assertEqual(instrument.close(), 0)
        self.assertEqual(program_lines(instrument.stderr()), [])
        samples, rate = instrument.sound()
        start = soundfonts.onset(samples, rate)
        heard = audio.fundamental(samples, rate, start + window[0], start + window[1], ref_hz)
        self.assertIsNotNone(heard, "the key held while the voice loaded sounds once it is loaded")
        self.assertLess(abs(audio.cents(heard, ref_hz)), CENTS, "A4 in tune (%.2f Hz, the synthesizer's own "
                        "key %.2f Hz)" % (heard, ref_hz))


class BadInput(unittest.TestCase):
    def test_each_bad_input_says_what_and_what_exists_and_exits_2_before_any_window(self):
        import tempfile
        folder = tempfile.mkdtemp(prefix="maqam-sf-bad-")
        good = os.path.join(folder, "good.sf2")
        soundfonts.write_sine_sf2(good)
        truncated = os.path.join(folder, "truncated.sf2")
        with open(good, "rb") as f:
            data = f.read()
        with open(truncated, "wb") as f:
            f.write(data[:len(data) // 2])
        text = os.path.join(folder, "text.sf2")
        with open(text, "w") as f:
            f.write("not a SoundFont\n")
        cases = [
            (["--soundfont", os.path.join(folder, "missing.sf2")], r"does not exist; SoundFonts in .*good\.sf2"),
            (["--soundfont", folder], r"is not a file; SoundFonts in .*good\.sf2"),
            (["--soundfont", text], r"is not a SoundFont \(\.sf2 or \.sf3\); SoundFonts in .*good\.sf2"),
            (["--soundfont", truncated, "--list-voices"], r"could not be loaded.*; SoundFonts in .*good\.sf2"),
            # An unknown voice: the few closest names, and how to list them all.
            (["--soundfont", good, "--voice", "Oud"],
             r'no voice "Oud" in .*good\.sf2; all 1 voice: maqam --list-voices --soundfont .*good\.sf2$'),
            (["--voice", "Qanun"], r'no voice "Qanun" in .*default-GM\.sf2; all 189 voices: maqam --list-voices$'),
            (["--voice", "gitar"], r'no voice "gitar" in .*default-GM\.sf2; the closest: Nylon String Guitar, '
             r'Steel String Guitar, Jazz Guitar, Clean Guitar, Palm Muted Guitar; all 189 voices: '
             r'maqam --list-voices$'),
            (["--voice", "0:200"], r'no voice "0:200"'),
            # The drone's voice: named as voices are; with the piano, refused.
            (["--voice", "Oboe", "--drone", "--drone-voice", "organn"],
             r'no drone voice "organn" in .*default-GM\.sf2; the closest: Percussive Organ, Rock Organ, '
             r'Church Organ, Reed Organ, Detuned Organ 1; all 189 voices: maqam --list-voices$'),
            (["--drone", "--drone-voice", "Church Organ"],
             r"--drone-voice plays a preset of the SoundFont voice's font; the piano's drone is a tone of its "
             r"own: add --voice or --soundfont$"),
            (["--voice", "Oboe", "--drone-voice", "0:19"], r"--drone-voice names the drone's voice: add --drone$"),
        ]
        env = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
        for args, pattern in cases:
            with self.subTest(args=args):
                # No display at all: had the program gone on to its window, it would say so instead.
                run = subprocess.run([PROGRAM] + args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True, timeout=60)
                self.assertEqual(run.returncode, 2, run.stderr)
                lines = run.stderr.splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertRegex(lines[0], "^maqam: .*" + pattern)
                self.assertEqual(run.stdout, "")


if __name__ == "__main__":
    unittest.main()
