// What turns the instrument's notes into sound. A voice follows the
// instrument as a listener: a note starts at its frequency and velocity
// (noteStarted), moves to a new frequency while it sounds (noteRetuned), is
// let go (noteEnded) or falls silent at once (noteCut). Two kinds exist: the
// built-in piano on its one sample (voices.h) and a SoundFont instrument
// played by FluidSynth (soundfont_voice.h).
#pragma once

#include "music/instrument.h"

class Voice : public InstrumentListener {
public:
    // False when the voice cannot sound (no device, no usable sample): every
    // call then does nothing.
    virtual bool audible() const = 0;
    // True while any note still sounds, released ones dying away included.
    virtual bool anySounding() const = 0;
    // Work the loop does for the voice between events (damping released
    // notes). Returns in how many ms it wants to run again, -1 when never.
    virtual int damp() { return -1; }
};
