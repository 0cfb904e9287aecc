#include "tuning.h"

#include "data.h"

namespace {

std::optional<float> frequencyOf(const std::string& tone) {
    const auto found = tones.find(tone);
    if (found == tones.end()) return std::nullopt;
    return found->second;
}

// The maqamat numbered 1 to 8, as the digit keys choose them.
const char* const numbered_maqams[8] = {
    "Rast", "Ajam", "Sigah", "Bayat", "Kurd", "Hijaz", "Saba", "Nahawand",
};

}  // namespace

std::optional<float> inScalePitch(const std::string& tone) {
    const auto f = frequencyOf(tone);
    if (!f) return std::nullopt;
    return *f / sample_frequency;
}

std::optional<float> raisedPitch(const std::string& tone) {
    const auto f = frequencyOf(tone);
    if (!f) return std::nullopt;
    // The raised frequency is rounded to single precision before the division,
    // exactly as the voices have always been tuned.
    const float raised = static_cast<float>(*f * semitone_ratio);
    return raised / sample_frequency;
}

std::optional<std::vector<KeyTuning>> tuneMaqam(const std::string& maqam) {
    const auto found = maqams.find(maqam);
    if (found == maqams.end()) return std::nullopt;
    const std::vector<std::string>& names = found->second;
    if (names.size() != static_cast<std::size_t>(number_of_keys)) return std::nullopt;

    std::vector<KeyTuning> keys;
    keys.reserve(names.size());
    for (const std::string& tone : names) {
        const auto pitch = inScalePitch(tone);
        const auto raised = raisedPitch(tone);
        if (!pitch || !raised) return std::nullopt;
        keys.push_back({tone, *pitch, *raised});
    }
    return keys;
}

std::optional<std::string> numberedMaqam(int number) {
    if (number < 1 || number > 8) return std::nullopt;
    return std::string(numbered_maqams[number - 1]);
}
