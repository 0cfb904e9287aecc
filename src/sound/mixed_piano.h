// The built-in piano played through the program's own mixer (mixer.h), as
// BuiltInVoices plays it through OpenAL: each letter key owns an in-scale
// and a raised voice, struck from the start on every press (auto-repeat
// included) and left to ring out when the key is let go; MIDI notes take
// voices of a pool of their own, struck at their velocity and damped when
// let go. The mixer's voices 0..51 are the letter keys', the rest the pool's.
#pragma once

#include "music/data.h"
#include "music/instrument.h"
#include "sound/midi_voicing.h"
#include "sound/mixer.h"
#include "sound/piano_tuning.h"
#include "sound/voice.h"

#include <cstdint>
#include <vector>

class MixedPiano : public Voice {
public:
    static constexpr int letter_voices = 2 * number_of_keys;
    // 32 held MIDI notes, and 16 more for released ones dying away.
    static constexpr int midi_voices = 48;
    static constexpr int voice_count = letter_voices + midi_voices;

    // Plays on `mixer` (of voice_count voices), which must outlive this,
    // tuned to the instrument's maqam.
    MixedPiano(const Instrument& instrument, Mixer& mixer);

    bool audible() const override { return mixer_.usable() && mixer_.voiceCount() == voice_count; }
    bool anySounding() const override { return mixer_.anySounding(); }

    void tuningChanged(const Instrument& instrument) override;
    void noteStarted(const Note& note, Strike strike) override;
    void noteRetuned(const Note& note) override;
    void noteEnded(const Note& note) override;
    void noteCut(const Note& note) override;

private:
    int midiVoiceOf(int id) const;

    PianoTuning piano_;  // every note at the piano's own pitch; MIDI notes beyond its reach stay silent
    Mixer& mixer_;
    std::vector<double> pitches_;  // each letter voice's, as the maqam tunes it
    std::vector<VoiceUse> use_;    // the MIDI pool's
    std::uint64_t strikes_ = 0;
};

// The speed, relative to its recording, at which the sample sounds at `hz`.
double pitchOfSample(double hz);
