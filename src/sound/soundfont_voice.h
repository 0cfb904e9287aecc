// A SoundFont instrument as the instrument's voice: FluidSynth renders it
// into the program's one OpenAL device (the device SFML opened, so the
// shipped buffering, the device's rest and the recovery after a lost device
// apply to it as to the piano), through the stream the device can take
// (soundfont_stream.h): either way a note struck from silence starts in the
// next mix, as the piano's do.
//
// The notes are played on the synthesizer as soundfont_notes.h says.
#pragma once

#include "sound/soundfont.h"
#include "sound/soundfont_notes.h"
#include "sound/soundfont_stream.h"
#include "sound/voice.h"

#include <SFML/Audio/SoundBuffer.hpp>

#include <memory>

class SoundFontVoice : public Voice {
public:
    // Plays the font's chosen preset on the audio device; the caller has
    // checked that a device opens. Silent if OpenAL refuses the stream.
    explicit SoundFontVoice(SoundFont& font);
    ~SoundFontVoice() override;
    SoundFontVoice(const SoundFontVoice&) = delete;
    SoundFontVoice& operator=(const SoundFontVoice&) = delete;

    bool audible() const override { return stream_ != nullptr; }
    bool anySounding() const override { return notes_.anySounding(); }

    void noteStarted(const Note& note, Strike strike) override;
    void noteRetuned(const Note& note) override { notes_.retune(note); }
    void noteEnded(const Note& note) override { notes_.end(note); }
    void noteCut(const Note& note) override { notes_.cut(note); }
    // Something other than a note (the drone) was just struck on the
    // synthesizer: it is heard from the next mix.
    void soundStarted();

private:
    SoundFont& font_;
    sf::SoundBuffer device_;  // keeps SFML's device and context open while the voice lives
    SoundFontNotes notes_;
    std::unique_ptr<SoundFontStream> stream_;  // last: it goes first, before the device
};
