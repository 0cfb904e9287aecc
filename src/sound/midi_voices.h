// The voices of MIDI notes: a pool of sounds on the sample, apart from the
// letter keys' voices, so that a MIDI keyboard and the letter keys never take
// each other's voices.
#pragma once

#include "music/instrument.h"
#include "sound/midi_voicing.h"

#include <SFML/Audio/Sound.hpp>
#include <SFML/Audio/SoundBuffer.hpp>
#include <SFML/System/Clock.hpp>

#include <vector>

class MidiVoices {
public:
    // 32 held notes, and 16 more for released ones dying away.
    static constexpr int voice_count = 48;

    // Without voices (the instrument is silent) every call does nothing.
    MidiVoices() = default;

    // Makes the voices on the sample, in place of any made before.
    void bind(const sf::SoundBuffer& sample);

    // Plays the note from the start at its pitch and velocity; a note already
    // sounding is struck again on its own voice. When every voice is busy the
    // note takes the one that matters least (see chooseVoice).
    void start(const Note& note);
    // The note moves to its new pitch and keeps sounding.
    void retune(const Note& note);
    // The note dies away over damping_ms; step() does the damping.
    void release(const Note& note);
    // The note falls silent now.
    void cut(const Note& note);

    // Lowers the gain of the damping voices to where it should be now and
    // stops those done. Returns how many ms until it wants to run again, or
    // -1 when no voice damps.
    int step();

    // Whether any MIDI voice is playing.
    bool sounding() const;

private:
    int voiceOf(int id) const;
    void free(int voice);

    std::vector<sf::Sound> sounds_;
    std::vector<VoiceUse> use_;
    std::vector<float> volume_;       // the note's volume before damping, 0..100
    std::vector<sf::Time> released_;  // when the note was let go
    std::uint64_t strikes_ = 0;
    sf::Clock clock_;
};
