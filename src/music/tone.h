// A tone as the instrument names it: a letter, a quarter-tone accidental and
// an octave, on the 24-step grid of quarter tones. Pure.
//
// Every one of the 24 positions of the octave has exactly one name, written
// in ASCII: the letter, then
//   ""  the letter itself,
//   "+" a quarter tone above it ("E+4" is 50 cents above E4, F half-flat),
//   "#" a semitone above it,
//   "%" three quarter tones above it ("D%4" is E half-flat, "A%4" B half-flat).
// "#" and "%" are written only on C, D, F, G and A, the letters a whole tone
// below the next; so the octave reads C C+ C# C% D D+ D# D% E E+ F F+ F# F% G
// G+ G# G% A A+ A# A% B B+. Octaves change at C, and A4 is 440 Hz.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

struct Tone {
    int letter = 0;      // 0..6: C D E F G A B
    int accidental = 0;  // quarter tones above the letter: 0 "", 1 "+", 2 "#", 3 "%"
    int octave = 4;

    // Quarter tones above C0 (C4 is 96, A4 is 114).
    int position() const;
    // Quarter tones above C within the octave, 0..23.
    int positionInOctave() const;
    // Whether it lies a quarter tone off the semitone grid ("D%4", "E+4").
    bool isQuarterTone() const { return accidental % 2 == 1; }
    // The name, as the readouts write it: "A4", "C#5", "D%4", "E+3".
    std::string name() const;

    // The tone at a position, in quarter tones above C0; positions below C0
    // have negative octaves and no single-digit name, but still compare.
    static Tone at(int position);
    // The tone a name names; nullopt for anything that is not a name of the
    // scheme above ("E#4", "B%4", "H4", "a4", "A", "A44" and "A-1" included).
    static std::optional<Tone> parse(const std::string& name);

    bool operator==(const Tone& other) const { return position() == other.position(); }
    bool operator!=(const Tone& other) const { return !(*this == other); }
};

// Writes the tone's name.
std::ostream& operator<<(std::ostream& out, const Tone& tone);

// A4, the tone of the 440 Hz reference.
constexpr int a4_position = 4 * 24 + 18;

// The 24-tone equal-tempered frequency of a tone position, A4 = 440 Hz.
double equalFrequency(int position);
