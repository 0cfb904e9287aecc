// The instrument's sound as a whole: the built-in voices, the audio device's
// rest, and getting the sound back when the device is lost (a sound server
// that restarts). The readouts and the key map never notice: only the voices
// go, and they come back tuned to the instrument's current maqam.
#pragma once

#include "audio_recovery.h"
#include "audio_rest.h"
#include "instrument.h"
#include "voices.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class SoundOutput : public InstrumentListener {
public:
    // Loads the sample and makes the voices, as BuiltInVoices does; the device
    // they open rests until the first note. The instrument must outlive this.
    SoundOutput(const Instrument& instrument, const std::string& sampleFile);

    // Call on every pass of the loop, `now` in seconds of a steady clock. When
    // the device is lost, says so once and lets go of every audio object (the
    // audio library then closes the device); then tries calmly for a device
    // and, when one opens, makes the voices again and says so.
    void keepSounding(double now);

    // Call on passes of the loop: rests the device once nothing has sounded
    // for a while.
    void restIfSilent();

    // Steps the damping of released MIDI notes (see BuiltInVoices::damp).
    // Returns in how many ms it wants to run again, -1 when nothing damps.
    int damp();

    void maqamSelected(const Instrument& instrument) override;
    void noteStarted(const Note& note, Strike strike) override;
    void noteRetuned(const Note& note) override;
    void noteEnded(const Note& note) override;
    void noteCut(const Note& note) override;

private:
    void release();
    bool reopen();

    const Instrument& instrument_;
    // Kept to make the voices again; empty when the instrument is silent from the start.
    std::vector<std::int16_t> samples_;
    unsigned rate_ = 0;
    std::optional<BuiltInVoices> voices_;
    std::optional<AudioRest> rest_;  // on the device the voices opened
    AudioRecovery recovery_;
};
