// Lets the audio device rest while the instrument is silent.
//
// OpenAL Soft mixes without pause once its device is open, silence included:
// with a short buffer that keeps one core about 2 % busy all the time. The
// device rests (ALC_SOFT_pause_device) from start-up until the first key, and
// again once no voice has sounded for a while; it resumes just before the
// next voice plays.
#pragma once

#include "music/instrument.h"

#include <AL/alc.h>
#include <SFML/System/Clock.hpp>

class AudioRest : public InstrumentListener {
public:
    // Uses the device SFML opened, and rests it at once. Without one, or where
    // OpenAL cannot pause it, every call does nothing.
    AudioRest();

    // Wakes the device if it rests. Listen before the voices do, so the
    // device runs again when a voice plays.
    void noteStarted(const Note& note, Strike strike) override;

    // Call on every pass of the loop: pauses the device once nothing has
    // sounded for rest_after.
    void restIfSilent(bool sounding);

private:
    ALCdevice* device_ = nullptr;
    void (*pause_)(ALCdevice*) = nullptr;
    void (*resume_)(ALCdevice*) = nullptr;
    bool resting_ = false;
    sf::Clock sinceSound_;  // restarted whenever a voice was found sounding
};
