#include "instrument.h"

#include "data.h"

#include <algorithm>

double Note::frequency() const { return pitch * double{sample_frequency}; }

Instrument::Instrument() { selectMaqam("Rast"); }

void Instrument::addListener(InstrumentListener& listener) { listeners_.push_back(&listener); }

void Instrument::removeListener(InstrumentListener& listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), &listener), listeners_.end());
}

bool Instrument::selectMaqam(const std::string& maqam) {
    auto tuning = tuneMaqam(maqam);
    if (!tuning) return false;
    maqam_ = maqam;
    tuning_ = std::move(*tuning);
    for (Note& note : sounding_) {
        if (note.source != NoteSource::Keyboard) continue;
        note = keyNote(note.id, note.raised);
        for (InstrumentListener* listener : listeners_) listener->noteRetuned(note);
    }
    for (InstrumentListener* listener : listeners_) listener->maqamSelected(*this);
    return true;
}

Note Instrument::keyNote(int keyIndex, bool raised) const {
    const KeyTuning& key = tuning_[keyIndex];
    Note note;
    note.source = NoteSource::Keyboard;
    note.id = keyIndex;
    note.tone = key.tone;
    note.raised = raised;
    note.pitch = raised ? key.raisedPitch : key.pitch;
    note.keyIndex = keyIndex;
    return note;
}

void Instrument::pressKey(int keyIndex, bool raised) {
    if (keyIndex < 0 || keyIndex >= static_cast<int>(tuning_.size())) return;
    const auto held = std::find_if(sounding_.begin(), sounding_.end(), [&](const Note& note) {
        return note.source == NoteSource::Keyboard && note.id == keyIndex;
    });
    if (held != sounding_.end()) {
        if (held->raised == raised) {
            start(*held, true);
            return;
        }
        end(static_cast<std::size_t>(held - sounding_.begin()));
    }
    start(keyNote(keyIndex, raised), false);
}

void Instrument::releaseKey(int keyIndex) {
    for (std::size_t i = 0; i < sounding_.size(); ++i) {
        if (sounding_[i].source == NoteSource::Keyboard && sounding_[i].id == keyIndex) {
            end(i);
            return;
        }
    }
}

void Instrument::releaseAll(NoteSource source) {
    for (std::size_t i = sounding_.size(); i-- > 0;)
        if (sounding_[i].source == source) end(i);
}

void Instrument::start(Note note, bool restruck) {
    if (!restruck) sounding_.push_back(note);
    last_ = note;
    for (InstrumentListener* listener : listeners_) listener->noteStarted(note, restruck);
}

void Instrument::end(std::size_t index) {
    const Note note = sounding_[index];
    sounding_.erase(sounding_.begin() + static_cast<std::ptrdiff_t>(index));
    for (InstrumentListener* listener : listeners_) listener->noteEnded(note);
}
