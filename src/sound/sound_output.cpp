#include "sound/sound_output.h"

#include "sound/audio_device.h"
#include "sound/sound_start.h"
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
    voicesMade_ = true;
    rest_.emplace();
}

SoundOutput::SoundOutput(const Instrument& instrument, SoundFont& font) : instrument_(instrument), font_(&font) {
    if (reopen()) return;
    std::cerr << "maqam: no audio output device could be opened; playing without sound" << std::endl;
    // Perhaps the sound server is yet to start: tried for as for a lost device.
    recovery_.startLost();
}

void SoundOutput::keepSounding(double now) {
    if (samples_.empty() && !font_) return;  // silent from the start: nothing to keep
    switch (recovery_.next(audioDeviceConnected(), now)) {
    case AudioRecovery::Action::None:
        break;
    case AudioRecovery::Action::Release:
        std::cerr << soundLostLine() << std::endl;
        release();
        break;
    case AudioRecovery::Action::TryOpen:
        if (reopen()) std::cerr << soundBackLine() << std::endl;
        recovery_.opened(voices_ != nullptr, now);
        break;
    }
}

// The audio library closes its device when its last object goes.
void SoundOutput::release() {
    rest_.reset();
    voices_.reset();
}

bool SoundOutput::reopen() {
    // Asked first, so that the audio library never makes voices on no device;
    // in a child process until it has made them once (see audioOutputAvailableInChild).
    constexpr int retry_answer_ms = 2000;  // else asked again at the next try
    if (!(voicesMade_ ? audioOutputAvailableQuietly() : audioOutputAvailableInChild(retry_answer_ms)))
        return false;
    if (font_) voices_ = std::make_unique<SoundFontVoice>(*font_);
    else voices_ = std::make_unique<BuiltInVoices>(instrument_, samples_, rate_);
    if (!voices_->audible()) {
        voices_.reset();
        return false;
    }
    voicesMade_ = true;
    rest_.emplace();
    // What is held sounds again: the letter keys and MIDI notes the
    // instrument still plays, struck anew on the new voices.
    for (const Note& note : instrument_.sounding()) noteStarted(note, Strike::New);
    return true;
}

void SoundOutput::restIfSilent() {
    if (rest_ && voices_) rest_->restIfSilent(voices_->anySounding());
}

void SoundOutput::maqamSelected(const Instrument& instrument) {
    if (voices_) voices_->maqamSelected(instrument);
}

// The device wakes before the voice plays.
void SoundOutput::noteStarted(const Note& note, Strike strike) {
    if (rest_) rest_->noteStarted(note, strike);
    if (voices_) voices_->noteStarted(note, strike);
}

int SoundOutput::damp() { return voices_ ? voices_->damp() : -1; }

void SoundOutput::noteRetuned(const Note& note) {
    if (voices_) voices_->noteRetuned(note);
}

void SoundOutput::noteEnded(const Note& note) {
    if (voices_) voices_->noteEnded(note);
}

void SoundOutput::noteCut(const Note& note) {
    if (voices_) voices_->noteCut(note);
}
