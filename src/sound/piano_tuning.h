// The built-in piano's own pitches. Its one sample, recorded at F4, is read
// at a single-precision pitch factor, so the tone table's tones sound at
// their table values as that factor gives them (the values the frequency
// readout has always shown), and it cannot be read faster than eight times:
// it reaches F7 at the most. The instrument's tuning knows none of this.
#pragma once

#include "music/instrument.h"
#include "music/tuning.h"

#include <optional>

// The highest frequency the piano sounds: F7, its sample read eight times as fast.
constexpr double piano_highest_frequency = 2793.84;

// The piano's equal-tempered tones: the tone table's, rounded as the
// sample's pitch factor rounds them, and exact beyond the table; up to F7.
extern const ToneSounding piano_tones;

// The pitch factor that makes the sample, recorded at sample_frequency, sound
// at `hz`. Requested of the audio library as it is, with no clamping.
float samplePitch(double hz);

// The instrument's current tuning as the piano plays it, made again whenever
// the player's choice changes.
class PianoTuning {
public:
    // Follows `instrument`, which must outlive it.
    explicit PianoTuning(const Instrument& instrument) : instrument_(instrument) {}

    // Every key and MIDI note as the piano tunes them now.
    const Tuning& tuning();
    // The note as the piano sounds it; nullopt for a MIDI note beyond its reach.
    std::optional<Note> sounded(const Note& note);
    // The frequency the readout shows for the note while the piano plays:
    // the piano's, or the instrument's where the piano cannot reach.
    double shown(const Note& note);

private:
    const Instrument& instrument_;
    std::optional<Tuning> tuning_;
};
