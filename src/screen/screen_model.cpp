#include "screen/screen_model.h"

#include "music/data.h"
#include "input/keys.h"
#include "music/readout.h"

#include <utility>

bool ScreenState::operator==(const ScreenState& other) const {
    return maqam == other.maqam && tone == other.tone && frequency == other.frequency &&
           tones == other.tones && tuning == other.tuning && voice == other.voice && letters == other.letters && keys == other.keys;
}

namespace {

std::vector<std::string> keyTones(const Instrument& instrument) {
    std::vector<std::string> tones;
    for (const KeyTuning& key : instrument.keys()) tones.push_back(key.tone.name());
    return tones;
}

}  // namespace

ScreenModel::ScreenModel(const Instrument& instrument) : instrument_(instrument) {
    state_.maqam = instrument.maqam();
    state_.tones = keyTones(instrument);
    state_.tuning = tuningSummary(instrument.tuning().choice());
    for (int key = 0; key < number_of_keys; ++key) state_.letters.push_back(static_cast<char32_t>(noteKeyLetter(key)));
    state_.keys.follow(instrument.sounding());
}

void ScreenModel::maqamSelected(const Instrument& instrument) {
    state_.maqam = instrument.maqam();
    state_.tones = keyTones(instrument);
    state_.tuning = tuningSummary(instrument.tuning().choice());
    changed_ = true;
}

// The frequency shown is the one the tuning gave the note, so it is right
// even when the instrument is silent. A held key's auto-repeat, or the same
// tone struck again, leaves the window as it is: nothing to draw.
void ScreenModel::noteStarted(const Note& note, Strike) {
    std::string frequency = frequencyText(note.frequency);
    std::string tone = toneText(note.tone.name(), note.raised);
    if (frequency != state_.frequency || tone != state_.tone) {
        state_.frequency = std::move(frequency);
        state_.tone = std::move(tone);
        changed_ = true;
    }
    followNotes();
}

void ScreenModel::noteRetuned(const Note&) { followNotes(); }
void ScreenModel::noteEnded(const Note&) { followNotes(); }

void ScreenModel::setVoice(std::string voice) {
    if (voice == state_.voice) return;
    state_.voice = std::move(voice);
    changed_ = true;
}

void ScreenModel::setLetters(std::u32string letters) {
    if (letters == state_.letters) return;
    state_.letters = std::move(letters);
    changed_ = true;
}

bool ScreenModel::takeChange() { return std::exchange(changed_, false); }

void ScreenModel::followNotes() {
    if (state_.keys.follow(instrument_.sounding())) changed_ = true;
}
