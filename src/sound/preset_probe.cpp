#include "sound/preset_probe.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Velocities a key is tried at: a key can sound at some velocities only.
constexpr int probe_velocities[] = {100, 127, 1};
constexpr int max_voices = 512;

// The key a voice's pitch turns on under its scale tuning `scale` (not 100),
// from the pitch FluidSynth gave it on an equal-tempered table:
// pitch = 100 r + scale * (key - r).
int rootOf(fluid_voice_t* voice, int key, double scale) {
    const double pitch = fluid_voice_gen_get(voice, GEN_PITCH);
    const double root = (pitch - scale * key) / (100 - scale);
    return static_cast<int>(std::clamp(std::lround(root), 0L, 127L));
}

// How the voices started on `key` sound it; nullopt-like {sample = false} when none did.
KeySound soundOf(fluid_synth_t* synth, int channel, int key) {
    KeySound sound;
    sound.sample = false;
    fluid_voice_t* voices[max_voices] = {};
    fluid_synth_get_voicelist(synth, voices, max_voices, -1);
    for (fluid_voice_t* voice : voices) {
        if (!voice) break;
        if (fluid_voice_get_channel(voice) != channel || fluid_voice_get_key(voice) != key ||
            !fluid_voice_is_on(voice))
            continue;
        const double scale = fluid_voice_gen_get(voice, GEN_SCALETUNE);
        // The first voice a tuning moves sets the key's tuning; a layer of
        // fixed pitch (scale tuning 0, a key noise) stays as it is.
        if (!sound.sample || (sound.scale == 0 && scale != 0)) {
            sound.scale = scale;
            sound.root = scale == 100 || scale == 0 ? key : rootOf(voice, key, scale);
        }
        sound.sample = true;
    }
    return sound;
}

// Lets the synthesizer take back the voices just silenced: it does so only
// as it renders, and until then they count against its polyphony (a preset
// of several layers a key would run out before the last key, and a first
// note after the probe find no voice).
void settle(fluid_synth_t* synth) {
    std::int16_t block[2 * 64 * 2];
    fluid_synth_write_s16(synth, 2 * 64, block, 0, 2, block, 1, 2);
}

}  // namespace

std::vector<KeySound> probePresetKeys(fluid_synth_t* synth, int channel) {
    std::vector<KeySound> sounds(128);
    for (int key = 0; key < 128; ++key) {
        for (const int velocity : probe_velocities) {
            fluid_synth_noteon(synth, channel, key, velocity);
            sounds[key] = soundOf(synth, channel, key);
            fluid_synth_all_sounds_off(synth, channel);
            settle(synth);
            if (sounds[key].sample) break;
        }
    }
    return sounds;
}
