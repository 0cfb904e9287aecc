// The instrument's sound as the main loop sees it: a listener of the
// instrument that the loop also keeps going (a lost device or server, the
// device's rest, the damping of released notes). Two exist: through OpenAL
// Soft's own mixing (sound_output.h), and through the program's own mixer,
// on JACK or on an OpenAL stream (mixed_sound.h).
#pragma once

#include "music/instrument.h"
#include "sound/frame_ring.h"

class InstrumentSound : public InstrumentListener {
public:
    // Call on every pass of the loop, `now` in seconds of a steady clock:
    // notices a lost output, says so once, and brings the sound back when it can.
    virtual void keepSounding(double now) = 0;
    // Call on passes of the loop: lets the output rest once nothing has sounded for a while.
    virtual void restIfSilent() = 0;
    // Steps the damping of released MIDI notes. Returns in how many ms it
    // wants to run again, -1 when nothing damps.
    virtual int damp() = 0;
    // Hands every frame of the sound from now on to `ring` (a recording,
    // which must outlive this). False where the sound is mixed outside the
    // program and cannot be had.
    virtual bool tapInto(FrameRing&) { return false; }
};
