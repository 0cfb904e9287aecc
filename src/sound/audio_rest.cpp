#include "sound/audio_rest.h"

#include "sound/openal_device.h"

namespace {

// Long enough that the device does not rest between the notes of a phrase,
// nor within most recordings made with OpenAL Soft's wave writer: resuming
// that device (1.19) writes over the start of its file.
const sf::Time rest_after = sf::seconds(10);

}  // namespace

AudioRest::AudioRest() {
    ALCdevice* device = currentAudioDevice();
    if (!device || !alcIsExtensionPresent(device, "ALC_SOFT_pause_device")) return;
    pause_ = reinterpret_cast<void (*)(ALCdevice*)>(alcGetProcAddress(device, "alcDevicePauseSOFT"));
    resume_ = reinterpret_cast<void (*)(ALCdevice*)>(alcGetProcAddress(device, "alcDeviceResumeSOFT"));
    if (!pause_ || !resume_) return;
    device_ = device;
    // OpenAL Soft's wave writer rewinds its file when paused, so a pause
    // before anything has sounded would leave the first notes over the
    // file's header. It does not rest until it has sounded.
    if (isWaveWriter(device_)) return;
    pause_(device_);
    resting_ = true;
}

void AudioRest::noteStarted(const Note&, Strike) { wake(); }

void AudioRest::wake() {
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
