// Where the program's own mixer (mixer.h) sounds: an audio system that asks
// for its frames on a real-time thread of its own. Two exist: a JACK client
// (jack_audio.h), and one streaming source of OpenAL Soft (openal_mix.h).
// Either may lose its device or server and get it back; the main thread
// learns of both through takeChange().
#pragma once

#include "sound/mixer.h"

#include <string>

class MixOutput {
public:
    enum class Change { None, Lost, Back };

    virtual ~MixOutput() = default;

    // The frames a second the mixer renders at.
    virtual double rate() const = 0;
    // Starts asking `mixer` (which must outlive this) for its frames. False,
    // with `problem` set to one line, when the output refuses.
    virtual bool start(Mixer& mixer, std::string& problem) = 0;
    // The line that says where the sound goes; empty when there is nothing to say.
    virtual std::string startLine() const = 0;
    // Call on every pass of the loop, `now` in seconds of a steady clock:
    // the output's loss or return since the last call, a loss always before
    // the return that follows it.
    virtual Change takeChange(double now) = 0;
    // The lines said on a loss, and on a return.
    virtual std::string lostLine() const = 0;
    virtual std::string backLine() const = 0;
};
