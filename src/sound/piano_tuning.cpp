#include "sound/piano_tuning.h"

#include "music/data.h"

namespace {

// The frequency a table tone sounds at: its pitch factor, in single
// precision, times the sample's frequency.
double factorFrequency(float hz) { return double{hz / sample_frequency} * double{sample_frequency}; }

// A table tone, and its raised tone rounded to single precision before the
// factor is taken, as the piano has always tuned its raised voices.
PlainAndRaised pianoEqual(int position) {
    const auto listed = tones.find(Tone::at(position).name());
    if (listed == tones.end()) return exact_tones.equal(position);
    const float raised = static_cast<float>(listed->second * semitone_ratio);
    return {factorFrequency(listed->second), factorFrequency(raised)};
}

}  // namespace

const ToneSounding piano_tones = {pianoEqual, piano_highest_frequency};

float samplePitch(double hz) { return static_cast<float>(hz / double{sample_frequency}); }

const Tuning& PianoTuning::tuning() {
    const TuningChoice& choice = instrument_.tuning().choice();
    if (!tuning_ || tuning_->choice() != choice) tuning_ = Tuning::make(choice, piano_tones);
    return *tuning_;
}

std::optional<Note> PianoTuning::sounded(const Note& note) {
    Note played = note;
    if (note.source == NoteSource::Keyboard) {
        const KeyTuning& key = tuning().keys().at(static_cast<std::size_t>(note.id));
        played.frequency = note.raised ? key.raisedFrequency : key.frequency;
        return played;
    }
    const MidiTuning& midi = tuning().midiNote(note.id % 128);
    if (!midi.plays) return std::nullopt;
    played.frequency = midi.frequency;
    return played;
}

double PianoTuning::shown(const Note& note) {
    const auto played = sounded(note);
    return played ? played->frequency : note.frequency;
}
