#include "sound_output.h"

#include "audio_device.h"
#include "sound_start.h"

#include <iostream>

SoundOutput::SoundOutput(const Instrument& instrument, const std::string& sampleFile)
    : instrument_(instrument) {
    voices_.emplace(instrument, sampleFile);
    if (!voices_->audible()) return;
    samples_ = voices_->samples();
    rate_ = voices_->sampleRate();
    rest_.emplace();
}

void SoundOutput::keepSounding(double now) {
    if (samples_.empty()) return;  // silent from the start: nothing to keep
    switch (recovery_.next(audioDeviceConnected(), now)) {
    case AudioRecovery::Action::None:
        break;
    case AudioRecovery::Action::Release:
        std::cerr << soundLostLine() << std::endl;
        release();
        break;
    case AudioRecovery::Action::TryOpen:
        if (reopen()) std::cerr << soundBackLine() << std::endl;
        recovery_.opened(voices_.has_value(), now);
        break;
    }
}

// The audio library closes its device when its last object goes.
void SoundOutput::release() {
    rest_.reset();
    voices_.reset();
}

bool SoundOutput::reopen() {
    // Asked first, so that the audio library never makes voices on no device.
    if (!audioOutputAvailableQuietly()) return false;
    voices_.emplace(instrument_, samples_, rate_);
    if (!voices_->audible()) {
        voices_.reset();
        return false;
    }
    rest_.emplace();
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
