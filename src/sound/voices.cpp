/*
 * Plays the instrument's notes on one recorded sample, through a plain and a raised voice for each
 * letter key and a separate set of voices for MIDI notes. Both constructors make voices only once
 * sample_ holds a loaded sample; otherwise it stays empty and noteStarted() returns at once. A
 * letter note picks its voice by note.id and relies on tune() having set the pitch beforehand,
 * while a MIDI note gets its pitch from piano_ when it is struck or retuned.
 */
#include "sound/voices.h"

#include "platform/bench_trace.h"
#include "sound/openal_device.h"
#include "music/data.h"
#include "sound/sound_start.h"
#include "music/tuning.h"

#include <algorithm>

namespace {

// Entry i of keys tunes voice i of each bank, so a bank passed here needs at least keys.size()
// voices; a null bank is skipped.
void tuneBanks(const std::vector<KeyTuning>& keys, sf::Sound* voices, sf::Sound* raisedVoices) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (voices) voices[i].setPitch(samplePitch(keys[i].frequency));
        if (raisedVoices) raisedVoices[i].setPitch(samplePitch(keys[i].raisedFrequency));
    }
}

bool anyPlaying(const std::vector<sf::Sound>& bank) {
    return std::any_of(bank.begin(), bank.end(),
                       [](const sf::Sound& voice) { return voice.getStatus() == sf::Sound::Playing; });
}

}  // namespace

BuiltInVoices::BuiltInVoices(const Instrument& instrument, const std::string& sampleFile) : piano_(instrument) {
    if (loadSampleBuffer(sampleFile, sample_)) makeVoices();
}

BuiltInVoices::BuiltInVoices(const Instrument& instrument, const std::vector<std::int16_t>& samples,
                             unsigned rate)
    : piano_(instrument) {
    sample_.emplace();
    if (sample_->loadFromSamples(samples.data(), samples.size(), 1, rate)) {
        makeVoices();
    } else {
        // Other methods test sample_ to learn whether there is sound, so a buffer that failed to
        // load must not stay in it.
        sample_.reset();
    }
}

std::vector<std::int16_t> BuiltInVoices::samples() const {
    if (!sample_) return {};
    return {sample_->getSamples(), sample_->getSamples() + sample_->getSampleCount()};
}

void BuiltInVoices::makeVoices() {
    voices_.resize(number_of_keys);
    raisedVoices_.resize(number_of_keys);
    for (int i = 0; i < number_of_keys; ++i) {
        // sf::Sound keeps a pointer to its buffer, not a copy, so sample_ must stay in place while
        // these voices use it.
        voices_[i].setBuffer(*sample_);
        raisedVoices_[i].setBuffer(*sample_);
    }
    midiVoices_.bind(*sample_);
    tune();
}

bool BuiltInVoices::anySounding() const {
    return anyPlaying(voices_) || anyPlaying(raisedVoices_) || midiVoices_.sounding();
}

void BuiltInVoices::tuningChanged(const Instrument&) { tune(); }

void BuiltInVoices::noteStarted(const Note& note, Strike) {
    if (!sample_) return;
    if (note.source == NoteSource::Midi) {
        const auto played = piano_.sounded(note);
        if (!played) return;
        midiVoices_.start(*played);
    } else {
        std::vector<sf::Sound>& bank = note.raised ? raisedVoices_ : voices_;
        bank[note.id].play();
    }
    traceVoiceStarted(tracedAudioDevice);
}

// The letter keys' voices are retuned with their banks (tuningChanged) and
// ring out when let go; only MIDI notes are followed one by one.
void BuiltInVoices::noteRetuned(const Note& note) {
    if (note.source != NoteSource::Midi) return;
    if (const auto played = piano_.sounded(note)) midiVoices_.retune(*played);
}

void BuiltInVoices::noteEnded(const Note& note) {
    if (note.source == NoteSource::Midi) midiVoices_.release(note);
}

void BuiltInVoices::noteCut(const Note& note) {
    if (note.source == NoteSource::Midi) midiVoices_.cut(note);
}

void BuiltInVoices::tune() {
    // Without a sample the banks are empty, and tuneBanks would index past their end.
    if (sample_) tuneBanks(piano_.tuning().keys(), voices_.data(), raisedVoices_.data());
}
