"""SoundFont helpers for the tests: a tiny SoundFont written from scratch (one
preset on a looped sine), a Standard MIDI File of notes, and the same
synthesizer (the fluidsynth program) rendering notes as a reference."""

import math
import os
import struct
import subprocess

import numpy

import audio

GM = "/usr/share/sounds/sf2/default-GM.sf2"
# Two more General MIDI fonts: a small one, and one whose samples are Ogg-compressed (.sf3).
TIMGM = "/usr/share/sounds/sf2/TimGM6mb.sf2"
MUSESCORE = "/usr/share/sounds/sf3/MuseScore_General.sf3"
RATE = 48000  # the program's synthesizer renders at this rate; so does the reference


def key_cents(hz):
    """Cents above MIDI key 0 (C-1): key k in equal temperament is 100 * k."""
    return 6900 + 1200 * math.log2(hz / 440.0)


def nearest_key(hz):
    """The synthesizer key a tone sounds on: the nearest, the lower of two
    when it lies halfway (a quarter tone)."""
    return int(math.floor(key_cents(hz) / 100 + 0.5 - 1e-6))


def key_hz(key):
    return 440.0 * 2 ** ((key - 69) / 12.0)


def _chunk(tag, body):
    return tag + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")


def _list(kind, chunks):
    return _chunk(b"LIST", kind + b"".join(chunks))


def _name(text, size=20):
    return text.encode("ascii")[:size - 1].ljust(size, b"\0")


def write_sine_sf2(path, name="Test Sine", low_key=0, high_key=127, period=100, rate=44000, release=None,
                   scale_tuning=None, presets=None):
    """A SoundFont with one preset (bank 0, program 0) playing a looped sine:
    `period` samples a cycle at `rate`, exactly 440 Hz by default, sounding A4
    on key 69, over keys low_key..high_key only; `release`: its release in
    seconds (the format's default, none to speak of, if not given);
    `scale_tuning`: cents a key (the format's default, 100, if not given):
    at 50, key 69 + n sounds n quarter tones from A4. `presets`: instead,
    several presets of that sine, [(name, program, scale_tuning)], each
    with an instrument of its own, in bank 0."""
    if presets is None:
        presets = [(name, 0, scale_tuning)]
    cycles = 40
    frames = period * cycles
    pcm = [int(20000 * math.sin(2 * math.pi * i / period)) for i in range(frames)]
    smpl = struct.pack("<%dh" % frames, *pcm) + b"\0" * 92  # 46 zero samples after, as the format asks
    info = _list(b"INFO", [_chunk(b"ifil", struct.pack("<HH", 2, 1)), _chunk(b"isng", b"EMU8000\0"),
                           _chunk(b"INAM", b"Maqam test\0\0")])
    sdta = _list(b"sdta", [_chunk(b"smpl", smpl)])
    # Generators: 43 keyRange, 54 sampleModes (1: loop), 53 sampleID, 41 instrument.
    key_range = struct.pack("<HBB", 43, low_key, high_key)
    # 38 releaseVolEnv, in timecents.
    fade = struct.pack("<Hh", 38, round(1200 * math.log2(release))) if release else b""
    phdr = pbag = pgen = inst = ibag = igen = b""
    for i, (preset_name, program, tuning) in enumerate(presets):
        # 56 scaleTuning.
        scale = struct.pack("<Hh", 56, tuning) if tuning is not None else b""
        ibag += struct.pack("<HH", len(igen) // 4, 0)  # the instrument's one zone, from its first generator
        igen += key_range + struct.pack("<HH", 54, 1) + fade + scale + struct.pack("<HH", 53, 0)
        inst += _name("Sine" if len(presets) == 1 else "Sine %d" % i) + struct.pack("<H", i)
        phdr += _name(preset_name) + struct.pack("<HHHIII", program, 0, i, 0, 0, 0)
        pbag += struct.pack("<HH", i, 0)
        pgen += struct.pack("<HH", 41, i)
    count = len(presets)
    phdr += _name("EOP") + struct.pack("<HHHIII", 0, 0, count, 0, 0, 0)
    pbag += struct.pack("<HH", count, 0)
    pgen += struct.pack("<HH", 0, 0)
    inst += _name("EOI") + struct.pack("<H", count)
    ibag += struct.pack("<HH", len(igen) // 4, 0)
    igen += struct.pack("<HH", 0, 0)
    pmod = b"\0" * 10
    imod = b"\0" * 10
    shdr = (_name("sine") + struct.pack("<IIIIIBbHH", 0, frames, period, frames - period, rate, 69, 0, 0, 1) +
            _name("EOS") + b"\0" * 26)
    pdta = _list(b"pdta", [_chunk(b"phdr", phdr), _chunk(b"pbag", pbag), _chunk(b"pmod", pmod),
                           _chunk(b"pgen", pgen), _chunk(b"inst", inst), _chunk(b"ibag", ibag),
                           _chunk(b"imod", imod), _chunk(b"igen", igen), _chunk(b"shdr", shdr)])
    body = b"sfbk" + info + sdta + pdta
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def _varlen(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def write_midi(path, bank, program, keys, hold, period, velocity=100):
    """A one-track MIDI file: the preset chosen on channel 0, then each key
    struck at `period` s intervals from the start and held `hold` s."""
    tick = 0.0005  # 1000 ticks a quarter note at 120 beats a minute
    events = [(0, bytes([0xB0, 0, bank])), (0, bytes([0xC0, program]))]
    for i, key in enumerate(keys):
        events.append((round(i * period / tick), bytes([0x90, key, velocity])))
        events.append((round((i * period + hold) / tick), bytes([0x80, key, 0])))
    events.append((round((len(keys) * period + 1) / tick), bytes([0xB0, 123, 0])))
    events.sort(key=lambda event: event[0])
    track, now = b"", 0
    for when, message in events:
        track += _varlen(when - now) + message
        now = when
    track += b"\0\xFF\x2F\0"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 1000))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)


def render_reference(folder, soundfont, bank, program, keys, hold, period):
    """The fluidsynth program playing the keys in equal temperament, as the
    program's synthesizer is set up (no chorus, the rate above): (samples, rate)."""
    midi = os.path.join(folder, "reference.mid")
    wav = os.path.join(folder, "reference.wav")
    write_midi(midi, bank, program, keys, hold, period)
    subprocess.run(["fluidsynth", "-n", "-i", "-q", "-F", wav, "-T", "wav", "-O", "s16", "-r", str(RATE),
                    "-o", "synth.chorus.active=0", "-o", "synth.dynamic-sample-loading=1", soundfont, midi],
                   check=True, timeout=120, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return audio.read_wav(wav)


def fluidsynth_presets(soundfont):
    """The presets the fluidsynth program finds in the font, as
    "bank:program name" lines, sorted as text."""
    shell = subprocess.run(["fluidsynth", "-a", "file", "-o", "audio.file.name=" + os.devnull, "-n", "-q",
                            "-o", "synth.dynamic-sample-loading=1", soundfont], input="inst 1\nquit\n",
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=120, check=True)
    found = []
    for line in shell.stdout.splitlines():
        head, _, name = line.partition(" ")
        bank, dash, program = head.partition("-")
        if dash and bank.isdigit() and program.isdigit():
            found.append("%d:%d %s" % (int(bank), int(program), name))
    return sorted(found)


def onset(samples, rate, floor=1e-3):
    """The time (s) the sound first rises above `floor` (-60 dBFS): the
    captures are digital silence until the first note."""
    return int(numpy.flatnonzero(numpy.abs(samples) > floor)[0]) / rate


def levels_db(samples, rate, block=0.004):
    n = int(block * rate)
    blocks = samples[:len(samples) // n * n].reshape(-1, n)
    return 10 * numpy.log10(numpy.mean(blocks ** 2, axis=1) + 1e-12)


def note_onsets(samples, rate, rise_db=10.0, floor_db=-55.0, gap=0.3, block=0.004, rise_time=0.032):
    """The times (s) notes begin in a capture, read from the sound alone: a
    level rising by rise_db within rise_time to above floor_db, at least gap s
    after the onset before; the onset is where the rise starts. (OpenAL
    Soft's wave writer falls behind the clock on a busy machine, so the times
    keys were sent cannot place the notes.) The rise time allows for a
    voice's own attack: FluidSynth 2.4 takes about 25 ms to bring General
    MIDI's Reed Organ up 16 dB over the release of the note before."""
    levels = levels_db(samples, rate, block)
    span = max(1, int(round(rise_time / block)))
    onsets = []
    for i in range(span, len(levels)):
        before = levels[i - span:i]
        low = int(numpy.argmin(before))
        start = (i - span + low + 1) * block
        if levels[i] > floor_db and levels[i] - before[low] > rise_db and (not onsets or start - onsets[-1] > gap):
            onsets.append(start)
    return onsets


def first_fall(samples, rate, after, below_db, block=0.004):
    """The first time from `after` on where the level lies below_db under
    what it was at `after`; None if it never does."""
    levels = levels_db(samples, rate, block)
    start = int(after / block)
    if start >= len(levels):
        return None
    for i in range(start, len(levels)):
        if levels[i] < levels[start] - below_db:
            return i * block
    return None


def dropouts(samples, rate, start, end, block=0.005):
    """For a failure message: the 5 ms blocks of silence between start and end, if any."""
    times = [t for t in numpy.arange(start, end, block) if audio.level(samples, rate, t, t + block) < -80]
    return " (silent at %s)" % ", ".join("%.3f" % t for t in times[:8]) if times else ""
