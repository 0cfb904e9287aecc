// A WAV file of stereo 24-bit PCM written as the sound is made, valid at
// every moment the caller has rewritten its sizes: the header's RIFF and
// data sizes always describe data that is on disk.
//
// The header reserves room (a JUNK chunk) for RF64's ds64 chunk: a file
// that outgrows what a RIFF size can say (4 GiB) goes on as RF64, its
// 64-bit sizes in the ds64 chunk and 0xFFFFFFFF in the 32-bit fields.
// The whole header is rewritten in one write, so that a program killed
// meanwhile leaves either the old sizes or the new.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// A sample (full scale ±1) as 24-bit PCM: rounded, clipped at full scale
// (never wrapped), silence for what is not a number.
std::int32_t pcm24(float sample);

class WavWriter {
public:
    // The bytes of header before the data.
    static constexpr std::uint64_t header_bytes = 80;
    // The largest file a RIFF header describes (its size field holds the
    // file's size less 8 bytes).
    static constexpr std::uint64_t riff_limit = 0xFFFFFFFFull + 8;

    // Creates the file at `path` with no frames yet at `rate` frames a second.
    // Refuses (null, `problem` saying why in a few words) a file that exists
    // unless `overwrite`, and a path that cannot be written. A file that would pass
    // `limit` bytes goes on as RF64.
    static std::unique_ptr<WavWriter> create(const std::string& path, bool overwrite, unsigned rate,
                                             std::string& problem, std::uint64_t limit = riff_limit);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Adds `count` interleaved stereo frames after those written. The
    // header's sizes are not rewritten: writeSizes() does that. False when
    // the writing failed (a full disk, say): the file is then cut back to
    // the frames written before, its sizes rewritten to match and the file
    // closed; problem() says why, and every later call does nothing.
    bool append(const float* frames, std::size_t count);
    // Rewrites the header's sizes for the frames written so far.
    bool writeSizes();
    // Writes the sizes and closes the file.
    bool close();
    // Closes the file and removes it, unless it replaced one (a device, say).
    void discard();

    bool open() const { return file_ != nullptr; }
    bool rf64() const { return rf64_; }
    std::uint64_t frames() const { return dataBytes_ / frame_bytes; }
    unsigned rate() const { return rate_; }
    const std::string& path() const { return path_; }
    const std::string& problem() const { return problem_; }

private:
    static constexpr std::uint64_t frame_bytes = 6;  // two channels of 3 bytes

    WavWriter(std::FILE* file, std::string path, unsigned rate, std::uint64_t limit, bool existed);
    std::vector<unsigned char> header() const;
    bool writeAt(long offset, const unsigned char* bytes, std::size_t size);
    void fail();

    std::FILE* file_;
    std::string path_;
    unsigned rate_;
    std::uint64_t limit_;
    bool existed_;  // a file was there before
    std::uint64_t dataBytes_ = 0;
    bool rf64_ = false;
    std::vector<unsigned char> pcm_;
    std::string problem_;
};
