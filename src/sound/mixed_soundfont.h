// A SoundFont voice through the program's own mixer (mixer.h): FluidSynth
// renders into the mixer's output in the audio system's own cycle, so a note
// starts in the next period, whatever else sounds. The notes are played on
// the synthesizer as soundfont_notes.h says.
#pragma once

#include "sound/mixer.h"
#include "sound/soundfont.h"
#include "sound/soundfont_notes.h"
#include "sound/voice.h"

class MixedSoundFont : public Voice {
public:
    // Renders `font`'s synthesizer as `mixer`'s source; both must outlive
    // this, and the font must render at the mixer's output rate.
    MixedSoundFont(SoundFont& font, Mixer& mixer);
    ~MixedSoundFont() override;

    bool audible() const override { return true; }
    bool anySounding() const override { return notes_.anySounding(); }

    void noteStarted(const Note& note, Strike strike) override;
    void noteRetuned(const Note& note) override { notes_.retune(note); }
    void noteEnded(const Note& note) override { notes_.end(note); }
    void noteCut(const Note& note) override { notes_.cut(note); }

private:
    SoundFont& font_;
    SoundFontNotes notes_;
};
