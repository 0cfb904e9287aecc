/*
 * Turns note events into mixer commands. A letter key maps straight to a fixed voice whose pitch
 * is kept ready in pitches_, while a MIDI note is found by its id in use_, where slot i stands for
 * mixer voice letter_voices + i. A sample that runs out does not clear its slot, so use_ can lag
 * behind the mixer until a strike finds another note in its chosen slot.
 */
#include "sound/mixed_piano.h"

#include "platform/bench_trace.h"
#include "sound/openal_device.h"

// A note at sample_frequency gives 1.0, one an octave higher 2.0.
double pitchOfSample(double hz) { return hz / double{sample_frequency}; }

MixedPiano::MixedPiano(const Instrument& instrument, Mixer& mixer)
    : piano_(instrument), mixer_(mixer), pitches_(letter_voices, 1.0), use_(midi_voices) {
    tuningChanged(instrument);
}

// Sounding letter voices move to the new maqam's pitches at once.
void MixedPiano::tuningChanged(const Instrument&) {
    const std::vector<KeyTuning>& keys = piano_.tuning().keys();
    // In-scale pitches fill the first half and raised ones the second: with 26 keys, key 3 has
    // entries 3 and 29. Keys the tuning does not list keep their earlier value, 1.0 at first.
    for (int i = 0; i < number_of_keys && i < static_cast<int>(keys.size()); ++i) {
        pitches_[i] = pitchOfSample(keys[i].frequency);
        pitches_[number_of_keys + i] = pitchOfSample(keys[i].raisedFrequency);
    }
    if (!audible()) return;
    for (int voice = 0; voice < letter_voices; ++voice)
        if (mixer_.sounding(voice)) mixer_.setPitch(voice, pitches_[voice]);
}

int MixedPiano::midiVoiceOf(int id) const {
    for (int i = 0; i < midi_voices; ++i)
        if (use_[i].id == id) return i;
    return -1;
}

void MixedPiano::noteStarted(const Note& note, Strike) {
    if (!audible()) return;
    if (note.source != NoteSource::Midi) {
        const int voice = (note.raised ? number_of_keys : 0) + note.id;
        mixer_.start(voice, pitches_[voice], 1.0f);
        traceVoiceStarted(tracedAudioDevice);
        return;
    }
    const auto played = piano_.sounded(note);
    if (!played) return;
    int voice = chooseVoice(use_, note.id);
    if (use_[voice].id >= 0 && use_[voice].id != note.id) {
        // Every voice is taken: those whose sample has run out are free again.
        for (int i = 0; i < midi_voices; ++i)
            if (!mixer_.sounding(letter_voices + i)) use_[i] = VoiceUse{};
        voice = chooseVoice(use_, note.id);
    }
    // Overwriting the slot also clears damping, so a note struck again while dying away can be
    // released again.
    use_[voice] = VoiceUse{note.id, false, ++strikes_};
    mixer_.start(letter_voices + voice, pitchOfSample(played->frequency), velocityGain(note.velocity));
    traceVoiceStarted(tracedAudioDevice);
}

// The letter keys' voices are retuned with the maqam and ring out when let
// go; only MIDI notes are followed one by one.
void MixedPiano::noteRetuned(const Note& note) {
    if (note.source != NoteSource::Midi) return;
    const int voice = midiVoiceOf(note.id);
    const auto played = piano_.sounded(note);
    if (voice >= 0 && played) mixer_.setPitch(letter_voices + voice, pitchOfSample(played->frequency));
}

void MixedPiano::noteEnded(const Note& note) {
    if (note.source != NoteSource::Midi) return;
    const int voice = midiVoiceOf(note.id);
    if (voice < 0 || use_[voice].damping) return;
    use_[voice].damping = true;
    mixer_.release(letter_voices + voice);
}

void MixedPiano::noteCut(const Note& note) {
    if (note.source != NoteSource::Midi) return;
    const int voice = midiVoiceOf(note.id);
    if (voice < 0) return;
    mixer_.stop(letter_voices + voice);
    // Freed at once, so a later end for this id finds no voice and does nothing.
    use_[voice] = VoiceUse{};
}
