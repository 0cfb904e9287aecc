// The maqam on a chromatic keyboard: what each MIDI note plays in a maqam.
//
// A piano-style keyboard has twelve keys to the octave and no quarter tones.
// In a maqam with quarter tones the key a quarter tone above each of them
// plays it instead: where the maqam has "D%" (E half-flat) the E keys play
// "D%", where it has "A%" (B half-flat) the B keys play "A%". Every other key
// plays its equal-tempered tone. Pure: tables and arithmetic only.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

// The lowest MIDI note the instrument plays: C0 (16.35 Hz), so that every
// tone name keeps a single octave digit.
constexpr int lowest_midi_note = 12;

// The highest pitch factor the instrument asks of the sample. OpenAL Soft
// steps through a sound at most 10 times as fast as it plays (from 1.20 on;
// older releases allowed more), and the sample's rate may differ from the
// device's by up to 48000/44100: 8 stays clear of that.
constexpr float max_pitch_factor = 8;

// Which pitch classes (0 = C ... 11 = B) the maqam plays a quarter tone lower,
// read off the maqam's "%" tones. All false for an unknown maqam.
std::array<bool, 12> loweredPitchClasses(const std::string& maqam);

// What one MIDI note plays.
struct ChromaticTone {
    std::string tone;  // "D%4", "C#5", "A%6": the tone table's name syntax
    float pitch = 0;   // pitch factor of the sample
};

// What MIDI note `note` (0..127, 60 = C4) plays in the maqam: the tone table's
// name and frequency inside C2..B6, equal temperament (24-tone for the quarter
// tones) outside it. nullopt for an unknown maqam, and for a note below
// lowest_midi_note or above max_pitch_factor: the instrument does not play it.
std::optional<ChromaticTone> chromaticTone(const std::string& maqam, int note);

// chromaticTone for all 128 notes at once, by note number; nullopt for an
// unknown maqam. Notes the instrument does not play have an empty tone.
std::optional<std::vector<ChromaticTone>> tuneChromatic(const std::string& maqam);
