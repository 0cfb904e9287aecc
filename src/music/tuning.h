// Tuning arithmetic: from tone names to the pitch factors of the voices.
// Pure functions over the tables in data.h; nothing here touches audio.
#pragma once

#include <optional>
#include <string>
#include <vector>

// One equal-tempered semitone, 2^(1/12).
constexpr double semitone_ratio = 1.0594630943592953;

// Pitch factor that makes the sample sound at the tone; nullopt for an unknown tone.
std::optional<float> inScalePitch(const std::string& tone);

// Pitch factor one semitone above the tone; nullopt for an unknown tone.
std::optional<float> raisedPitch(const std::string& tone);

// What one note key plays in a maqam.
struct KeyTuning {
    std::string tone;   // tone name, as in the maqam table
    float pitch;        // pitch factor of the in-scale voice
    float raisedPitch;  // pitch factor of the raised voice
};

// The tuning of every key, by key index; nullopt for an unknown maqam
// or a maqam list naming a tone that is not in the tone table.
std::optional<std::vector<KeyTuning>> tuneMaqam(const std::string& maqam);

// Maqam number 1..8, in the order of the digit keys: "Rast", "Ajam", "Sigah",
// "Bayat", "Kurd", "Hijaz", "Saba", "Nahawand". nullopt for any other number.
std::optional<std::string> numberedMaqam(int number);
