/*
 * Connects a MidiRecorder to a file. The constructor registers the recorder and writes the opening
 * events, keepWriting() passes on what has gathered since, and finish() unregisters it and writes
 * the end. All three go through write(), which lets go of the file at the first failed append;
 * later events are still taken but discarded.
 */
#include "midi/midi_recording.h"

#include <cstdint>

namespace {

constexpr auto write_interval = std::chrono::milliseconds(500);

}  // namespace

MidiFileRecording::MidiFileRecording(std::unique_ptr<MidiFileWriter> file, Instrument& instrument, MidiOut form,
                                     std::ostream& errors, std::optional<DroneChoice> drone)
    : instrument_(instrument), errors_(errors), file_(std::move(file)),
      recorder_(instrument, form, [this] {
          // The recorder's constructor already calls this, so origin_ has to stay declared ahead
          // of recorder_.
          return static_cast<std::uint32_t>(
              std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - origin_).count());
      }, drone) {
    instrument_.addListener(recorder_);
    write(recorder_.takeEvents(), false);
}

MidiFileRecording::~MidiFileRecording() { finish(); }

long MidiFileRecording::seconds() const {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - origin_).count());
}

void MidiFileRecording::keepWriting() {
    if (!following_ || Clock::now() - lastWrite_ < write_interval) return;
    write(recorder_.takeEvents(), false);
}

void MidiFileRecording::finish() {
    // Makes the destructor's call do nothing after an explicit finish().
    if (!following_) return;
    instrument_.removeListener(recorder_);
    following_ = false;
    write(recorder_.finish(), true);
}

void MidiFileRecording::write(const MidiBytes& events, bool last) {
    lastWrite_ = Clock::now();
    if (!file_) return;
    if (!file_->append(events, last)) {
        errors_ << recordingStoppedLine(file_->path(), file_->problem()) << std::endl;
        file_.reset();
    }
}
