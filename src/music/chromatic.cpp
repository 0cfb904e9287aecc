#include "chromatic.h"

#include "data.h"
#include "tuning.h"

#include <cmath>

namespace {

constexpr const char* pitch_class_names[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                               "F#", "G",  "G#", "A",  "A#", "B"};

// Pitch class of a plain letter "C".."B"; -1 for anything else.
int letterPitchClass(char letter) {
    for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
        if (pitch_class_names[pitchClass][0] == letter && pitch_class_names[pitchClass][1] == '\0')
            return pitchClass;
    return -1;
}

// For every pitch class a quarter-tone "%" tone of the maqam stands in for,
// the letter of that tone ('D' for the E keys when the maqam has "D%"); 0 elsewhere.
// "D%" lies three quarter tones above D, so a quarter tone above it is D + 2
// semitones, the natural E; the keys of that natural play "D%".
std::array<char, 12> quarterToneLetters(const std::string& maqam) {
    std::array<char, 12> letters{};
    const auto found = maqams.find(maqam);
    if (found == maqams.end()) return letters;
    for (const std::string& tone : found->second) {
        if (tone.size() < 2 || tone[1] != '%') continue;
        const int letter = letterPitchClass(tone[0]);
        if (letter < 0) continue;
        const int above = (letter + 2) % 12;
        if (letterPitchClass(pitch_class_names[above][0]) == above) letters[above] = tone[0];
    }
    return letters;
}

// The tone MIDI note `note` plays, with `quarterLetter` the letter of the "%"
// tone its key stands in for (0 for none); pitch above max_pitch_factor or a
// note out of range: an empty tone.
ChromaticTone toneOf(int note, char quarterLetter) {
    if (note < lowest_midi_note || note > 127) return {};
    std::string name = quarterLetter ? std::string{quarterLetter, '%'}
                                     : std::string(pitch_class_names[note % 12]);
    name += std::to_string(note / 12 - 1);
    float pitch;
    if (const auto listed = inScalePitch(name)) {
        pitch = *listed;
    } else {
        // Outside the table: equal temperament; a quarter tone is half a semitone.
        const double semitonesFromA4 = note - 69 - (quarterLetter ? 0.5 : 0.0);
        pitch = static_cast<float>(440.0 * std::pow(2.0, semitonesFromA4 / 12.0) / sample_frequency);
    }
    if (pitch > max_pitch_factor) return {};
    return {name, pitch};
}

}  // namespace

std::array<bool, 12> loweredPitchClasses(const std::string& maqam) {
    const std::array<char, 12> letters = quarterToneLetters(maqam);
    std::array<bool, 12> lowered{};
    for (int pitchClass = 0; pitchClass < 12; ++pitchClass) lowered[pitchClass] = letters[pitchClass] != 0;
    return lowered;
}

std::optional<std::vector<ChromaticTone>> tuneChromatic(const std::string& maqam) {
    if (maqams.find(maqam) == maqams.end()) return std::nullopt;
    const std::array<char, 12> letters = quarterToneLetters(maqam);
    std::vector<ChromaticTone> notes(128);
    for (int note = 0; note < 128; ++note) notes[note] = toneOf(note, letters[note % 12]);
    return notes;
}

std::optional<ChromaticTone> chromaticTone(const std::string& maqam, int note) {
    if (note < 0 || note > 127) return std::nullopt;
    const auto notes = tuneChromatic(maqam);
    if (!notes || (*notes)[note].tone.empty()) return std::nullopt;
    return (*notes)[note];
}
