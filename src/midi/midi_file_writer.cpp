/*
 * Keeps a MIDI file on disk readable while its music track grows. create() writes the whole file
 * with an empty music track and notes three offsets: the track's length field, the start of its
 * events and its End of Track. append() writes new events over the old End of Track, then patches
 * the length. When either write fails, fail() uses the unchanged offsets to put the earlier state
 * back and closes the file, after which append() refuses.
 */
#include "midi/midi_file_writer.h"

#include "midi/midi_file.h"
#include "platform/new_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

// Every file has these two tracks: the tempo, then the music.
constexpr int track_count = 2;
constexpr std::size_t end_of_track_size = 4;  // 00 FF 2F 00

}  // namespace

std::unique_ptr<MidiFileWriter> MidiFileWriter::create(const std::string& path, bool overwrite,
                                                        std::string& problem) {
    bool existed = false;
    std::FILE* file = createRecordingFile(path, overwrite, existed, problem);
    if (!file) return nullptr;
    std::unique_ptr<MidiFileWriter> writer(new MidiFileWriter(file, path));
    MidiBytes start = fileHeader(track_count);
    const MidiBytes tempo = tempoTrack("Maqam");
    start.insert(start.end(), tempo.begin(), tempo.end());
    // The music track's chunk begins where `start` ends now; its length follows the four bytes of
    // MTrk.
    writer->lengthAt_ = static_cast<long>(start.size()) + 4;
    const MidiBytes header = trackHeader(end_of_track_size);
    const MidiBytes end = endOfTrack(0);
    start.insert(start.end(), header.begin(), header.end());
    writer->trackStart_ = static_cast<long>(start.size());
    writer->endAt_ = writer->trackStart_;
    start.insert(start.end(), end.begin(), end.end());
    if (!writer->writeAt(0, start)) {
        problem = "cannot write " + path + ": " + writer->problem_;
        // Taken from the writer so that its destructor leaves alone the file handed on below.
        std::FILE* made = std::exchange(writer->file_, nullptr);
        abandonRecordingFile(made, path, existed);
        return nullptr;
    }
    return writer;
}

MidiFileWriter::MidiFileWriter(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}

MidiFileWriter::~MidiFileWriter() { close(); }

void MidiFileWriter::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

bool MidiFileWriter::writeAt(long offset, const MidiBytes& bytes) {
    // Cleared so that an error left from earlier is not reported as this one's.
    errno = 0;
    if (std::fseek(file_, offset, SEEK_SET) == 0 &&
        std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size() && std::fflush(file_) == 0)
        return true;
    problem_ = std::strerror(errno != 0 ? errno : EIO);
    return false;
}

bool MidiFileWriter::append(const MidiBytes& events, bool last) {
    if (!file_) return false;
    if (events.empty() && !last) return true;
    MidiBytes tail = events;
    if (!last) {
        const MidiBytes end = endOfTrack(0);
        tail.insert(tail.end(), end.begin(), end.end());
    }
    // The events first, then the length that takes them in: the file reads
    // as before until the length is written.
    const long eventsEnd = endAt_ + static_cast<long>(events.size());
    // Ten bytes of events in an empty track make a length of 14, or of 10 with `last`, whose
    // events already hold the End of Track.
    const long trackEnd = last ? eventsEnd : eventsEnd + static_cast<long>(end_of_track_size);
    const MidiBytes header = trackHeader(static_cast<std::uint32_t>(trackEnd - trackStart_));
    if (!writeAt(endAt_, tail) || !writeAt(lengthAt_, MidiBytes(header.begin() + 4, header.end()))) {
        fail();
        return false;
    }
    // Moved only after both writes succeeded, since fail() needs the old place.
    endAt_ = eventsEnd;
    if (last) close();
    return true;
}

void MidiFileWriter::fail() {
    // Back to the file as it was: its End of Track where it stood, nothing after.
    std::clearerr(file_);
    // Kept aside because the writes below may put their own error in problem_.
    const std::string problem = problem_;
    writeAt(endAt_, endOfTrack(0));
    const MidiBytes header = trackHeader(static_cast<std::uint32_t>(endAt_ + end_of_track_size - trackStart_));
    writeAt(lengthAt_, MidiBytes(header.begin() + 4, header.end()));
    // Closed before the cut, so that no buffered byte can land after it.
    close();
    std::error_code error;
    std::filesystem::resize_file(path_, static_cast<std::uintmax_t>(endAt_) + end_of_track_size, error);
    problem_ = problem;
}
