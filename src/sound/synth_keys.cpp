/*
 * Looks up and lists presets, turns frequencies into the nearest of 128 keys, and shares out the
 * channels of a synthesizer among sounding notes. A note's frequency fixes its key number, and the
 * allocator then picks a channel on which that key is free or has been held longest. Taking and
 * releasing both stamp the entry from one running counter, and that order decides which channel
 * comes next.
 */
#include "sound/synth_keys.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <tuple>

namespace {

std::string folded(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(" \t");
    std::string out = text.substr(first, last - first + 1);
    // The cast matters: tolower is undefined for the negative values a plain char can hold.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// "bank:program", both whole numbers; nullopt for anything else.
std::optional<std::pair<int, int>> bankProgram(const std::string& text) {
    const auto colon = text.find(':');
    // Both sides need a digit, so ":5" and "5:" are refused here; a second colon fails the digit
    // check below.
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size() || text.size() > 12)
        return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != colon && !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    return std::make_pair(std::atoi(text.substr(0, colon).c_str()), std::atoi(text.substr(colon + 1).c_str()));
}

void sortPresets(std::vector<Preset>& presets) {
    std::sort(presets.begin(), presets.end(), [](const Preset& a, const Preset& b) {
        return std::tie(a.bank, a.program) < std::tie(b.bank, b.program);
    });
}

}  // namespace

std::optional<Preset> findPreset(std::vector<Preset> presets, const std::string& name) {
    sortPresets(presets);  // of two presets with one name, the lower bank:program
    // Text in number form is never tried as a name: "0:19" finds bank 0, program 19, or nothing.
    if (const auto number = bankProgram(folded(name))) {
        for (const Preset& preset : presets)
            if (preset.bank == number->first && preset.program == number->second) return preset;
        return std::nullopt;
    }
    const std::string wanted = folded(name);
    if (wanted.empty()) return std::nullopt;
    for (const Preset& preset : presets)
        if (folded(preset.name) == wanted) return preset;
    return std::nullopt;
}

std::string presetListing(std::vector<Preset> presets) {
    sortPresets(presets);
    std::string text;
    for (const Preset& preset : presets)
        text += std::to_string(preset.bank) + ":" + std::to_string(preset.program) + " " + preset.name + "\n";
    return text;
}

std::string presetNames(std::vector<Preset> presets) {
    sortPresets(presets);
    std::string text;
    for (const Preset& preset : presets) text += (text.empty() ? "" : ", ") + preset.name;
    return text;
}

// A440 gives 6900, key 69 times 100, and each octave adds 1200; hz must be above zero.
double keyCents(double hz) { return 6900 + 1200 * std::log2(hz / 440.0); }

double tuningCents(double hz) { return keyCents(hz) + 0.5; }

int nearestKey(double hz) {
    // Written as a negation so that NaN is caught too, before the logarithm.
    if (!(hz > 0)) return 0;
    // A tone halfway between two keys (a quarter tone in equal temperament)
    // takes the lower, whatever the rounding of its cents.
    const double key = std::floor(keyCents(hz) / 100 + 0.5 - 1e-6);
    return static_cast<int>(std::clamp(key, 0.0, 127.0));
}

std::vector<int> SynthKeys::channels() {
    std::vector<int> list;
    for (int channel = 0; channel < 16; ++channel)
        if (channel != 9) list.push_back(channel);
    return list;
}

// Each key number can be held on 15 channels at once; a sixteenth note on it takes over the
// oldest, whose id goes to `displaced` if given. Releasing `id` first keeps it from holding two
// keys.
SynthKey SynthKeys::take(int id, double hz, std::optional<int>* displaced) {
    if (displaced) displaced->reset();
    release(id);
    const int key = nearestKey(hz);
    int best = -1;
    bool bestFree = false;
    for (const int channel : channels()) {
        const Use& candidate = use(channel, key);
        const bool free = candidate.id < 0;
        // A free key before a held one; among either, the one used longest ago.
        if (best < 0 || (free && !bestFree) ||
            (free == bestFree && candidate.when < use(best, key).when)) {
            best = channel;
            bestFree = free;
        }
    }
    Use& chosen = use(best, key);
    if (!bestFree && displaced) *displaced = chosen.id;
    chosen = Use{id, ++clock_};
    return SynthKey{best, key};
}

std::optional<SynthKey> SynthKeys::find(int id) const {
    // Free entries carry a negative id, so searching for one would match a free key.
    if (id < 0) return std::nullopt;
    for (int i = 0; i < static_cast<int>(uses_.size()); ++i)
        if (uses_[i].id == id) return SynthKey{i / 128, i % 128};
    return std::nullopt;
}

void SynthKeys::release(int id) {
    // The fresh stamp makes a key just released the last free one to be taken again.
    if (const auto held = find(id)) use(held->channel, held->key) = Use{-1, ++clock_};
}

bool SynthKeys::channelHeld(int channel) const {
    for (int key = 0; key < 128; ++key)
        if (use(channel, key).id >= 0) return true;
    return false;
}
