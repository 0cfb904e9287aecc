// The instrument's notes on a SoundFont's synthesizer, whatever carries its
// sound out (an OpenAL stream, or the program's own mixer): each note sounds
// on the synthesizer key nearest its frequency, that key tuned to the note's
// exact frequency (synth_keys.h), so quarter tones need no pitch bend and a
// sounding note retuned by a maqam change moves without a new attack. A
// letter key let go releases its note as the instrument's own release does;
// a held key's auto-repeat does not strike it again.
#pragma once

#include "music/instrument.h"
#include "sound/soundfont.h"
#include "sound/synth_keys.h"

#include <set>

class SoundFontNotes {
public:
    // Starts from equal-tempered tuning tables on every channel the notes
    // use. The font must be loaded and outlive this.
    explicit SoundFontNotes(SoundFont& font);

    // Strikes the note; false when nothing was struck (a held key's
    // auto-repeat). A key the preset has no sample for is said once, in one line.
    bool start(const Note& note, Strike strike);
    void retune(const Note& note);
    void end(const Note& note);
    void cut(const Note& note);
    // True while any synthesizer voice sounds, released ones included.
    bool anySounding() const;

private:
    void equalTables();
    void tune(const SynthKey& key, double hz, bool apply);

    SoundFont& font_;
    SynthKeys keys_;
    std::set<int> silentKeys_;  // keys the preset has no sample for, said once each
};
