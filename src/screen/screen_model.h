// What the window shows, as plain data: the three readouts and the key map,
// following the instrument. The loop that plays keeps it; the thread that
// draws gets a copy of it whenever it changed, so drawing never holds up a
// note.
#pragma once

#include "music/instrument.h"
#include "screen/keymap.h"

#include <functional>
#include <string>
#include <vector>

struct ScreenState {
    std::string maqam;                  // the maqam readout
    std::string tone = "Tone";          // the last tone, until the first note
    std::string frequency = "Frequency";
    std::vector<std::string> tones;     // the tone each note key plays, by key index
    std::string tuning;                 // how the instrument is tuned, when not as by default
    std::string voice;                  // which voice plays, when not the built-in piano
    std::string recording;              // "REC 01:42" while recording, else empty
    std::u32string letters;             // the character written on each note key
    KeyMapState keys;                   // which keys are lit, and how
    AjnasOnKeys ajnas;                  // the maqam's ajnas on the keys; none for a maqam without

    bool operator==(const ScreenState& other) const;
    bool operator!=(const ScreenState& other) const { return !(*this == other); }
};

// The line that says a recording runs, and for how long: "REC 01:42", and
// "REC 1:02:03" past an hour.
std::string recordingLine(long seconds);

class ScreenModel : public InstrumentListener {
public:
    // Shows the instrument's maqam and tuning, "Tone" and "Frequency", and the
    // US letters on the keys. The instrument must outlive the model.
    explicit ScreenModel(const Instrument& instrument);

    void tuningChanged(const Instrument& instrument) override;
    void noteStarted(const Note& note, Strike strike) override;
    void noteRetuned(const Note& note) override;
    void noteEnded(const Note& note) override;

    // Names the voice that plays ("" for the built-in piano: no line).
    void setVoice(std::string voice);
    // Shows a note's frequency as the voice that plays it sounds it, where
    // that differs from the instrument's tuning (the piano's sample);
    // unset, the tuning's.
    void setShownFrequency(std::function<double(const Note&)> shown);

    // Shows the recording line ("" for none).
    void setRecording(std::string line);
    // Writes these characters on the note keys, by key index.
    void setLetters(std::u32string letters);

    const ScreenState& state() const { return state_; }
    // Whether the state changed since the model was made or last asked.
    bool takeChange();

private:
    void followNotes();

    const Instrument& instrument_;
    std::function<double(const Note&)> shownFrequency_;
    ScreenState state_;
    bool changed_ = false;
};
