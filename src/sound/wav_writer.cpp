/*
 * Writes float frames as 24-bit PCM behind a header of fixed length, which is built afresh from
 * dataBytes_ each time the sizes are written. create() writes the first header, append() adds
 * frames at the end, and writeSizes() and close() bring the header up to date. Every write goes
 * through writeAt(), and dataBytes_ grows only after one succeeds, so it marks where good data
 * ends and where fail() cuts the file. A null file_ means closed, and the writing methods then do
 * nothing.
 */
#include "sound/wav_writer.h"

#include "platform/new_file.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

constexpr int channels = 2;
constexpr int bits = 24;
constexpr std::uint32_t unknown_size = 0xFFFFFFFFu;
constexpr std::uint32_t ds64_body = 28;  // RIFF size, data size, frames (8 bytes each), table length (4)

void put(std::vector<unsigned char>& bytes, const char* id) { bytes.insert(bytes.end(), id, id + 4); }

// Lowest byte first, as RIFF wants: 28 in 4 bytes becomes 1C 00 00 00.
void put(std::vector<unsigned char>& bytes, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

}  // namespace

std::int32_t pcm24(float sample) {
    constexpr double full = 8388608.0;  // 2^23
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    // Clipping also comes before the cast: 1.0 scales to 8388608 and becomes 8388607, while -1.0
    // fits exactly as -8388608.
    if (std::isnan(sample)) return 0;
    const double scaled = std::round(static_cast<double>(sample) * full);
    if (scaled >= full - 1) return static_cast<std::int32_t>(full - 1);
    if (scaled <= -full) return static_cast<std::int32_t>(-full);
    return static_cast<std::int32_t>(scaled);
}

std::unique_ptr<WavWriter> WavWriter::create(const std::string& path, bool overwrite, unsigned rate,
                                             std::string& problem, std::uint64_t limit) {
    bool existed = false;
    std::FILE* file = createRecordingFile(path, overwrite, existed, problem);
    if (!file) return nullptr;
    std::unique_ptr<WavWriter> writer(new WavWriter(file, path, rate, limit, existed));
    if (!writer->writeSizes()) {
        problem = "cannot write " + path + ": " + writer->problem_;
        // writeSizes() has failed through fail(), which already closed the file, so the handle
        // passed on here is null.
        abandonRecordingFile(std::exchange(writer->file_, nullptr), path, existed);
        return nullptr;
    }
    return writer;
}

WavWriter::WavWriter(std::FILE* file, std::string path, unsigned rate, std::uint64_t limit, bool existed)
    : file_(file), path_(std::move(path)), rate_(rate), limit_(limit), existed_(existed) {}

WavWriter::~WavWriter() { close(); }

// RIFF (or RF64), its ds64 chunk (a JUNK chunk as long while the file is
// RIFF), the format and the data chunk's head.
std::vector<unsigned char> WavWriter::header() const {
    // The size leaves out the first 8 bytes: 48000 frames are 288000 bytes of data, giving 288072.
    const std::uint64_t riffSize = header_bytes - 8 + dataBytes_;
    std::vector<unsigned char> bytes;
    bytes.reserve(header_bytes);
    put(bytes, rf64_ ? "RF64" : "RIFF");
    put(bytes, rf64_ ? unknown_size : riffSize, 4);
    put(bytes, "WAVE");
    // Both chunks have the same length, so turning into RF64 never moves the data.
    put(bytes, rf64_ ? "ds64" : "JUNK");
    put(bytes, ds64_body, 4);
    put(bytes, rf64_ ? riffSize : 0, 8);
    put(bytes, rf64_ ? dataBytes_ : 0, 8);
    put(bytes, rf64_ ? frames() : 0, 8);
    put(bytes, 0, 4);
    put(bytes, "fmt ");
    put(bytes, 16, 4);
    put(bytes, 1, 2);  // PCM
    put(bytes, channels, 2);
    put(bytes, rate_, 4);
    put(bytes, rate_ * frame_bytes, 4);
    put(bytes, frame_bytes, 2);
    put(bytes, bits, 2);
    put(bytes, "data");
    put(bytes, rf64_ ? unknown_size : dataBytes_, 4);
    return bytes;
}

bool WavWriter::writeAt(long offset, const unsigned char* bytes, std::size_t size) {
    // Cleared so that an older error is not reported; a failure that sets no errno is given as
    // EIO.
    errno = 0;
    // Header and data writes alternate, so each one seeks first; the flush brings out a write
    // error now, while append() can still discount the frames.
    if (std::fseek(file_, offset, SEEK_SET) == 0 && std::fwrite(bytes, 1, size, file_) == size &&
        std::fflush(file_) == 0)
        return true;
    problem_ = std::strerror(errno != 0 ? errno : EIO);
    return false;
}

bool WavWriter::writeSizes() {
    if (!file_) return false;
    const std::vector<unsigned char> bytes = header();
    if (writeAt(0, bytes.data(), bytes.size())) return true;
    fail();
    return false;
}

bool WavWriter::append(const float* frames, std::size_t count) {
    if (!file_) return false;
    if (count == 0) return true;
    pcm_.resize(count * frame_bytes);
    unsigned char* at = pcm_.data();
    for (std::size_t i = 0; i < channels * count; ++i) {
        const std::int32_t value = pcm24(frames[i]);
        for (int byte = 0; byte < 3; ++byte) *at++ = static_cast<unsigned char>(value >> (8 * byte));
    }
    if (!writeAt(static_cast<long>(header_bytes + dataBytes_), pcm_.data(), pcm_.size())) {
        fail();
        return false;
    }
    dataBytes_ += pcm_.size();
    // Takes effect in the file at the next writeSizes(). With the default limit of 4294967303
    // bytes, 715827870 frames (4294967300 bytes with the header) stay RIFF and one more turns it
    // to RF64.
    if (header_bytes + dataBytes_ > limit_) rf64_ = true;
    return true;
}

bool WavWriter::close() {
    if (!file_) return problem_.empty();
    const bool written = writeSizes();
    // A failed writeSizes() has already closed the file, so file_ is tested again to avoid closing
    // it twice.
    if (file_) std::fclose(file_);
    file_ = nullptr;
    return written;
}

void WavWriter::discard() {
    abandonRecordingFile(std::exchange(file_, nullptr), path_, existed_);
}

// Back to the frames written before: the file cut there, its sizes saying so.
void WavWriter::fail() {
    // Kept aside because the writeAt() below may fail as well and overwrite the first reason.
    // writeSizes() is not used here, since it would call fail() again.
    const std::string problem = problem_;
    std::clearerr(file_);
    const std::vector<unsigned char> bytes = header();
    writeAt(0, bytes.data(), bytes.size());
    std::fclose(file_);
    file_ = nullptr;
    std::error_code error;
    // Cut only after fclose, which may still flush buffered bytes past this length.
    std::filesystem::resize_file(path_, header_bytes + dataBytes_, error);
    problem_ = problem;
}
