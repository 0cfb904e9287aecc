// Getting the sound back after the output device is lost.
//
// A sound server that restarts (after a crash, an update or a change of
// device) takes the program's audio device with it, and OpenAL never
// reconnects that device by itself. The program then lets go of every audio
// object, so that the audio library closes the dead device, and now and then
// tries whether a device opens again; when one does, it builds its voices
// anew. A program started before its sound server (a desktop that starts
// both at login) begins the same way, with no device yet. This decides when
// to do which. Pure: the caller asks the device.
#pragma once

#include "platform/retry_timer.h"

#include <string>

// How often a lost device is tried again. Short enough that a key pressed a
// second after the sound server is back sounds; long enough that a machine
// without sound is not kept busy trying.
constexpr double audio_retry_seconds = 0.5;

class AudioRecovery {
public:
    enum class Action {
        None,     // carry on
        Release,  // the device is gone: release every audio object now
        TryOpen,  // try whether a device opens; report with opened()
    };

    // No device opened at start-up: lost from the beginning, with nothing to
    // release. The first try comes one retry period after the first pass.
    void startLost();

    // What to do on this pass of the loop, at `now` (seconds, any steady clock).
    // `connected`: whether the device in use still is (ignored while lost).
    Action next(bool connected, double now);

    // After TryOpen: whether a device opened and the voices are built again.
    // Until one does, TryOpen comes again every audio_retry_seconds.
    void opened(bool ok, double now) { retry_.tried(ok, now); }

    // True from the loss until a device opens again.
    bool lost() const { return retry_.lost(); }

private:
    RetryTimer retry_{audio_retry_seconds};
    bool fromStart_ = false;  // lost since start-up, and not asked yet
};

// The line the program prints when the sound is lost, and when it is back.
std::string soundLostLine();
std::string soundBackLine();
