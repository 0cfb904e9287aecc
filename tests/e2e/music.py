"""What the instrument should play, worked out from music theory rather than
read from the program: equal temperament with A4 = 440 Hz, the quarter-tone
"%" pitches three quarter tones above their letter, and the eight maqamat as
26 tone names each, lowest key (Q) first."""

import math
import re

NOTE_KEYS = "qwertyuiopasdfghjklzxcvbnm"  # key index order, QWERTY letter rows

MAQAM_KEYS = {"1": "Rast", "2": "Ajam", "3": "Sigah", "4": "Bayat",
              "5": "Kurd", "6": "Hijaz", "7": "Saba", "8": "Nahawand"}

MAQAMS = {
    "Rast": "G A A% C D D% F", "Ajam": "F G A A# C D D#", "Sigah": "A% C D D% F G A",
    "Bayat": "A A# C D D% F G", "Kurd": "A A# C D D# F G", "Hijaz": "A A# C D D# F# G",
    "Saba": "A A# C D D% F F#", "Nahawand": "G G# A# C D D# F",
}
_STARTS = {"Rast": "G2", "Ajam": "F2", "Sigah": "A%2", "Bayat": "A2", "Kurd": "A2",
           "Hijaz": "A2", "Saba": "A2", "Nahawand": "G2"}

# Semitones above C of each letter and accidental.
_LETTERS = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
_ACCIDENTALS = {"": 0.0, "#": 1.0, "%": 1.5}


def frequency(tone):
    """Frequency in Hz of a tone name such as "A4", "C#5" or "D%4"."""
    letter, accidental, octave = re.fullmatch(r"([A-G])([#%]?)([2-6])", tone).groups()
    semitones = _LETTERS[letter] + _ACCIDENTALS[accidental] + 12 * (int(octave) - 4) - 9
    return 440.0 * 2.0 ** (semitones / 12.0)


def raised(hz):
    """One equal-tempered semitone up."""
    return hz * 2.0 ** (1.0 / 12.0)


def _scale(maqam):
    """The 26 tone names of a maqam: its seven degrees repeated octave by
    octave from its lowest tone, the octave number changing at C."""
    degrees = MAQAMS[maqam].split()
    octave = int(_STARTS[maqam][-1])
    names, previous = [], None
    for i in range(26):
        name = degrees[i % 7]
        position = _LETTERS[name[0]]
        if previous is not None and position < previous:
            octave += 1
        previous = position
        names.append(name + str(octave))
    return names


SCALES = {maqam: _scale(maqam) for maqam in MAQAMS}


def table_frequency(tone):
    """The tone table's value: the frequency to 0.01 Hz, rounded, except the
    quarter tones, whose fractions are cut."""
    hz = frequency(tone)
    return math.floor(hz * 100) / 100 if "%" in tone else round(hz, 2)


def readout(hz):
    """A frequency as the readout writes it: at most six significant digits,
    no trailing zeros."""
    return "%g" % hz
