"""Listens to a captured performance: where the notes begin and at what pitch.

Every note of the instrument is the same piano recording played faster or
slower, so a note is found by its attack (new energy in the spectrum that
was not there a moment before) and its pitch by the peak of its fundamental.
"""

import math
import struct

import numpy as np

# Attack detection works on frames of this many samples, this far apart.
FRAME = 4096
HOP = 256

# Log-frequency axis for the attack detector: quarter tones from LOW to HIGH Hz.
# Only the top of the spectrum is watched: a piano attack brings new sound
# there in every band, while a note retuned as it rings smears a little sound
# around its lower partials for one frame, which looks much like a faint attack.
LOW, HIGH, STEPS_PER_SEMITONE = 2000.0, 16000.0, 4
# A spectral line that moves by less than this many semitones is the same note
# retuned, not a new one: the detector compares each band with the loudest of
# its neighbours this close in the frames before.
RETUNE_SPAN = 2.5
# Bands quieter than this (dB, a full-scale sine is about +60) are silence.
FLOOR_DB = -40.0


def read_wav(path):
    """Returns (samples as float mono in [-1, 1], sample rate) of a 16-bit or
    24-bit PCM WAV file, plain or WAVE_FORMAT_EXTENSIBLE (which the wave
    module refuses)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("%s is not a RIFF WAVE file" % path)
    pos, fmt, pcm = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body)
        elif tag == b"data":
            pcm = body
        pos += 8 + size + (size & 1)
    if fmt is None or pcm is None:
        raise ValueError("%s has no fmt or data chunk" % path)
    tag, channels, rate, _, _, bits = fmt
    if tag not in (1, 0xFFFE) or bits not in (16, 24):
        raise ValueError("%s: only 16-bit and 24-bit PCM is read (format %#x, %d bits)" % (path, tag, bits))
    width = bits // 8
    pcm = pcm[:len(pcm) // (width * channels) * width * channels]
    if width == 2:
        samples = np.frombuffer(pcm, dtype="<i2").astype(np.float64) / 32768.0
    else:
        raw = np.frombuffer(pcm, dtype=np.uint8).reshape(-1, 3).astype(np.int32)
        value = raw[:, 0] | (raw[:, 1] << 8) | (raw[:, 2] << 16)
        samples = np.where(value >= 1 << 23, value - (1 << 24), value).astype(np.float64) / 8388608.0
    return samples.reshape(-1, channels).mean(axis=1), rate


def cents(measured, reference):
    return 1200.0 * math.log2(measured / reference)


def _log_bands(rate):
    """FFT bin ranges of the quarter-tone bands of the detector."""
    freqs = np.fft.rfftfreq(FRAME, 1.0 / rate)
    count = int(12 * STEPS_PER_SEMITONE * math.log2(HIGH / LOW))
    edges = LOW * 2.0 ** ((np.arange(count + 1) - 0.5) / (12 * STEPS_PER_SEMITONE))
    lo = np.searchsorted(freqs, edges[:-1])
    hi = np.maximum(np.searchsorted(freqs, edges[1:]), lo + 1)
    return lo, hi


def _band_spectrogram(samples, rate):
    """Log magnitude (dB) of each frame on the quarter-tone axis."""
    frames = max(0, (len(samples) - FRAME) // HOP + 1)
    window = np.hanning(FRAME)
    lo, hi = _log_bands(rate)
    out = np.empty((frames, len(lo)))
    for t in range(frames):
        spectrum = np.abs(np.fft.rfft(samples[t * HOP:t * HOP + FRAME] * window))
        peaks = np.maximum.reduceat(spectrum, lo)  # reduceat: max from lo[i] to lo[i+1]
        # the last band reaches to hi[-1], not the end of the spectrum
        peaks[-1] = spectrum[lo[-1]:hi[-1]].max()
        out[t] = 20 * np.log10(peaks + 1e-6)
    return np.maximum(out, FLOOR_DB)


def attack_strength(samples, rate):
    """Onset strength per frame: how many dB of new sound appear across the
    spectrum, compared with the loudest sound of nearby pitch a little before.
    Returns (times in seconds of each frame's end, strengths)."""
    bands = _band_spectrogram(samples, rate)
    span = int(RETUNE_SPAN * STEPS_PER_SEMITONE)
    lag = FRAME // HOP // 2  # compare with the frame that overlaps this one by half
    spread = bands.copy()
    for shift in range(1, span + 1):
        spread[:, shift:] = np.maximum(spread[:, shift:], bands[:, :-shift])
        spread[:, :-shift] = np.maximum(spread[:, :-shift], bands[:, shift:])
    before = np.full_like(bands, FLOOR_DB)
    for back in range(lag, 2 * lag + 1):
        before[back:] = np.maximum(before[back:], spread[:-back])
    rise = np.clip(bands - before, 0.0, None)
    strength = rise.sum(axis=1)
    times = (np.arange(len(strength)) * HOP + FRAME) / rate
    return times, strength


def attacks(samples, rate, threshold=None, min_gap=0.16):
    """Times (s) of the note attacks heard: where the onset strength first
    climbs above the threshold, each at least min_gap after the one before,
    then placed to within a few ms by the sharp rise of the attack's high
    frequencies (the detector's frames are 93 ms long). A click followed by
    silence, as when the program ends while notes ring, is no attack."""
    times, strength = attack_strength(samples, rate)
    threshold = ATTACK_THRESHOLD if threshold is None else threshold
    crossings = []
    for t in np.nonzero(strength >= threshold)[0]:
        if not crossings or times[t] - crossings[-1] >= min_gap:
            crossings.append(float(times[t]))
    found = [_onset(samples, rate, end) for end in crossings]
    return [t for t in found if level(samples, rate, t + 0.02, t + 0.1) > SILENCE_DB]


# RMS level (dBFS) below which the capture is silent: OpenAL's dither only.
SILENCE_DB = -70.0


def _onset(samples, rate, frame_end, block=0.002):
    """Start of the attack that the frame ending at frame_end caught: the first
    2 ms block of that frame whose high-frequency energy (sample-to-sample
    differences) rises halfway from the frame's usual level to its peak."""
    size = int(block * rate)
    first = max(1, int(frame_end * rate) - FRAME)
    edges = np.diff(samples[first - 1:int(frame_end * rate) + 4 * size])
    energy = np.add.reduceat(edges ** 2, np.arange(0, len(edges) - size + 1, size))
    usual = np.median(energy)
    return (first + size * int(np.argmax(energy >= usual + 0.5 * (energy.max() - usual)))) / rate


# Sum of dB rises across the watched bands that counts as an attack. Measured
# on captures of this instrument: 75 or more for every note struck, even among
# many ringing ones; 14 at most for a note retuned while ringing.
ATTACK_THRESHOLD = 30.0


# The recording sounds F4 at this frequency; every note is it sped up or slowed down.
SAMPLE_HZ = 349.23


def settle_time(hz):
    """Time to leave after a note before the next: a low note is the recording
    slowed down, so its attack lasts longer and its pitch needs a longer look."""
    return 0.15 + 0.3 * SAMPLE_HZ / hz


def note_window(attack, next_attack, hz):
    """The part of a note to measure: after its attack transient (the
    recording's first 50 ms, slowed or sped up with it), before the next note."""
    stretch = SAMPLE_HZ / hz
    start = attack + max(0.03, 0.05 * stretch)
    return start, min(next_attack - 0.03, attack + max(0.2, 0.35 * stretch))


def note_cents(samples, rate, attack, next_attack, hz):
    """How many cents the note beginning at attack is off hz; None if no
    peak is found near hz."""
    start, end = note_window(attack, next_attack, hz)
    measured = fundamental(samples, rate, start, end, hz)
    return None if measured is None else cents(measured, hz)


def notes_cents(samples, rate, expected):
    """For a capture of notes struck one after another, the attacks heard and
    how many cents each note is off its expected frequency (None where no
    peak is found near it); the notes are paired with the attacks in order."""
    heard = attacks(samples, rate)
    ends = heard[1:] + [len(samples) / rate]
    return heard, [note_cents(samples, rate, attack, end, hz) for hz, attack, end in zip(expected, heard, ends)]


def spectrum(samples, rate, start, end, pad=1 << 17):
    """Magnitude spectrum (Hann window, zero padded) of samples[start:end] in
    seconds; returns (frequencies, magnitudes)."""
    piece = samples[int(start * rate):int(end * rate)]
    magnitudes = np.abs(np.fft.rfft(piece * np.hanning(len(piece)), pad))
    return np.fft.rfftfreq(pad, 1.0 / rate), magnitudes


def peak_frequency(freqs, magnitudes, low, high):
    """The strongest spectral peak between low and high Hz, refined by a
    parabola through the log magnitudes of its bin and the two beside it."""
    band = np.nonzero((freqs >= low) & (freqs <= high))[0]
    i = band[int(np.argmax(magnitudes[band]))]
    if i in (band[0], band[-1]):
        return None  # no peak inside the band, only the skirt of one outside
    a, b, c = np.log(magnitudes[i - 1:i + 2] + 1e-12)
    offset = 0.5 * (a - c) / (a - 2 * b + c)
    return freqs[i] + offset * (freqs[1] - freqs[0])


def fundamental(samples, rate, start, end, expected, search_cents=60.0):
    """Measured fundamental (Hz) of the note sounding between start and end
    (seconds), looked for within search_cents of the expected frequency.

    The fundamental itself is measured even for low notes: the piano's upper
    partials are stretched (the recording's second partial lies 1.7 cents
    above twice its fundamental), so halving one would bias the result; low
    notes get a longer window instead (note_window)."""
    freqs, magnitudes = spectrum(samples, rate, start, end)
    width = 2.0 ** (search_cents / 1200.0)
    return peak_frequency(freqs, magnitudes, expected / width, expected * width)


def first_note_pitch(samples, rate, expected, search_cents=600.0):
    """Fundamental (Hz) of the first note in a capture, looked for within half
    an octave of the expected frequency (so a wrong note is measured, not
    missed); None when the capture is silent, the note too short to measure,
    or no peak lies in that range."""
    peak = float(np.max(np.abs(samples))) if len(samples) else 0.0
    if peak == 0.0:
        return None
    onset = np.flatnonzero(np.abs(samples) > peak / 10)[0] / rate
    start, end = onset + 0.05, min(onset + 0.85, len(samples) / rate)
    if end - start < 0.25:
        return None
    return fundamental(samples, rate, start, end, expected, search_cents)


def level(samples, rate, start, end):
    """RMS level in dBFS of samples[start:end] (seconds)."""
    piece = samples[int(start * rate):int(end * rate)]
    return 20 * math.log10(math.sqrt(float(np.mean(piece ** 2))) + 1e-9)


def similarity(samples, rate, first, second, length, slack=0.03):
    """How alike the sound after time first and the sound after time second
    are, over length seconds: the largest normalised correlation of the two
    with the second shifted by up to slack seconds either way (1: the same
    waveform). Both start slack before the given times, so attacks found a
    few ms late are still compared whole."""
    n, s = int(length * rate), int(slack * rate)
    a = samples[int((first - slack) * rate):][:n]
    b = samples[int((second - slack) * rate) - s:][:n + 2 * s]
    products = np.correlate(b, a, mode="valid")
    energies = np.convolve(b ** 2, np.ones(n), mode="valid")
    return float(np.max(products / np.sqrt(energies * np.dot(a, a) + 1e-20)))


def band_peak(samples, rate, start, end, hz, search_cents=25.0):
    """Largest spectral magnitude within search_cents of hz between start and end."""
    freqs, magnitudes = spectrum(samples, rate, start, end)
    width = 2.0 ** (search_cents / 1200.0)
    return float(magnitudes[(freqs >= hz / width) & (freqs <= hz * width)].max())


def sounds(samples, rate, floor_db=-60.0, min_silence=0.1, block=0.01):
    """The stretches of sound between silences: [(start, end)] in seconds,
    where a silence is at least min_silence of 10 ms blocks quieter than
    floor_db (RMS, dBFS). For notes played apart, one stretch per note."""
    size = int(block * rate)
    count = len(samples) // size
    if count == 0:
        return []
    blocks = samples[:count * size].reshape(count, size)
    loud = 20 * np.log10(np.sqrt(np.mean(blocks ** 2, axis=1)) + 1e-9) > floor_db
    found, start, quiet = [], None, 0
    for i, on in enumerate(loud):
        if on:
            if start is None:
                start = i
            quiet = 0
        elif start is not None:
            quiet += 1
            if quiet * block >= min_silence:
                found.append((start * block, (i - quiet + 1) * block))
                start, quiet = None, 0
    if start is not None:
        found.append((start * block, (count - quiet) * block))
    return found


def largest_rise(samples, rate, start, end, block=0.05):
    """The largest rise in level (dB) from one 50 ms block to the next between
    start and end: a note struck again jumps by tens of dB, a ringing one
    only decays."""
    levels = [level(samples, rate, t, t + block) for t in np.arange(start, end - block, block)]
    return max([b - a for a, b in zip(levels, levels[1:])], default=0.0)


def rise_times(samples, rate, floor=1e-3, quiet=0.05):
    """For each note that starts from silence (at least quiet seconds below
    floor, -60 dBFS, before it): ms from its first sample above floor to the
    first within 20 dB of its peak over the next 300 ms. A note that fades in
    rises late; one struck from the recording's start rises at once."""
    loud = np.flatnonzero(np.abs(samples) > floor)
    if loud.size == 0:
        return []
    starts = loud[np.insert(np.diff(loud) > quiet * rate, 0, True)]
    times = []
    for start in starts:
        piece = np.abs(samples[start:start + int(0.3 * rate)])
        times.append(float(np.argmax(piece >= 0.1 * piece.max())) * 1000.0 / rate)
    return times


def _partials(samples, rate, attack, hz, delay, length, width):
    """The power spectrum of a note over length seconds from delay after its
    attack, and which of its frequencies lie within +-width Hz of a partial.
    Each partial is found as the strongest peak within 3 % of its harmonic
    place (a piano's partials lie a little sharp of k x hz), up to the
    Nyquist frequency. Returns (frequencies, power, inside)."""
    start = attack + delay
    freqs, magnitudes = spectrum(samples, rate, start, start + length)
    power = magnitudes ** 2
    inside = np.zeros(len(freqs), dtype=bool)
    for k in range(1, int((rate / 2 - hz) // hz) + 1):
        near = np.nonzero(np.abs(freqs - k * hz) <= 0.03 * k * hz)[0]
        peak = freqs[near[np.argmax(power[near])]]
        inside |= np.abs(freqs - peak) <= width
    return freqs, power, inside


def off_harmonic_db(samples, rate, attack, hz, delay=0.05, length=0.1, width=30.0):
    """How much of a note's sound lies away from its partials: the energy of
    the spectrum outside bands of +-width Hz around each partial, relative to
    the energy inside them, in dB, over length seconds from delay after the
    attack. What a resampler folds back from above half the rate lands
    between the partials and raises this; the piano's own sound between them
    (hammer, strings' other modes) is the floor."""
    freqs, power, inside = _partials(samples, rate, attack, hz, delay, length, width)
    audible = freqs >= 20.0  # a resampler's images land anywhere up to half the rate
    return 10 * math.log10(float(power[audible & ~inside].sum()) / float(power[inside].sum()))


def high_partials_db(samples, rate, attack, hz, above=10000.0, delay=0.05, length=0.1, width=30.0):
    """The energy of a note's partials above `above` Hz relative to all its
    partials', in dB: how bright it is, and how much of that a resampler's
    filter takes away."""
    freqs, power, inside = _partials(samples, rate, attack, hz, delay, length, width)
    return 10 * math.log10(float(power[inside & (freqs >= above)].sum()) / float(power[inside].sum()))
