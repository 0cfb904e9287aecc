/*
 * Turns a sound file's bytes into mono 16-bit samples, or into a Sample that says why it cannot.
 * loadSample reads the file and passes its bytes to decodeSample, which chooses a path by the
 * opening tag. WAV data goes through checkWave and checkWaveFormat and reaches libsndfile behind a
 * rebuilt header; FLAC and Ogg data go to it whole. decode then reads through the memory
 * callbacks, so the buffers a Memory points to must live until it returns. A check that passes
 * returns an empty Sample without a problem, so usable() there means only "carry on".
 */
#include "sound/sample.h"

#include "platform/platform.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

Sample failure(SampleProblem problem, std::string reason) {
    Sample sample;
    sample.problem = problem;
    sample.reason = std::move(reason);
    return sample;
}

Sample damaged(const std::string& detail) {
    return failure(SampleProblem::Damaged, "damaged: " + detail);
}

Sample unsupported(const std::string& detail) {
    return failure(SampleProblem::Unsupported, "unsupported: " + detail);
}

// The size is tested before the bytes are compared, so a short file is not read past its end:
// "WAVE" at 8 needs 12 bytes.
bool startsWith(const unsigned char* data, std::size_t size, std::size_t at, const char* tag) {
    const std::size_t length = std::strlen(tag);
    return size >= at + length && std::memcmp(data + at, tag, length) == 0;
}

// Built byte by byte, so neither the machine's byte order nor alignment matters: 44 AC in hex
// gives 0xAC44, or 44100.
std::uint32_t le16(const unsigned char* p) { return p[0] | p[1] << 8; }

std::uint32_t le32(const unsigned char* p) {
    // The top byte is made unsigned before the shift, since from 0x80 up it would reach the sign
    // bit of an int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::string channelProblem(unsigned channels) {
    return std::to_string(channels) + " channels (only mono or stereo)";
}

std::string rateProblem(unsigned rate) {
    return "sample rate " + std::to_string(rate) + " Hz (only " + std::to_string(min_sample_rate) +
           " to " + std::to_string(max_sample_rate) + ")";
}

constexpr std::uint32_t wave_pcm = 1;
constexpr std::uint32_t wave_float = 3;
constexpr std::uint32_t wave_extensible = 0xFFFE;

// Checks the format chunk of a WAV file; returns a failure, or a usable
// (empty) result when the decoder may read it.
Sample checkWaveFormat(const unsigned char* body, std::uint32_t length) {
    // The fields read below end at byte 16. The caller must already know that `length` bytes lie
    // inside the file.
    if (length < 16) return damaged("the format chunk is too short");
    std::uint32_t encoding = le16(body);
    const unsigned channels = le16(body + 2);
    const unsigned rate = le32(body + 4);
    const unsigned blockSize = le16(body + 12);
    const unsigned bits = le16(body + 14);
    // An extensible header keeps its real encoding further in, hence the longer minimum. Replacing
    // `encoding` lets the checks below treat both forms alike.
    if (encoding == wave_extensible) {
        if (length < 40) return damaged("the format chunk is too short");
        encoding = le16(body + 24);  // the first bytes of the sub-format GUID
    }
    if (encoding != wave_pcm && encoding != wave_float)
        return unsupported("WAV encoding " + std::to_string(encoding) + " (only PCM or float)");
    if (channels == 0) return damaged("no channels");
    if (channels > 2) return unsupported(channelProblem(channels));
    if (rate == 0) return damaged("sample rate 0");
    if (rate < min_sample_rate || rate > max_sample_rate) return unsupported(rateProblem(rate));
    const bool pcmBits = bits == 8 || bits == 16 || bits == 24 || bits == 32;
    const bool floatBits = bits == 32 || bits == 64;
    if (encoding == wave_pcm ? !pcmBits : !floatBits)
        return unsupported(std::to_string(bits) + "-bit samples (only 8, 16, 24 or 32-bit)");
    // 16-bit stereo must give 2 * 16 / 8 = 4. This also keeps the field from being zero, which
    // checkWave relies on when it divides by it.
    if (blockSize != channels * bits / 8)
        return damaged("the frame size does not match the channels and bits");
    return {};
}

// Where the two chunks the decoder needs lie in a WAV file.
struct WaveLayout {
    std::size_t formatAt = 0, formatLength = 0;
    std::size_t dataAt = 0, dataLength = 0;
};

// Walks the chunks of a RIFF WAVE file: a format chunk, then a data chunk
// that lies wholly inside the file. Fills `layout` when the file is usable.
Sample checkWave(const unsigned char* data, std::size_t size, WaveLayout& layout) {
    bool formatSeen = false;
    // Chunks start after "RIFF", the size field and "WAVE". The position has 64 bits, so adding a
    // chunk's 32-bit length cannot wrap it round.
    std::uint64_t at = 12;
    while (at + 8 <= size) {
        const unsigned char* header = data + at;
        const std::uint32_t length = le32(header + 4);
        // The loop condition has shown that at + 8 fits, so this cannot go below zero.
        const std::uint64_t room = size - (at + 8);
        if (startsWith(header, 8, 0, "data")) {
            // The frame size below is read through layout.formatAt, which is set only once a
            // format chunk has passed.
            if (!formatSeen) return damaged("a data chunk before the format chunk");
            if (length > room) return damaged("the data chunk runs past the end of the file");
            layout.dataAt = at + 8;
            // Whole frames only: a partial frame at the end is dropped.
            const unsigned frameSize = le16(data + layout.formatAt + 12);
            // With 4-byte frames, 1003 bytes become 1000, and 3 bytes become 0, which is refused
            // next.
            layout.dataLength = length - length % frameSize;
            if (layout.dataLength == 0) return damaged("the data chunk holds no sound");
            return {};
        }
        // Must come before checkWaveFormat, which trusts `length` when it reads the chunk's body.
        if (length > room) return damaged("a chunk runs past the end of the file");
        if (startsWith(header, 8, 0, "fmt ")) {
            if (formatSeen) return damaged("two format chunks");
            Sample format = checkWaveFormat(header + 8, length);
            if (!format.usable()) return format;
            formatSeen = true;
            layout.formatAt = at + 8;
            // What the decoder needs of it: the plain fields, or the extensible ones.
            layout.formatLength = le16(header + 8) == wave_extensible ? 40 : 16;
        }
        // Chunks are padded to an even length: one of 5 bytes at 12 puts the next at 12 + 8 + 5 +
        // 1 = 26.
        at += 8 + std::uint64_t{length} + (length & 1);
    }
    return damaged(formatSeen ? "no data chunk" : "no format chunk");
}

// The bytes libsndfile reads: one or two pieces of memory read as one file.
struct Memory {
    // Points at bytes owned elsewhere; an unused second piece has size 0 and is never read.
    struct Piece {
        const unsigned char* data;
        sf_count_t size;
    };
    Piece pieces[2];
    sf_count_t size;
    // Counted across both pieces: behind a 44-byte header, position 50 is byte 6 of the second
    // piece.
    sf_count_t at = 0;

    Memory(Piece first, Piece second = {nullptr, 0})
        : pieces{first, second}, size(first.size + second.size) {}
};

sf_count_t memoryLength(void* user) { return static_cast<Memory*>(user)->size; }

sf_count_t memorySeek(sf_count_t offset, int whence, void* user) {
    Memory& memory = *static_cast<Memory*>(user);
    const sf_count_t base = whence == SEEK_CUR ? memory.at : whence == SEEK_END ? memory.size : 0;
    // As in a file, seeking past the end is allowed and reads there find nothing.
    if (offset < 0 && -offset > base) return -1;
    // Compared by subtraction, because base + offset could itself overflow.
    if (offset > 0 && offset > std::numeric_limits<sf_count_t>::max() - base) return -1;
    memory.at = base + offset;
    return memory.at;
}

// Copies from each piece the position falls in, moving the position as it goes, so a read can
// cross the join. With a 44-byte first piece, 10 bytes asked at 40 take 4 from it; the position is
// then 44, which is byte 0 of the second piece, and the other 6 come from there. A position past
// the end matches no piece and gives 0.
sf_count_t memoryRead(void* to, sf_count_t count, void* user) {
    Memory& memory = *static_cast<Memory*>(user);
    auto* out = static_cast<unsigned char*>(to);
    sf_count_t done = 0;
    sf_count_t pieceStart = 0;
    for (const Memory::Piece& piece : memory.pieces) {
        const sf_count_t from = memory.at - pieceStart;
        if (from >= 0 && from < piece.size && done < count) {
            const sf_count_t n = std::min(piece.size - from, count - done);
            std::memcpy(out + done, piece.data + from, static_cast<std::size_t>(n));
            done += n;
            memory.at += n;
        }
        pieceStart += piece.size;
    }
    return done;
}

// Fills the write slot of SF_VIRTUAL_IO; the file is opened for reading only.
sf_count_t memoryWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t memoryTell(void* user) { return static_cast<Memory*>(user)->at; }

// Closes the handle on every way out of decode, early failures included.
struct SoundFile {
    SNDFILE* file;
    ~SoundFile() {
        if (file) sf_close(file);
    }
};

// A libsndfile message as part of a reason: "Error : flac decoder lost sync."
// becomes "flac decoder lost sync".
std::string decoderMessage(const char* message) {
    std::string text = message ? message : "";
    if (text.rfind("Error : ", 0) == 0) text.erase(0, 8);
    while (!text.empty() && (text.back() == '.' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// NaN and infinities become silence, as they have no meaningful rounding. The rest is clamped
// first, so the result stays within -32767 to 32767; 0.5 gives 16384.
std::int16_t toInt16(float value) {
    if (!std::isfinite(value)) return 0;
    return static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
}

// Decodes with libsndfile, mixing down to mono and stopping at the length limit.
Sample decode(Memory memory, const std::string& kind) {
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    // Zeroed because libsndfile wants the format field to be 0 when it opens a file for reading.
    SF_INFO info{};
    SoundFile file{sf_open_virtual(&io, SFM_READ, &info, &memory)};
    if (!file.file)
        return damaged("not a readable " + kind + " file (" + decoderMessage(sf_strerror(nullptr)) + ")");

    if (info.channels <= 0) return damaged("no channels");
    if (info.channels > 2) return unsupported(channelProblem(static_cast<unsigned>(info.channels)));
    // A negative rate becomes 0 here instead of a huge unsigned number.
    const unsigned rate = static_cast<unsigned>(std::max(info.samplerate, 0));
    if (rate == 0) return damaged("sample rate 0");
    if (rate < min_sample_rate || rate > max_sample_rate) return unsupported(rateProblem(rate));
    // At 48000 Hz this is 48000 * 180 = 8640000 frames.
    const sf_count_t maxFrames = sf_count_t{rate} * max_sample_seconds;
    const std::string tooLong = "longer than " + std::to_string(max_sample_seconds) + " seconds";
    // SF_COUNT_MAX is taken as a length not known; the loop below then enforces the limit.
    if (info.frames > maxFrames && info.frames != SF_COUNT_MAX) return unsupported(tooLong);

    // No room is reserved for the length the header claims: a damaged file
    // of a few bytes may claim minutes. The samples grow as they are decoded.
    Sample sample;
    sample.rate = rate;
    const int channels = info.channels;
    constexpr sf_count_t block = 4096;
    std::vector<float> frames(block * channels);
    for (;;) {
        const sf_count_t got = sf_readf_float(file.file, frames.data(), block);
        if (got <= 0) break;
        // Tested before the block is stored, so the samples never outgrow the limit, whatever the
        // header claims.
        if (static_cast<sf_count_t>(sample.samples.size()) + got > maxFrames) return unsupported(tooLong);
        for (sf_count_t i = 0; i < got; ++i) {
            float sum = 0;
            for (int c = 0; c < channels; ++c) sum += frames[i * channels + c];
            // The mean of the channels, not their sum, so two at full scale do not clip: 0.8 and
            // 0.4 give 0.6.
            sample.samples.push_back(toInt16(sum / channels));
        }
    }
    // A read that returns nothing may mean the end or an error, so the error is asked for once the
    // loop stops.
    const int error = sf_error(file.file);
    if (error != SF_ERR_NO_ERROR)
        return damaged("the " + kind + " sound is broken (" + decoderMessage(sf_error_number(error)) + ")");
    if (sample.samples.empty()) return damaged("it holds no sound");
    if (info.frames != SF_COUNT_MAX && static_cast<sf_count_t>(sample.samples.size()) < info.frames)
        return damaged("the sound ends early (" + std::to_string(sample.samples.size()) + " of " +
                       std::to_string(info.frames) + " frames)");
    sample.samples.shrink_to_fit();
    return sample;
}

}  // namespace

Sample decodeSample(const unsigned char* data, std::size_t size) {
    if (size == 0) return damaged("the file is empty");
    if (startsWith(data, size, 0, "RIFF")) {
        if (!startsWith(data, size, 8, "WAVE")) return unsupported("a RIFF file but not WAVE");
        WaveLayout layout;
        Sample checked = checkWave(data, size, layout);
        if (!checked.usable()) return checked;
        // The decoder sees only the two checked chunks: a plain header
        // written here, then the sound data where it lies.
        std::vector<unsigned char> head;
        auto put = [&head](const void* bytes, std::size_t n) {
            head.insert(head.end(), static_cast<const unsigned char*>(bytes),
                        static_cast<const unsigned char*>(bytes) + n);
        };
        auto put32 = [&head](std::uint64_t value) {
            for (int i = 0; i < 4; ++i) head.push_back(static_cast<unsigned char>(value >> (8 * i)));
        };
        put("RIFF", 4);
        // Counts what follows this field: "WAVE", two 8-byte chunk headers and both bodies. A
        // 16-byte format and 1000 bytes of sound give 1036.
        put32(4 + 8 + layout.formatLength + 8 + layout.dataLength);
        put("WAVEfmt ", 8);
        put32(layout.formatLength);
        put(data + layout.formatAt, layout.formatLength);
        put("data", 4);
        put32(layout.dataLength);
        // Neither piece is copied: `head` and the caller's data must both stay in place until
        // decode returns.
        return decode(Memory({head.data(), static_cast<sf_count_t>(head.size())},
                             {data + layout.dataAt, static_cast<sf_count_t>(layout.dataLength)}),
                      "WAV");
    }
    const Memory whole({data, static_cast<sf_count_t>(size)});
    if (startsWith(data, size, 0, "fLaC")) return decode(whole, "FLAC");
    // The tag marks only the Ogg container; whether the codec inside can be read is left to
    // libsndfile.
    if (startsWith(data, size, 0, "OggS")) return decode(whole, "Ogg");
    return unsupported("not a WAV, FLAC or Ogg Vorbis file");
}

Sample loadSample(const std::string& path) {
    const FileContents file = readRegularFile(path, max_sample_file_bytes);
    // Every problem needs a case that returns, or its bytes would go on to the decoder.
    switch (file.problem) {
    case FileProblem::None:
        break;
    case FileProblem::NotFound:
        return failure(SampleProblem::NotFound, "not found");
    case FileProblem::NotRegularFile:
        return failure(SampleProblem::NotRegularFile, "not a regular file");
    case FileProblem::CannotRead:
        return failure(SampleProblem::CannotRead,
                       "cannot be read" + (file.systemError.empty() ? "" : " (" + file.systemError + ")"));
    case FileProblem::TooLarge:
        return unsupported("larger than " + std::to_string(max_sample_file_bytes >> 20) + " MB");
    }
    return decodeSample(file.bytes.data(), file.bytes.size());
}

std::string sampleProblemLine(const std::string& name, const Sample& sample) {
    return "maqam: cannot use " + name + ": " + sample.reason + "; playing without sound";
}
