// A SoundFont instrument as the instrument's voice: FluidSynth renders it
// into the program's one OpenAL device (the device SFML opened, so the
// shipped buffering, the device's rest and the recovery after a lost device
// apply to it as to the piano), through the stream the device can take
// (soundfont_stream.h): either way a note struck from silence starts in the
// next mix, as the piano's do.
//
// Each note sounds on the synthesizer key nearest its frequency, that key
// tuned to the note's exact frequency (synth_keys.h): quarter tones need no
// pitch bend, and a sounding note retuned by a maqam change moves without a
// new attack. A letter key let go releases its note as the instrument's own
// release does; a held key's auto-repeat does not strike it again.
#pragma once

#include "sound/soundfont.h"
#include "sound/soundfont_stream.h"
#include "sound/voice.h"

#include <SFML/Audio/SoundBuffer.hpp>

#include <memory>
#include <set>

class SoundFontVoice : public Voice {
public:
    // Plays the font's chosen preset on the audio device; the caller has
    // checked that a device opens. Silent if OpenAL refuses the stream.
    explicit SoundFontVoice(SoundFont& font);
    ~SoundFontVoice() override;
    SoundFontVoice(const SoundFontVoice&) = delete;
    SoundFontVoice& operator=(const SoundFontVoice&) = delete;

    bool audible() const override { return stream_ != nullptr; }
    bool anySounding() const override;

    void noteStarted(const Note& note, Strike strike) override;
    void noteRetuned(const Note& note) override;
    void noteEnded(const Note& note) override;
    void noteCut(const Note& note) override;

private:
    void equalTables();
    void tune(const SynthKey& key, double hz, bool apply);

    SoundFont& font_;
    sf::SoundBuffer device_;  // keeps SFML's device and context open while the voice lives
    SynthKeys keys_;
    std::set<int> silentKeys_;  // keys the preset has no sample for, said once each
    std::unique_ptr<SoundFontStream> stream_;  // last: it goes first, before the device
};
