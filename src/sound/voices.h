// The built-in piano: two banks of voices on the one sample, tuned to the
// current maqam. The only place where a voice's pitch is set.
#pragma once

#include "music/instrument.h"
#include "sound/midi_voices.h"
#include "sound/piano_tuning.h"
#include "sound/voice.h"

#include <SFML/Audio/Sound.hpp>
#include <SFML/Audio/SoundBuffer.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The built-in piano, following the instrument. The letter keys' voices: each
// key owns an in-scale and a raised voice, struck from the start on every
// press (auto-repeat included) and left to ring out when the key is let go.
// MIDI notes have voices of their own (midi_voices.h): struck at their
// velocity, damped when let go. Every note sounds at the piano's own pitch
// (piano_tuning.h); a MIDI note beyond its reach stays silent.
class BuiltInVoices : public Voice {
public:
    // Loads the sample and makes the voices, tuned to the instrument's maqam.
    // Without a usable sample or an audio device the instrument is silent: one
    // line on standard error says why, and no SFML audio object is made at all.
    BuiltInVoices(const Instrument& instrument, const std::string& sampleFile);
    // Makes the voices again on a sample held in memory (mono, `rate` frames a
    // second), as when an audio device is back after it was lost. Silent if
    // the audio library refuses it.
    BuiltInVoices(const Instrument& instrument, const std::vector<std::int16_t>& samples, unsigned rate);

    bool audible() const override { return sample_.has_value(); }
    // The sample's frames and rate, to make the voices again later; empty when silent.
    std::vector<std::int16_t> samples() const;
    unsigned sampleRate() const { return sample_ ? sample_->getSampleRate() : 0; }
    // True while any voice sounds.
    bool anySounding() const override;
    // Steps the damping of released MIDI notes. Returns in how many ms it
    // wants to run again, -1 when nothing damps.
    int damp() override { return midiVoices_.step(); }

    void tuningChanged(const Instrument& instrument) override;
    void noteStarted(const Note& note, Strike strike) override;
    void noteRetuned(const Note& note) override;
    void noteEnded(const Note& note) override;
    void noteCut(const Note& note) override;

private:
    void makeVoices();
    void tune();

    PianoTuning piano_;
    std::optional<sf::SoundBuffer> sample_;  // outlives the voices below
    std::vector<sf::Sound> voices_, raisedVoices_;
    MidiVoices midiVoices_;
};
