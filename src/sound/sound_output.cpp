#include "sound/sound_output.h"

#include "sound/audio_device.h"
#include "sound/audio_probe.h"
#include "sound/sound_start.h"
#include "sound/soundfont_drone.h"
#include "sound/soundfont_voice.h"
#include "sound/voices.h"

#include <iostream>
#include <utility>

SoundOutput::SoundOutput(const Instrument& instrument, const std::string& sampleFile)
    : instrument_(instrument) {
    SoundCheck check = checkSound(sampleFile);
    if (!check.sample.usable()) return;  // nothing to play, ever: never tries for a device
    samples_ = std::move(check.sample.samples);
    rate_ = check.sample.rate;
    if (!check.device) {
        // Perhaps the sound server is yet to start: tried for as for a lost device.
        recovery_.startLost();
        return;
    }
    voices_ = std::make_unique<BuiltInVoices>(instrument, samples_, rate_);
    if (!voices_->audible()) {
        std::cerr << sampleRefusedLine(sampleFile) << std::endl;
        voices_.reset();
        samples_.clear();
        return;
    }
    rest_.emplace();
}

namespace {

// How often the loop looks whether a SoundFont has loaded.
constexpr int loading_poll_ms = 10;

}  // namespace

SoundOutput::SoundOutput(const Instrument& instrument, SoundFont& font) : instrument_(instrument), font_(&font) {
    // Before the window: the loop does not run yet. The voice itself is made
    // once the font has loaded.
    constexpr int start_answer_ms = 2000;
    deviceAtStart_ = audioOutputAvailableAnew(start_answer_ms);
    fontLoading_ = font.loading() == SoundFont::Loading::Busy;
    if (!fontLoading_) startSoundFont();
}

void SoundOutput::startSoundFont() {
    if (font_->loading() == SoundFont::Loading::Failed) {
        std::cerr << "maqam: " << font_->problem() << "; playing without sound" << std::endl;
        font_ = nullptr;  // silent from now on, as with no sample
        return;
    }
    if (!font_->droneNote().empty()) std::cerr << "maqam: " << font_->droneNote() << std::endl;
    if (deviceAtStart_ && makeVoices()) return;
    std::cerr << "maqam: no audio output device could be opened; playing without sound" << std::endl;
    // Perhaps the sound server is yet to start: tried for as for a lost device.
    recovery_.startLost();
}

void SoundOutput::keepSounding(double now) {
    if (fontLoading_) {
        if (font_->loading() == SoundFont::Loading::Busy) return;
        fontLoading_ = false;
        startSoundFont();
    }
    if (samples_.empty() && !font_) return;  // silent from the start: nothing to keep
    if (const std::optional<bool> opens = probe_.answer()) {
        const bool back = *opens && makeVoices();
        if (back) std::cerr << soundBackLine() << std::endl;
        recovery_.opened(back, now);
    }
    switch (recovery_.next(audioDeviceConnected(), now)) {
    case AudioRecovery::Action::None:
        break;
    case AudioRecovery::Action::Release:
        std::cerr << soundLostLine() << std::endl;
        release();
        break;
    case AudioRecovery::Action::TryOpen:
        probe_.ask();  // answered on a later pass
        break;
    }
}

void SoundOutput::startDrone(const DroneChoice& choice) {
    droneChoice_ = choice;
    makeDrone();
}

void SoundOutput::makeDrone() {
    if (!droneChoice_ || !voices_) return;
    drone_.reset();  // its notes end before the new one's start, on the same keys
    auto* fontVoice = dynamic_cast<SoundFontVoice*>(voices_.get());
    if (fontVoice && font_->drone()) {
        drone_ = std::make_unique<SoundFontDrone>(*font_, [fontVoice] { fontVoice->soundStarted(); });
    } else {
        const double reference = font_ ? soundfont_attack_rms : attackRms(samples_, rate_);
        drone_ = std::make_unique<DroneTone>(*droneChoice_, reference);
    }
    if (rest_) rest_->wake();
    drone_->tune(droneFrequencies(instrument_.tuning(), droneChoice_->fifth));
}

// The audio library closes its device when its last object goes.
void SoundOutput::release() {
    rest_.reset();
    drone_.reset();
    voices_.reset();
}

// Asked only once a device was found to open, so that the audio library
// never makes voices on no device (see audioOutputAvailableAnew).
bool SoundOutput::makeVoices() {
    drone_.reset();  // it may play on the voice that goes now
    if (font_) voices_ = std::make_unique<SoundFontVoice>(*font_);
    else voices_ = std::make_unique<BuiltInVoices>(instrument_, samples_, rate_);
    if (!voices_->audible()) {
        voices_.reset();
        return false;
    }
    rest_.emplace();
    makeDrone();
    // What is held sounds again: the letter keys and MIDI notes the
    // instrument still plays, struck anew on the new voices.
    for (const Note& note : instrument_.sounding()) noteStarted(note, Strike::New);
    return true;
}

void SoundOutput::restIfSilent() {
    if (rest_ && voices_) rest_->restIfSilent(drone_ || voices_->anySounding());
}

void SoundOutput::tuningChanged(const Instrument& instrument) {
    if (voices_) voices_->tuningChanged(instrument);
    if (drone_) drone_->tune(droneFrequencies(instrument.tuning(), droneChoice_->fifth));
}

// The device wakes before the voice plays.
void SoundOutput::noteStarted(const Note& note, Strike strike) {
    if (rest_) rest_->noteStarted(note, strike);
    if (voices_) voices_->noteStarted(note, strike);
}

int SoundOutput::damp() {
    if (fontLoading_) return loading_poll_ms;
    return voices_ ? voices_->damp() : -1;
}

void SoundOutput::noteRetuned(const Note& note) {
    if (voices_) voices_->noteRetuned(note);
}

void SoundOutput::noteEnded(const Note& note) {
    if (voices_) voices_->noteEnded(note);
}

void SoundOutput::noteCut(const Note& note) {
    if (voices_) voices_->noteCut(note);
}
