/*
 * Keeps the plain state that the window draws in step with the instrument. Listener calls and
 * setters write into state_ and raise changed_; the loop then asks takeChange() and reads state()
 * when it says so. Lit keys are not worked out from the one note a callback brings: followNotes()
 * reads the instrument's whole sounding set again. Nothing here locks, so calls must not overlap
 * between threads.
 */
#include "screen/screen_model.h"

#include "music/data.h"
#include "music/key_letters.h"
#include "music/maqam.h"
#include "music/readout.h"

#include <algorithm>
#include <cstdio>
#include <utility>

bool ScreenState::operator==(const ScreenState& other) const {
    // Compares field by field, so a field added to ScreenState must be added here too, or two
    // states that differ only in it count as equal.
    return maqam == other.maqam && tone == other.tone && frequency == other.frequency &&
           tones == other.tones && tuning == other.tuning && voice == other.voice && recording == other.recording && letters == other.letters && keys == other.keys && ajnas == other.ajnas;
}

namespace {

std::vector<std::string> keyTones(const Instrument& instrument) {
    std::vector<std::string> tones;
    for (const KeyTuning& key : instrument.keys()) tones.push_back(key.tone.name());
    return tones;
}

AjnasOnKeys maqamAjnas(const Instrument& instrument) {
    const Maqam* maqam = maqamCatalogue().exact(instrument.maqam());
    // A maqam the catalogue does not hold under exactly this name gives an empty AjnasOnKeys.
    return maqam ? ajnasOnKeys(*maqam) : AjnasOnKeys{};
}

}  // namespace

// Filling the first state leaves changed_ false, so a reader must take state() once without
// waiting for takeChange().
ScreenModel::ScreenModel(const Instrument& instrument) : instrument_(instrument) {
    state_.maqam = instrument.maqam();
    state_.tones = keyTones(instrument);
    state_.ajnas = maqamAjnas(instrument);
    state_.tuning = tuningSummary(instrument.tuning().choice());
    for (int key = 0; key < number_of_keys; ++key) state_.letters.push_back(static_cast<char32_t>(noteKeyLetter(key)));
    state_.keys.follow(instrument.sounding());
}

void ScreenModel::tuningChanged(const Instrument& instrument) {
    state_.maqam = instrument.maqam();
    state_.tones = keyTones(instrument);
    state_.ajnas = maqamAjnas(instrument);
    state_.tuning = tuningSummary(instrument.tuning().choice());
    changed_ = true;
}

// The frequency shown is the one the tuning gave the note (as the voice
// sounds it), so it is right even when the instrument is silent. A held key's auto-repeat, or the same
// tone struck again, leaves the window as it is: nothing to draw.
void ScreenModel::noteStarted(const Note& note, Strike) {
    std::string frequency = frequencyText(shownFrequency_ ? shownFrequency_(note) : note.frequency);
    std::string tone = toneText(note.tone.name(), note.raised);
    if (frequency != state_.frequency || tone != state_.tone) {
        state_.frequency = std::move(frequency);
        state_.tone = std::move(tone);
        changed_ = true;
    }
    // Runs even when both texts stayed the same, since the keys that sound may still differ.
    followNotes();
}

void ScreenModel::noteRetuned(const Note&) { followNotes(); }
void ScreenModel::noteEnded(const Note&) { followNotes(); }

std::string recordingLine(long seconds) {
    // A negative time counts as zero, which keeps a minus sign out of the fields.
    seconds = std::max(seconds, 0L);
    char line[32];
    // 102 seconds give "REC 01:42"; 3723 give "REC 1:02:03".
    if (seconds < 3600)
        std::snprintf(line, sizeof line, "REC %02ld:%02ld", seconds / 60, seconds % 60);
    else
        std::snprintf(line, sizeof line, "REC %ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return line;
}

void ScreenModel::setRecording(std::string line) {
    if (line == state_.recording) return;
    state_.recording = std::move(line);
    changed_ = true;
}

void ScreenModel::setVoice(std::string voice) {
    if (voice == state_.voice) return;
    state_.voice = std::move(voice);
    changed_ = true;
}

void ScreenModel::setShownFrequency(std::function<double(const Note&)> shown) { shownFrequency_ = std::move(shown); }

void ScreenModel::setLetters(std::u32string letters) {
    if (letters == state_.letters) return;
    state_.letters = std::move(letters);
    changed_ = true;
}

// Reads and clears in one step, so several changes between two calls are reported once.
bool ScreenModel::takeChange() { return std::exchange(changed_, false); }

void ScreenModel::followNotes() {
    if (state_.keys.follow(instrument_.sounding())) changed_ = true;
}
