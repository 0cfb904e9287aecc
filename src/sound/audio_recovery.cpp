#include "sound/audio_recovery.h"

void AudioRecovery::startLost() {
    retry_.lose(0);
    fromStart_ = true;
}

AudioRecovery::Action AudioRecovery::next(bool connected, double now) {
    if (fromStart_) {
        fromStart_ = false;
        retry_.lose(now);  // the device was just tried for, at start-up
        return Action::None;
    }
    if (!retry_.lost()) {
        if (connected) return Action::None;
        retry_.lose(now);  // the server that just went is not back yet: wait a turn
        return Action::Release;
    }
    return retry_.tryDue(now) ? Action::TryOpen : Action::None;
}

std::string soundLostLine() {
    return "maqam: the audio output device was lost; playing without sound until it is back";
}

std::string soundBackLine() { return "maqam: the audio output device is back; playing with sound"; }
