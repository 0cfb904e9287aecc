#include "audio_recovery.h"

void AudioRecovery::startLost() {
    lost_ = true;
    fromStart_ = true;
}

AudioRecovery::Action AudioRecovery::next(bool connected, double now) {
    if (fromStart_) {
        fromStart_ = false;
        lastTry_ = now;  // the device was just tried for, at start-up
        return Action::None;
    }
    if (!lost_) {
        if (connected) return Action::None;
        lost_ = true;
        lastTry_ = now;  // the server that just went is not back yet: wait a turn
        return Action::Release;
    }
    if (now - lastTry_ < audio_retry_seconds) return Action::None;
    lastTry_ = now;
    return Action::TryOpen;
}

void AudioRecovery::opened(bool ok, double now) {
    lastTry_ = now;
    if (ok) lost_ = false;
}

std::string soundLostLine() {
    return "maqam: the audio output device was lost; playing without sound until it is back";
}

std::string soundBackLine() { return "maqam: the audio output device is back; playing with sound"; }
