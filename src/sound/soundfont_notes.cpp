#include "sound/soundfont_notes.h"

#include <fluidsynth.h>

#include <iostream>

namespace {

// Letter keys and MIDI notes have ids of their own ranges: MIDI ids are
// channel * 128 + note, below 2048.
int noteId(const Note& note) { return note.source == NoteSource::Midi ? note.id : 2048 + note.id; }

}  // namespace

bool SoundFontNotes::anySounding() const { return fluid_synth_get_active_voice_count(font_.synth()) > 0; }

bool SoundFontNotes::keySounds(const SynthKey& key) const {
    fluid_voice_t* voices[512];
    fluid_synth_get_voicelist(font_.synth(), voices, 512, -1);
    for (fluid_voice_t* voice : voices) {
        if (!voice) break;
        if (fluid_voice_get_channel(voice) == key.channel && fluid_voice_get_key(voice) == key.key &&
            fluid_voice_is_on(voice))
            return true;
    }
    return false;
}

bool SoundFontNotes::start(const Note& note, Strike strike) {
    // A held letter key's auto-repeat: the note goes on as it is. Struck
    // again (a MIDI key while the pedal holds it), it sounds anew.
    if (strike == Strike::Repeat) return false;
    fluid_synth_t* synth = font_.synth();
    const int id = noteId(note);
    if (const auto held = keys_.find(id)) fluid_synth_noteoff(synth, held->channel, held->key);
    const SynthKey key = keys_.take(id, note.frequency);
    const double cents = tuningCents(note.frequency);
    fluid_synth_tune_notes(synth, 0, key.channel, 1, &key.key, &cents, 0);
    fluid_synth_noteon(synth, key.channel, key.key, note.velocity);
    return true;
}

void SoundFontNotes::sayIfSilent(const Note& note) {
    const auto key = keys_.find(noteId(note));
    if (key && !keySounds(*key) && silentKeys_.insert(key->key).second)
        std::cerr << "maqam: the voice \"" << font_.chosen().name << "\" has no sample for MIDI key " << key->key
                  << " (" << note.tone.name() << (note.raised ? " raised" : "") << "); notes there are silent"
                  << std::endl;
}

void SoundFontNotes::retune(const Note& note) {
    const auto held = keys_.find(noteId(note));
    if (!held) return;
    const double cents = tuningCents(note.frequency);
    fluid_synth_tune_notes(font_.synth(), 0, held->channel, 1, &held->key, &cents, 1);
}

void SoundFontNotes::end(const Note& note) {
    const int id = noteId(note);
    const auto held = keys_.find(id);
    if (!held) return;
    fluid_synth_noteoff(font_.synth(), held->channel, held->key);
    keys_.release(id);
}

// FluidSynth silences a whole channel at once, never one key: a note cut
// ends through its release while another note holds a key of its channel;
// the last one cut there silences the channel, the releases still ringing
// on it too (All Sound Off cuts every note of a MIDI channel in turn).
void SoundFontNotes::cut(const Note& note) {
    const auto held = keys_.find(noteId(note));
    if (!held) return;
    end(note);
    if (!keys_.channelHeld(held->channel)) fluid_synth_all_sounds_off(font_.synth(), held->channel);
}
