/*
 * Keeps the list of sounding notes and the current tuning, and tells the listeners of each change.
 * Key and MIDI calls find a note by source and id, then pass through start() and end(), which
 * alone add and remove entries. Every tuning change goes through choose(), which rewrites the
 * sounding notes in place. MIDI notes let go under a pedal stay in the list, with their ids also
 * in sustained_, until the pedal rises or something else ends them.
 */
#include "music/instrument.h"

#include <algorithm>

// The result is dereferenced unchecked, so the default TuningChoice must name a maqam that
// Tuning::make knows.
Instrument::Instrument() : tuning_(*Tuning::make(TuningChoice{})) {}

// Stores the address without looking for duplicates: a listener added twice is called twice, and
// one removal drops both entries. Listeners must not be added or removed from within a callback,
// since the loops run over this vector.
void Instrument::addListener(InstrumentListener& listener) { listeners_.push_back(&listener); }

void Instrument::removeListener(InstrumentListener& listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), &listener), listeners_.end());
}

// Starts from a copy of the present choice, so the transposition, intonation and scale tune carry
// over to the new maqam.
bool Instrument::selectMaqam(const std::string& maqam) {
    TuningChoice choice = tuning_.choice();
    choice.maqam = maqam;
    return choose(choice, true);
}

void Instrument::setTransposition(int semitones) {
    TuningChoice choice = tuning_.choice();
    choice.transposition = semitones;
    choose(choice, true);
}

void Instrument::setIntonation(std::shared_ptr<const Intonation> intonation) {
    TuningChoice choice = tuning_.choice();
    choice.intonation = std::move(intonation);
    choose(choice, true);
}

void Instrument::setScaleTune(const std::array<double, 12>& cents, bool retuneSounding) {
    TuningChoice choice = tuning_.choice();
    choice.scaleTune = cents;
    choose(choice, retuneSounding);
}

// Builds the new tuning before touching any state, so a failure leaves the old one in force and no
// listener is called. Otherwise maqamSelected comes last, even when the sounding notes were not to
// be retuned.
bool Instrument::choose(const TuningChoice& choice, bool retuneSounding) {
    auto tuning = Tuning::make(choice);
    if (!tuning) return false;
    tuning_ = std::move(*tuning);
    if (retuneSounding) {
        for (Note& note : sounding_) {
            const Note before = note;
            // A MIDI note the new tuning does not play sounds on where it was.
            if (note.source == NoteSource::Midi && !tuning_.midiNote(note.id % 128).plays) continue;
            // Rebuilt from what identifies the note and how it was struck; its id and its place in
            // the list stay the same, so a later release still finds it.
            note = note.source == NoteSource::Keyboard ? keyNote(note.id, note.raised)
                                                       : midiNote(note.id, note.velocity);
            // A held digit key selects its maqam again and again: only what
            // really moves is retuned.
            if (note.frequency == before.frequency && note.tone == before.tone && note.keyIndex == before.keyIndex)
                continue;
            for (InstrumentListener* listener : listeners_) listener->noteRetuned(note);
        }
    }
    for (InstrumentListener* listener : listeners_) listener->maqamSelected(*this);
    return true;
}

// Does not check the index; pressKey does so before calling. The velocity stays at Note's default.
Note Instrument::keyNote(int keyIndex, bool raised) const {
    const KeyTuning& key = tuning_.keys()[keyIndex];
    Note note;
    note.source = NoteSource::Keyboard;
    note.id = keyIndex;
    note.tone = key.tone;
    note.raised = raised;
    note.frequency = raised ? key.raisedFrequency : key.frequency;
    note.keyIndex = keyIndex;
    return note;
}

namespace {

constexpr int midi_channels = 16;

bool validMidi(int channel, int note) {
    return channel >= 0 && channel < midi_channels && note >= 0 && note < 128;
}

// Channel 2, note 60 gives 316; 316 / 128 is 2 and 316 % 128 is 60 again.
int midiId(int channel, int note) { return channel * 128 + note; }

}  // namespace

// A MIDI note with id channel * 128 + note, as the current maqam plays it.
Note Instrument::midiNote(int id, int velocity) const {
    const MidiTuning& tone = tuning_.midiNote(id % 128);
    Note note;
    note.source = NoteSource::Midi;
    note.id = id;
    note.tone = tone.tone;
    note.frequency = tone.frequency;
    note.velocity = velocity;
    note.keyIndex = tone.keyIndex;
    return note;
}

// The source must be compared as well, since ids overlap: letter key 5 and note 5 on channel 0
// both have id 5.
std::vector<Note>::iterator Instrument::find(NoteSource source, int id) {
    return std::find_if(sounding_.begin(), sounding_.end(),
                        [&](const Note& note) { return note.source == source && note.id == id; });
}

bool Instrument::sustained(int id) const {
    return std::find(sustained_.begin(), sustained_.end(), id) != sustained_.end();
}

void Instrument::unsustain(int id) {
    sustained_.erase(std::remove(sustained_.begin(), sustained_.end(), id), sustained_.end());
}

void Instrument::midiNoteOn(int channel, int note, int velocity) {
    if (!validMidi(channel, note) || velocity < 0 || velocity > 127) return;
    if (velocity == 0) return midiNoteOff(channel, note);
    if (!tuning_.midiNote(note).plays) return;
    const int id = midiId(channel, note);
    // The key is down again, so the pedal no longer owns the note; left in the list, it would end
    // when the pedal rises although the key is still held.
    unsustain(id);
    const auto held = find(NoteSource::Midi, id);
    if (held != sounding_.end()) {
        held->velocity = velocity;
        start(*held, Strike::Again);
        return;
    }
    start(midiNote(id, velocity), Strike::New);
}

void Instrument::midiNoteOff(int channel, int note) {
    if (!validMidi(channel, note)) return;
    const int id = midiId(channel, note);
    const auto held = find(NoteSource::Midi, id);
    if (held == sounding_.end()) return;
    // The note stays in sounding_ and only its id is noted, once, however many note-offs arrive.
    if (pedalDown_[channel]) {
        if (!sustained(id)) sustained_.push_back(id);
        return;
    }
    end(static_cast<std::size_t>(held - sounding_.begin()));
}

void Instrument::midiSustain(int channel, bool down) {
    if (channel < 0 || channel >= midi_channels) return;
    pedalDown_[channel] = down;
    if (down) return;
    // Runs backward because end() erases entry i: the entries still to be visited keep their
    // indices. Notes whose keys are still down are not in sustained_ and sound on.
    for (std::size_t i = sounding_.size(); i-- > 0;) {
        const Note& note = sounding_[i];
        if (note.source == NoteSource::Midi && note.id / 128 == channel && sustained(note.id)) {
            unsustain(note.id);
            end(i);
        }
    }
}

void Instrument::midiAllNotesOff(int channel) {
    if (channel < 0 || channel >= midi_channels) return;
    // Collects the note numbers first, as midiNoteOff may erase from sounding_ while it would be
    // looped over.
    std::vector<int> notes;
    for (const Note& note : sounding_)
        if (note.source == NoteSource::Midi && note.id / 128 == channel) notes.push_back(note.id % 128);
    for (int note : notes) midiNoteOff(channel, note);
}

void Instrument::midiAllSoundOff(int channel) {
    if (channel < 0 || channel >= midi_channels) return;
    for (std::size_t i = sounding_.size(); i-- > 0;) {
        const Note& note = sounding_[i];
        if (note.source != NoteSource::Midi || note.id / 128 != channel) continue;
        // Clears the id first, so that no sustained entry outlives its note. noteCut must precede
        // end(), which erases the entry that `note` refers to. The pedal state itself is
        // unchanged.
        unsustain(note.id);
        for (InstrumentListener* listener : listeners_) listener->noteCut(note);
        end(i);
    }
}

// Programs count from 0 and maqamat from 1: program 2 asks for maqam 3. A number without a maqam
// changes nothing.
void Instrument::midiProgram(int program) {
    if (const auto maqam = numberedMaqam(program + 1)) selectMaqam(*maqam);
}

void Instrument::pressKey(int keyIndex, bool raised) {
    if (keyIndex < 0 || keyIndex >= static_cast<int>(tuning_.keys().size())) return;
    const auto held = find(NoteSource::Keyboard, keyIndex);
    if (held != sounding_.end()) {
        if (held->raised == raised) {
            start(*held, Strike::Repeat);
            return;
        }
        // One key sounds one note at a time, so listeners get noteEnded for the old pitch before
        // noteStarted for the new one.
        end(static_cast<std::size_t>(held - sounding_.begin()));
    }
    start(keyNote(keyIndex, raised), Strike::New);
}

void Instrument::releaseKey(int keyIndex) {
    const auto held = find(NoteSource::Keyboard, keyIndex);
    if (held != sounding_.end()) end(static_cast<std::size_t>(held - sounding_.begin()));
}

void Instrument::releaseAll(NoteSource source) {
    // Every MIDI note ends below, so no id may stay behind as sustained; pedalDown_ keeps its
    // value.
    if (source == NoteSource::Midi) sustained_.clear();
    for (std::size_t i = sounding_.size(); i-- > 0;)
        if (sounding_[i].source == source) end(i);
}

// Only Strike::New grows the list; for the other strikes the caller has found the entry already
// there. The list and last_ are updated before listeners are called.
void Instrument::start(Note note, Strike strike) {
    if (strike == Strike::New) sounding_.push_back(note);
    last_ = note;
    for (InstrumentListener* listener : listeners_) listener->noteStarted(note, strike);
}

void Instrument::end(std::size_t index) {
    // A copy, because the erase destroys the entry; listeners then get a valid note that
    // sounding() no longer contains.
    const Note note = sounding_[index];
    sounding_.erase(sounding_.begin() + static_cast<std::ptrdiff_t>(index));
    for (InstrumentListener* listener : listeners_) listener->noteEnded(note);
}
