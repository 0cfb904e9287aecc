#include "sound/soundfont_notes.h"

#include <fluidsynth.h>

#include <iostream>
#include <vector>

SoundFontNotes::SoundFontNotes(SoundFont& font) : font_(font) {
    keys_.setSounds(font.keySounds());
    equalTables();
}

bool SoundFontNotes::anySounding() const { return fluid_synth_get_active_voice_count(font_.synth()) > 0; }

// Every channel's tuning table equal-tempered, as SynthKeys starts: a voice
// made again after a lost device finds the entries the last one wrote.
void SoundFontNotes::equalTables() {
    int keys[128];
    double cents[128];
    for (int key = 0; key < 128; ++key) {
        keys[key] = key;
        cents[key] = 100.0 * key;
    }
    for (const int channel : SynthKeys::channels())
        fluid_synth_tune_notes(font_.synth(), 0, channel, 128, keys, cents, 0);
}

// Writes the channel's tuning table for the note on `key` at `hz`; `apply`:
// sounding notes follow at once.
void SoundFontNotes::tune(const SynthKey& key, double hz, bool apply) {
    const std::vector<TableEntry> entries = keys_.tune(key, tuningCents(hz));
    std::vector<int> numbers;
    std::vector<double> cents;
    for (const TableEntry& entry : entries) {
        numbers.push_back(entry.key);
        cents.push_back(entry.cents);
    }
    fluid_synth_tune_notes(font_.synth(), 0, key.channel, static_cast<int>(entries.size()), numbers.data(),
                           cents.data(), apply ? 1 : 0);
}

bool SoundFontNotes::start(const Note& note, Strike strike) {
    // A held letter key's auto-repeat: the note goes on as it is. Struck
    // again (a MIDI key while the pedal holds it), it sounds anew.
    if (strike == Strike::Repeat) return false;
    fluid_synth_t* synth = font_.synth();
    const int id = note.key();
    if (const auto held = keys_.find(id)) fluid_synth_noteoff(synth, held->channel, held->key);
    const SynthKey key = keys_.take(id, note.frequency);
    tune(key, note.frequency, false);
    fluid_synth_noteon(synth, key.channel, key.key, note.velocity);
    const std::vector<KeySound>& sounds = font_.keySounds();
    const bool silent = key.key < static_cast<int>(sounds.size()) && !sounds[key.key].sample;
    if (silent && silentKeys_.insert(key.key).second)
        std::cerr << "maqam: the voice \"" << font_.chosen().name << "\" has no sample for MIDI key " << key.key
                  << " (" << note.tone.name() << (note.raised ? " raised" : "") << "); notes there are silent"
                  << std::endl;
    return true;
}

void SoundFontNotes::retune(const Note& note) {
    const auto held = keys_.find(note.key());
    if (!held) return;
    tune(*held, note.frequency, true);
}

void SoundFontNotes::end(const Note& note) {
    const int id = note.key();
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
    const auto held = keys_.find(note.key());
    if (!held) return;
    end(note);
    if (!keys_.channelHeld(held->channel)) fluid_synth_all_sounds_off(font_.synth(), held->channel);
}
