#include "sound/synth_keys.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <utility>

namespace {

std::string folded(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(" \t");
    std::string out = text.substr(first, last - first + 1);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// "bank:program", both whole numbers; nullopt for anything else.
std::optional<std::pair<int, int>> bankProgram(const std::string& text) {
    const auto colon = text.find(':');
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

double keyCents(double hz) { return 6900 + 1200 * std::log2(hz / 440.0); }

double tuningCents(double hz) { return keyCents(hz) + 0.5; }

int nearestKey(double hz) {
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

double tableEntryFor(const KeySound& sound, int key, double wanted, double rootEntry) {
    const int root = sound.root < 0 ? key : sound.root;
    if (root == key || sound.scale == 100 || sound.scale == 0) return wanted;
    return rootEntry + (wanted - rootEntry) * 100 / sound.scale;
}

int untunableKey(const std::vector<KeySound>& sounds) {
    for (int key = 0; key < static_cast<int>(sounds.size()); ++key)
        if (sounds[key].sample && sounds[key].scale == 0) return key;
    return -1;
}

std::vector<SynthKeys::Use> SynthKeys::equalTables() {
    std::vector<Use> uses(16 * 128);
    for (int i = 0; i < static_cast<int>(uses.size()); ++i) uses[i].entry = uses[i].wanted = 100.0 * (i % 128);
    return uses;
}

void SynthKeys::setSounds(std::vector<KeySound> sounds) {
    sounds.resize(128);
    sounds_ = std::move(sounds);
}

// Among the channels where `key` holds no note, the one let go longest ago; -1 when none.
int SynthKeys::freeChannel(int key) const {
    int best = -1;
    for (const int channel : channels())
        if (use(channel, key).id < 0 && (best < 0 || use(channel, key).when < use(best, key).when)) best = channel;
    return best;
}

// The nearest key first, then the others by their distance from `hz` (the
// lower of two as far), leaving out those without a sample when the nearest has one.
std::vector<int> SynthKeys::keysByDistance(double hz) const {
    const int nearest = nearestKey(hz);
    const double cents = hz > 0 ? keyCents(hz) : 0;
    std::vector<int> keys;
    for (int key = 0; key < 128; ++key)
        if (key != nearest && (sounds_[key].sample || !sounds_[nearest].sample)) keys.push_back(key);
    std::stable_sort(keys.begin(), keys.end(), [cents](int a, int b) {
        return std::abs(cents - 100.0 * a) < std::abs(cents - 100.0 * b);
    });
    keys.insert(keys.begin(), nearest);
    return keys;
}

SynthKey SynthKeys::take(int id, double hz, std::optional<int>* displaced) {
    if (displaced) displaced->reset();
    release(id);
    const std::vector<int> keys = keysByDistance(hz);
    SynthKey chosen;
    for (const int key : keys) {
        const int channel = freeChannel(key);
        if (channel < 0) continue;
        chosen = SynthKey{channel, key};
        break;
    }
    if (chosen.channel < 0) {  // every key of every channel holds a note
        chosen.key = keys.front();
        for (const int channel : channels())
            if (chosen.channel < 0 || use(channel, chosen.key).when < use(chosen.channel, chosen.key).when)
                chosen.channel = channel;
        if (displaced) *displaced = use(chosen.channel, chosen.key).id;
    }
    Use& taken = use(chosen.channel, chosen.key);
    taken.id = id;
    taken.when = ++clock_;
    return chosen;
}

std::vector<TableEntry> SynthKeys::tune(const SynthKey& where, double cents) {
    std::vector<TableEntry> entries;
    if (where.channel < 0 || where.key < 0 || where.key > 127) return entries;
    const int channel = where.channel;
    use(channel, where.key).wanted = cents;
    // The key, then the held keys whose pitch turns on a key written before them.
    std::vector<int> written{where.key};
    for (std::size_t i = 0; i < written.size(); ++i) {
        const int key = written[i];
        const KeySound& sound = sounds_[key];
        const int root = sound.root < 0 ? key : sound.root;
        Use& entry = use(channel, key);
        entry.entry = tableEntryFor(sound, key, entry.wanted, use(channel, root).entry);
        entries.push_back(TableEntry{key, entry.entry});
        for (int other = 0; other < 128; ++other) {
            const KeySound& turning = sounds_[other];
            if (other != key && turning.root == key && turning.scale != 100 && use(channel, other).id >= 0 &&
                std::find(written.begin(), written.end(), other) == written.end())
                written.push_back(other);
        }
    }
    return entries;
}

std::optional<SynthKey> SynthKeys::find(int id) const {
    if (id < 0) return std::nullopt;
    for (int i = 0; i < static_cast<int>(uses_.size()); ++i)
        if (uses_[i].id == id) return SynthKey{i / 128, i % 128};
    return std::nullopt;
}

void SynthKeys::release(int id) {
    if (const auto held = find(id)) {
        Use& freed = use(held->channel, held->key);
        freed.id = -1;
        freed.when = ++clock_;
    }
}

bool SynthKeys::channelHeld(int channel) const {
    for (int key = 0; key < 128; ++key)
        if (use(channel, key).id >= 0) return true;
    return false;
}
