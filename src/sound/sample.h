// Reading the instrument's sample: a WAV, FLAC or Ogg Vorbis file decoded to
// mono 16-bit samples in memory. Nothing here needs SFML or an audio device.
//
// Sound-file decoders are not all hardened against damaged headers, so a WAV
// header is checked here in full before any decoder sees it, the whole file
// is held in memory (so the decoder never seeks in a file that changes), and
// what is decoded is bounded in length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The sample rates and the length the instrument accepts.
constexpr unsigned min_sample_rate = 8000;
constexpr unsigned max_sample_rate = 192000;
constexpr unsigned max_sample_seconds = 180;
// A file larger than this is refused before it is read (a piano note takes a few MB).
constexpr std::size_t max_sample_file_bytes = 64u << 20;

// Why a sample cannot be used.
enum class SampleProblem {
    None,
    NotFound,        // no such file
    NotRegularFile,  // a directory, a device, a pipe...
    CannotRead,      // the system refused to open or read it
    Unsupported,     // a sound file, but in a form the instrument does not take
    Damaged,         // not a sound file, or its contents contradict themselves
};

struct Sample {
    std::vector<std::int16_t> samples;  // mono; stereo files are mixed down
    unsigned rate = 0;                  // frames per second
    SampleProblem problem = SampleProblem::None;
    std::string reason;  // for the user, e.g. "damaged: no data chunk"; empty when usable

    bool usable() const { return problem == SampleProblem::None; }
};

// Decodes a WAV (PCM 8, 16, 24, 32 bit or float; mono or stereo), FLAC or Ogg
// file held in memory. On failure the result has no samples and says why.
Sample decodeSample(const unsigned char* data, std::size_t size);

// Reads the file at `path` and decodes it as decodeSample does. Refuses
// anything but a regular file, never blocking on a pipe or device (in the
// portable build, see readRegularFile, short of one swapped in just after the
// check), and refuses files over max_sample_file_bytes unread.
Sample loadSample(const std::string& path);

// The one line telling the user that the sample `name` cannot be used and why.
std::string sampleProblemLine(const std::string& name, const Sample& sample);
