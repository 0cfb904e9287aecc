#include "sound/soundfont_drone.h"

#include "sound/synth_keys.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <utility>

DroneKey droneKeyFor(int held, double cents) {
    if (held >= 0 && std::abs(cents - 100.0 * held) <= drone_glide_cents) return {held, false};
    const double nearest = std::floor(cents / 100 + 0.5);
    return {static_cast<int>(std::clamp(nearest, 0.0, 127.0)), true};
}

SoundFontDrone::SoundFontDrone(SoundFont& font, std::function<void()> started)
    : font_(font), started_(std::move(started)) {}

namespace {

// The channel of the drone's tone `tone` (0: the tonic).
int channelOf(std::size_t tone) { return SoundFont::drone_channel + static_cast<int>(tone); }

}  // namespace

SoundFontDrone::~SoundFontDrone() {
    for (std::size_t i = 0; i < keys_.size(); ++i) fluid_synth_noteoff(font_.synth(), channelOf(i), keys_[i]);
}

// The channel's table entry for `key`, so that it sounds `hz`; `apply`: a
// note sounding there follows at once.
void SoundFontDrone::tuneKey(int channel, int key, double hz, bool apply) {
    const std::vector<KeySound>& sounds = font_.droneKeySounds();
    const KeySound sound = key < static_cast<int>(sounds.size()) ? sounds[key] : KeySound{};
    const int root = sound.root < 0 ? key : sound.root;
    // The drone's other tones never lie on this one's root: its entry is equal-tempered.
    double cents = tableEntryFor(sound, key, tuningCents(hz), 100.0 * root);
    fluid_synth_tune_notes(font_.synth(), 0, channel, 1, &key, &cents, apply ? 1 : 0);
}

void SoundFontDrone::tune(const std::vector<double>& frequencies) {
    fluid_synth_t* synth = font_.synth();
    const std::size_t tones = std::min(frequencies.size(), static_cast<std::size_t>(SoundFont::drone_channels));
    std::vector<DroneKey> next;
    bool strike = tones != keys_.size();
    for (std::size_t i = 0; i < tones; ++i) {
        next.push_back(droneKeyFor(i < keys_.size() ? keys_[i] : -1, keyCents(frequencies[i])));
        strike = strike || next.back().strike;
    }
    if (!strike) {
        for (std::size_t i = 0; i < tones; ++i) tuneKey(channelOf(i), keys_[i], frequencies[i], true);
        return;
    }
    // Struck anew, every tone on its nearest key: the old notes are released
    // first, and each channel takes its new key's level.
    for (std::size_t i = 0; i < keys_.size(); ++i) fluid_synth_noteoff(synth, channelOf(i), keys_[i]);
    keys_.clear();
    for (std::size_t i = 0; i < tones; ++i) {
        const int channel = channelOf(i);
        const int key = droneKeyFor(-1, keyCents(frequencies[i])).key;
        tuneKey(channel, key, frequencies[i], false);
        fluid_synth_set_gen(synth, channel, GEN_ATTENUATION, static_cast<float>(font_.droneAttenuation(key)));
        fluid_synth_noteon(synth, channel, key, 127);
        keys_.push_back(key);
    }
    if (!keys_.empty() && started_) started_();
}
