/*
 * Converts tones between letter, accidental and octave, a count of quarter tones, and an ASCII
 * name. The letter field indexes both letters and letter_positions, so the two must keep the same
 * order. Tone::parse reads back what name writes for octaves 0 to 9.
 */
#include "music/tone.h"

#include "music/cycles.h"

#include <cmath>
#include <ostream>

namespace {

constexpr char letters[] = "CDEFGAB";
// Quarter tones of each plain letter above C.
constexpr int letter_positions[7] = {0, 4, 8, 10, 14, 18, 22};
constexpr const char* accidentals[4] = {"", "+", "#", "%"};

// How many accidentals a letter takes: E and B are a semitone below the next
// letter, so they take only "+".
int accidentalsOf(int letter) { return letter == 2 || letter == 6 ? 2 : 4; }

}  // namespace

int Tone::position() const { return octave * 24 + letter_positions[letter] + accidental; }

int Tone::positionInOctave() const { return letter_positions[letter] + accidental; }

std::string Tone::name() const {
    return std::string(1, letters[letter]) + accidentals[accidental] + std::to_string(octave);
}

Tone Tone::at(int position) {
    Tone tone;
    // Floor division keeps the remainder in 0..23 below C0 too: position -1 gives octave -1 and
    // remainder 23.
    tone.octave = floorDiv(position, 24);
    const int inOctave = position - tone.octave * 24;
    // Searching down from B takes the highest letter not above the remainder, so 7 becomes D (4)
    // with accidental 3, but 8 is plain E.
    tone.letter = 6;
    while (letter_positions[tone.letter] > inOctave) --tone.letter;
    tone.accidental = inOctave - letter_positions[tone.letter];
    return tone;
}

std::optional<Tone> Tone::parse(const std::string& name) {
    if (name.size() < 2 || name.size() > 3) return std::nullopt;
    Tone tone;
    const char* letter = name[0] ? std::char_traits<char>::find(letters, 7, name[0]) : nullptr;
    if (!letter) return std::nullopt;
    tone.letter = static_cast<int>(letter - letters);
    std::size_t next = 1;
    if (name.size() == 3) {
        int found = -1;
        // The letter's own limit leaves found at -1 for "E#4", which is then refused.
        for (int a = 1; a < accidentalsOf(tone.letter); ++a)
            if (name[1] == accidentals[a][0]) found = a;
        if (found < 0) return std::nullopt;
        tone.accidental = found;
        next = 2;
    }
    if (name[next] < '0' || name[next] > '9') return std::nullopt;
    tone.octave = name[next] - '0';
    return tone;
}

double equalFrequency(int position) { return 440.0 * std::pow(2.0, (position - a4_position) / 24.0); }

std::ostream& operator<<(std::ostream& out, const Tone& tone) { return out << tone.name(); }
