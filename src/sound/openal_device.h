// The OpenAL output device SFML's audio opened: the one place that looks it
// up and asks it what it is. For sound/'s own sources; OpenAL's types stay
// out of every other folder.
#pragma once

#include "platform/bench_trace.h"

#include <AL/alc.h>

// The device of the current OpenAL context; null when there is none.
ALCdevice* currentAudioDevice();

// Whether `device` is OpenAL Soft's wave writer: a recording to a file, not a
// sound card. False for null.
bool isWaveWriter(ALCdevice* device);

// How a device mixes: its rate in Hz and its periods a second (ALC_REFRESH),
// 0 where it does not say.
struct DeviceMixing {
    int rate = 0;
    int refresh = 0;
};
DeviceMixing deviceMixing(ALCdevice* device);

// Whether a default output device opens now; it is closed again at once.
bool defaultAudioDeviceOpens();

// What the bench records of the current device (its clock latency, rate and
// period); nothing when there is no device.
TracedDevice tracedAudioDevice();
