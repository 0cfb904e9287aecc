// Finding out how a SoundFont preset sounds on each key, by playing it
// silently on the synthesizer before anything renders.
#pragma once

#include "sound/synth_keys.h"

#include <vector>

struct _fluid_synth_t;

// How the preset `channel` plays sounds on each of the 128 keys: strikes
// every key in turn, reads the voices the synthesizer started for it and
// silences them, rendering a moment of silence on the calling thread to take
// them back. The channel's tuning table must be equal-tempered, and no other
// thread may render meanwhile (the voice list belongs to the synthesis thread).
std::vector<KeySound> probePresetKeys(_fluid_synth_t* synth, int channel);
