#include "sound/audio_rest.h"

#include <AL/alc.h>

#include <cstring>

namespace {

// Long enough that the device does not rest between the notes of a phrase,
// nor within most recordings made with OpenAL Soft's wave writer: resuming
// that device (1.19) writes over the start of its file.
const sf::Time rest_after = sf::seconds(10);

// OpenAL Soft's wave writer (a recording, not a sound card) rewinds its file
// when paused, so a pause before anything has sounded would leave the first
// notes over the file's header. It does not rest until it has sounded.
// (OpenAL Soft 1.19 names an open device by ALC_ALL_DEVICES_SPECIFIER only;
// later releases may put "OpenAL Soft on " before the name.)
bool restsFromStart(ALCdevice* device) {
    for (const ALCenum which : {ALC_DEVICE_SPECIFIER, ALC_ALL_DEVICES_SPECIFIER}) {
        const ALCchar* name = alcGetString(device, which);
        if (name && std::strstr(name, "Wave File Writer")) return false;
    }
    return true;
}

}  // namespace

AudioRest::AudioRest() {
    ALCcontext* context = alcGetCurrentContext();
    ALCdevice* device = context ? alcGetContextsDevice(context) : nullptr;
    if (!device || !alcIsExtensionPresent(device, "ALC_SOFT_pause_device")) return;
    pause_ = reinterpret_cast<void (*)(ALCdevice*)>(alcGetProcAddress(device, "alcDevicePauseSOFT"));
    resume_ = reinterpret_cast<void (*)(ALCdevice*)>(alcGetProcAddress(device, "alcDeviceResumeSOFT"));
    if (!pause_ || !resume_) return;
    device_ = device;
    if (!restsFromStart(device_)) return;
    pause_(device_);
    resting_ = true;
}

void AudioRest::noteStarted(const Note&, Strike) {
    sinceSound_.restart();
    if (!resting_) return;
    resume_(device_);
    resting_ = false;
}

void AudioRest::restIfSilent(bool sounding) {
    if (!device_ || resting_ || sinceSound_.getElapsedTime() < rest_after) return;
    if (sounding) {
        sinceSound_.restart();
        return;
    }
    pause_(device_);
    resting_ = true;
}
