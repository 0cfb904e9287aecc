#!/usr/bin/env python3
"""Writes the intonation presets: one Ableton .ascl file (a Scala file with
"! @ABL" comment lines) per maqam in arab/ and turkish/, each giving the
maqam's seven degrees from its own tonic, the octave 2/1 last.

Usage: python3 assets/intonation/make-presets.py   (rewrites the files beside it)

Every number comes from a table below, and the files say where each one
comes from. Maqamat that a source does not give by themselves (Sigah, Ajam and
Nahawand in the arab set, Segah in the Turkish one) are the same pitch sets
read from another degree: the degrees of a maqam on degree k of a set are the
set's degrees k, k+1, ... less degree k, an octave added where they wrap."""

import os
from fractions import Fraction
from math import log2

HERE = os.path.dirname(os.path.abspath(__file__))
MAQAMAT = ["rast", "ajam", "sigah", "bayat", "kurd", "hijaz", "saba", "nahawand"]
TITLES = {"rast": "Rast", "ajam": "Ajam", "sigah": "Sigah", "bayat": "Bayat", "kurd": "Kurd",
          "hijaz": "Hijaz", "saba": "Saba", "nahawand": "Nahawand"}


def read_from(degrees, k, period):
    """The set `degrees` (degree 0 first, without the period) read from its degree k."""
    n = len(degrees)
    return [degrees[(k + i) % n] + (period if k + i >= n else 0) - degrees[k] for i in range(n)]


# ---- arab: Egyptian practice of the mid-20th century, in whole cents ----

ARAB_PRACTICE = "Egyptian practice of the mid-20th century"
ARAB_SOURCE = ("%s: degree values of the Rast and Bayati tunings by Sami Abu Shumays "
               "shipped with Ableton Live 12" % ARAB_PRACTICE)
ARAB_GIVEN = {
    "rast": [0, 204, 342, 498, 702, 906, 1056],
    "bayat": [0, 143, 294, 498, 707, 792, 996],
    "hijaz": [0, 90, 388, 498, 707, 792, 996],
    "saba": [0, 143, 294, 388, 707, 792, 996],
    "kurd": [0, 90, 294, 498, 707, 792, 996],
}
# name: (the set it is read from, the degree it starts on (0 = tonic), that degree's name)
ARAB_DERIVED = {
    "sigah": ("rast", 2, "the third, E half-flat"),
    "ajam": ("kurd", 5, "the sixth, B-flat"),
    "nahawand": ("kurd", 3, "the fourth, G"),
}


def arab_file(name):
    lines = ["! %s.ascl" % name, "!",
             "! %s in Arab intonation: %s." % (TITLES[name], ARAB_PRACTICE),
             "! Cents above the maqam's own tonic (degree 0, implied); the octave 2/1 last.",
             "!"]
    if name in ARAB_GIVEN:
        cents = ARAB_GIVEN[name]
        lines += ["! Source of every number: %s 0 %s, as the degree values" % (
                      TITLES[name], " ".join(str(c) for c in cents[1:])),
                  "! of the Rast and Bayati tunings by Sami Abu Shumays shipped with Ableton Live 12",
                  "! give them."]
    else:
        base, k, where = ARAB_DERIVED[name]
        given = ARAB_GIVEN[base]
        cents = read_from(given, k, 1200)
        lines += ["! Source of every number: the %s set, 0 %s 1200, as the degree" % (
                      TITLES[base], " ".join(str(c) for c in given[1:])),
                  "! values of the Rast and Bayati tunings by Sami Abu Shumays shipped with",
                  "! Ableton Live 12 give it, read from %s (%d cents):" % (where, given[k])]
        for i in range(1, len(cents)):
            j = k + i
            top = given[j] if j < len(given) else given[j - len(given)] + 1200
            lines.append("!   degree %d: %4d - %d = %d" % (i, top, given[k], cents[i]))
        lines.append("!   octave:   %4d - %d = 1200" % (given[k] + 1200, given[k]))
    lines += ["!", '! @ABL SOURCE "%s"' % ARAB_SOURCE, "%s, Arab intonation" % TITLES[name], " 7"]
    lines += ["%d.0" % c for c in cents[1:]] + ["2/1"]
    return lines


# ---- turkish: Arel-Ezgi-Uzdilek theory, Pythagorean ratios on 53 commas ----

TURKISH_SOURCE = ("Arel–Ezgi–Uzdilek theory of Turkish makam music: Pythagorean intervals "
                  "named by their size in commas of 1/53 octave")
def cents(ratio):
    return 1200 * log2(ratio)


F = Fraction
COMMA = 1200 / 53  # the theory counts every interval in these
# name: (the makam's name in the theory, its degree ratios above the tonic, the octave last)
TURKISH_GIVEN = {
    "rast": ("Rast", [F(9, 8), F(8192, 6561), F(4, 3), F(3, 2), F(27, 16), F(4096, 2187), F(2)]),
    "bayat": ("Uşşak", [F(65536, 59049), F(32, 27), F(4, 3), F(3, 2), F(128, 81), F(16, 9), F(2)]),
    "hijaz": ("Hicaz", [F(2187, 2048), F(8192, 6561), F(4, 3), F(3, 2), F(32768, 19683), F(16, 9), F(2)]),
    "saba": ("Saba", [F(65536, 59049), F(32, 27), F(81, 64), F(3, 2), F(128, 81), F(16, 9), F(2)]),
    "kurd": ("Kürdî", [F(256, 243), F(32, 27), F(4, 3), F(3, 2), F(128, 81), F(16, 9), F(2)]),
    "nahawand": ("Nihâvend", [F(9, 8), F(32, 27), F(4, 3), F(3, 2), F(128, 81), F(16, 9), F(2)]),
    "ajam": ("Çargâh", [F(9, 8), F(81, 64), F(4, 3), F(3, 2), F(27, 16), F(243, 128), F(2)]),
}
# The theory's intervals between neighbouring degrees.
STEP_NAMES = {4: "B bakiye 256/243", 5: "S küçük mücenneb 2187/2048", 8: "K büyük mücenneb 65536/59049",
              9: "T tanini 9/8", 12: "B+K artık ikili", 13: "T+B 32/27"}
TURKISH_PUBLISHED = {  # the cents the theory's tables print, to 0.1 cent
    "rast": "203.9 384.4 498 702 905.9 1086.3",
    "bayat": "180.5 294.1 498 702 792.2 996.1",
    "hijaz": "113.7 384.4 498 702 882.4 996.1",
    "saba": "180.5 294.1 407.8 702 792.2 996.1",
    "kurd": "90.2 294.1 498 702 792.2 996.1",
    "nahawand": "203.9 294.1 498 702 792.2 996.1",
    "ajam": "203.9 407.8 498 702 905.9 1109.8",
}
TURKISH_NAMES = {"rast": "Rast", "bayat": "Bayat (Uşşak)", "hijaz": "Hijaz (Hicaz)", "saba": "Saba",
                 "kurd": "Kurd (Kürdî)", "nahawand": "Nahawand (Nihâvend)", "ajam": "Ajam (Çargâh)",
                 "sigah": "Sigah (Segâh)"}


def commas(ratio):
    return round(cents(ratio) / COMMA)


def turkish_file(name):
    lines = ["! %s.ascl" % name, "!",
             "! %s in Turkish intonation: the Arel–Ezgi–Uzdilek theory of Turkish" % TURKISH_NAMES[name],
             "! makam music, Pythagorean intervals named by their size in commas of 1/53 octave.",
             "! Ratios above the makam's own tonic (degree 0, implied); the octave 2/1 last.",
             "! After each ratio: its size in commas and in cents.",
             "!"]
    if name in TURKISH_GIVEN:
        theory, ratios = TURKISH_GIVEN[name]
        steps = [commas(r) - commas(q) for q, r in zip([F(1)] + ratios, ratios)]
        assert sum(steps) == 53, name
        lines += ["! Source of every number: makam %s in the theory, its steps from the tonic up" % theory]
        lines += ["!   %2d commas, %s" % (c, STEP_NAMES[c]) for c in steps]
        lines += ["! and its degrees as the theory's tables print them: 0 %s cents." % TURKISH_PUBLISHED[name]]
    else:  # sigah: Segah, the Rast gamut read from its third (the note segâh)
        rast = [F(1)] + TURKISH_GIVEN["rast"][1][:-1]
        k = 2
        ratios = [(rast[(k + i) % 7] * (2 if k + i >= 7 else 1)) / rast[k] for i in range(1, 8)]
        lines += ["! Source of every number: the Rast gamut of the theory, 0 %s cents," % TURKISH_PUBLISHED["rast"],
                  "! read from its third, the note segâh (8192/6561, 384.360 cents):",
                  "! each degree is a Rast degree divided by 8192/6561."]
        for i, r in enumerate(ratios):
            j = k + i + 1
            top = rast[j % 7] * (2 if j >= 7 else 1)
            lines.append("!   degree %d: %s / (8192/6561) = %s = %.3f cents" % (i + 1, top, r, cents(r)))
    lines += ["!", '! @ABL SOURCE "%s"' % TURKISH_SOURCE, "%s, Turkish intonation" % TURKISH_NAMES[name], " 7"]
    return lines + ["%s/%s ! %2d commas, %8.3f cents" % (r.numerator, r.denominator, commas(r), cents(r))
                    for r in ratios]


def write(folder, name, lines):
    path = os.path.join(HERE, folder, name + ".ascl")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def main():
    for name in MAQAMAT:
        write("arab", name, arab_file(name))
        write("turkish", name, turkish_file(name))


if __name__ == "__main__":
    main()
