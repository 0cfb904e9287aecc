// Recording to a Standard MIDI File for the whole run: the recorder follows
// the instrument, and what it recorded reaches the file at least every half
// second, so that a program killed outright loses less than a second. A
// file that cannot be written any more (a full disk) is said in one line;
// what was written stays a valid file, and the instrument plays on.
#pragma once

#include "midi/midi_file_writer.h"
#include "midi/midi_recorder.h"
#include "platform/new_file.h"

#include <chrono>
#include <memory>
#include <ostream>

class MidiFileRecording {
public:
    // Starts now (tick 0) and follows the instrument, which must outlive
    // this or see finish() first.
    MidiFileRecording(std::unique_ptr<MidiFileWriter> file, Instrument& instrument, MidiOut form,
                      std::ostream& errors, std::optional<DroneChoice> drone = std::nullopt);
    ~MidiFileRecording();
    MidiFileRecording(const MidiFileRecording&) = delete;
    MidiFileRecording& operator=(const MidiFileRecording&) = delete;

    // Call on every pass of the loop: writes what was played, at most every
    // half second.
    void keepWriting();
    // Ends the notes still sounding, now, and closes the file; nothing is
    // recorded afterwards. Safe to call again.
    void finish();
    // Whether it still records: not finished, and the file takes what is written.
    bool recording() const { return following_ && file_; }
    // Seconds since it began.
    long seconds() const;

private:
    void write(const MidiBytes& events, bool last);

    using Clock = std::chrono::steady_clock;
    Instrument& instrument_;
    std::ostream& errors_;
    std::unique_ptr<MidiFileWriter> file_;
    const Clock::time_point origin_ = Clock::now();
    Clock::time_point lastWrite_ = origin_;
    MidiRecorder recorder_;
    bool following_ = true;
};
