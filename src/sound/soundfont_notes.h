// The instrument's notes on a SoundFont's synthesizer, whatever carries its
// sound out: each note sounds on the synthesizer key nearest its frequency,
// that key tuned to the note's exact frequency (synth_keys.h), so quarter
// tones need no pitch bend and a sounding note retuned by a maqam change
// moves without a new attack. A letter key let go releases its note as the
// instrument's own release does; a held key's auto-repeat does not strike
// it again.
#pragma once

#include "music/instrument.h"
#include "sound/soundfont.h"

#include <set>

class SoundFontNotes {
public:
    // The font must outlive this.
    explicit SoundFontNotes(SoundFont& font) : font_(font) {}

    // Strikes the note; false when nothing was struck (a held key's auto-repeat).
    bool start(const Note& note, Strike strike);
    // After start: a key the preset has no sample for is said once, in one line.
    void sayIfSilent(const Note& note);
    void retune(const Note& note);
    void end(const Note& note);
    void cut(const Note& note);
    // True while any synthesizer voice sounds, released ones included.
    bool anySounding() const;

private:
    bool keySounds(const SynthKey& key) const;

    SoundFont& font_;
    SynthKeys keys_;
    std::set<int> silentKeys_;  // keys the preset has no sample for, said once each
};
