// Reading the sample: every broken file of the corpus is refused with its
// reason, and the unusual but valid forms decode to the same mono sound.
#include "sound/sample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// MAQAM_BROKEN_DIR is tests/data/broken, set by the build.
const std::string broken_dir = MAQAM_BROKEN_DIR;

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Sample decode(const std::vector<unsigned char>& bytes) { return decodeSample(bytes.data(), bytes.size()); }

struct Case {
    std::string file;
    std::string reason;
};

std::vector<Case> corpus() {
    std::vector<Case> cases;
    std::ifstream list(broken_dir + "/reasons.txt");
    for (std::string line; std::getline(list, line);) {
        if (line.empty() || line[0] == '#') continue;
        const auto tab = line.find('\t');
        cases.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return cases;
}

// A little-endian WAV file written field by field.
struct Wav {
    std::vector<unsigned char> bytes;

    void raw(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
    void le(std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }

    // A WAV of `frames` frames of a sine at `hz` at half of full scale, on every channel.
    static Wav make(unsigned channels, unsigned rate, unsigned bits, std::size_t frames, double hz,
                    int encoding = 1) {
        Wav w;
        const unsigned block = channels * bits / 8;
        const std::uint64_t dataBytes = std::uint64_t{block} * frames;
        w.raw("RIFF");
        w.le(36 + dataBytes, 4);
        w.raw("WAVEfmt ");
        w.le(16, 4);
        w.le(encoding, 2);
        w.le(channels, 2);
        w.le(rate, 4);
        w.le(rate * block, 4);
        w.le(block, 2);
        w.le(bits, 2);
        w.raw("data");
        w.le(dataBytes, 4);
        for (std::size_t i = 0; i < frames; ++i) {
            const double v = 0.5 * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate);
            for (unsigned c = 0; c < channels; ++c) {
                if (encoding == 3) {
                    float f = static_cast<float>(v);
                    std::uint32_t u;
                    std::memcpy(&u, &f, 4);
                    w.le(u, 4);
                } else if (bits == 8) {
                    w.le(static_cast<unsigned>(std::lround(128 + 127 * v)), 1);
                } else {
                    const double full = std::ldexp(1.0, static_cast<int>(bits) - 1) - 1;
                    w.le(static_cast<std::uint64_t>(std::llround(full * v)), static_cast<int>(bits / 8));
                }
            }
        }
        return w;
    }
};

// Zero crossings upwards per second: the frequency of a clean sine.
double frequencyOf(const Sample& sample) {
    int crossings = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t i = 1; i < sample.samples.size(); ++i) {
        if (sample.samples[i - 1] < 0 && sample.samples[i] >= 0) {
            if (crossings++ == 0) first = i;
            last = i;
        }
    }
    return (crossings - 1) * double(sample.rate) / double(last - first);
}

}  // namespace

TEST(BrokenSamples, EachIsRefusedWithItsReason) {
    const auto cases = corpus();
    ASSERT_FALSE(cases.empty()) << "no corpus in " << broken_dir;
    for (const Case& c : cases) {
        const Sample sample = decode(readFile(broken_dir + "/" + c.file));
        EXPECT_FALSE(sample.usable()) << c.file;
        EXPECT_TRUE(sample.samples.empty()) << c.file;
        EXPECT_EQ(sample.reason, c.reason) << c.file;
    }
}

TEST(BrokenSamples, EveryTruncationOfAGoodFileIsRefusedOrDecodes) {
    // Cutting a valid file anywhere must never crash; a cut inside the sound is refused.
    const Wav wav = Wav::make(2, 44100, 24, 200, 440);
    for (std::size_t size = 0; size < wav.bytes.size(); ++size) {
        const Sample sample = decodeSample(wav.bytes.data(), size);
        EXPECT_FALSE(sample.usable()) << size;
    }
    EXPECT_TRUE(decode(wav.bytes).usable());
}

TEST(BrokenSamples, TooLongIsRefusedBeforeDecoding) {
    const Wav wav = Wav::make(1, min_sample_rate, 8, std::size_t{min_sample_rate} * (max_sample_seconds + 1), 440);
    const Sample sample = decode(wav.bytes);
    EXPECT_EQ(sample.problem, SampleProblem::Unsupported);
    EXPECT_EQ(sample.reason, "unsupported: longer than 180 seconds");
}

TEST(GoodSamples, DecodeToMonoAtTheirRate) {
    struct Form {
        unsigned channels, rate, bits;
        int encoding;
    };
    const Form forms[] = {{1, 44100, 16, 1}, {2, 44100, 16, 1}, {1, 44100, 8, 1}, {2, 48000, 24, 1},
                          {1, 22050, 32, 1}, {1, 96000, 32, 3}, {2, 8000, 8, 1},  {1, 192000, 16, 1}};
    for (const Form& f : forms) {
        const Wav wav = Wav::make(f.channels, f.rate, f.bits, f.rate / 2, 440, f.encoding);
        const Sample sample = decode(wav.bytes);
        const std::string what = std::to_string(f.channels) + " ch " + std::to_string(f.rate) + " Hz " +
                                 std::to_string(f.bits) + " bit";
        ASSERT_TRUE(sample.usable()) << what << ": " << sample.reason;
        EXPECT_EQ(sample.rate, f.rate) << what;
        EXPECT_EQ(sample.samples.size(), f.rate / 2) << what;
        EXPECT_NEAR(frequencyOf(sample), 440, 1) << what;
        // Half of full scale, mixed down without losing level.
        const auto peak = *std::max_element(sample.samples.begin(), sample.samples.end());
        EXPECT_NEAR(peak, 16384, 300) << what;
    }
}

TEST(GoodSamples, StereoIsMixedDown) {
    // Left +0.5, right -0.25: the mono mix is +0.125 of full scale.
    Wav wav = Wav::make(2, 44100, 16, 0, 440);
    for (int i = 0; i < 100; ++i) {
        wav.le(16384, 2);
        wav.le(static_cast<std::uint16_t>(-8192), 2);
    }
    wav.bytes[40] = 400 & 0xFF;  // the data length, little-endian
    wav.bytes[41] = 400 >> 8;
    const Sample sample = decode(wav.bytes);
    ASSERT_TRUE(sample.usable()) << sample.reason;
    ASSERT_EQ(sample.samples.size(), 100u);
    EXPECT_NEAR(sample.samples[50], 4096, 1);
}

TEST(Files, ProblemsOfTheFileItself) {
    char dir[] = "/tmp/maqam-sample-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string base = dir;
    const std::string loop = base + "/loop.wav";
    ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);

    EXPECT_EQ(loadSample(base + "/missing.wav").reason, "not found");
    EXPECT_EQ(loadSample(base).reason, "not a regular file");
    EXPECT_EQ(loadSample("/dev/null").reason, "not a regular file");
    EXPECT_EQ(loadSample(loop).reason, "cannot be read (Too many levels of symbolic links)");
    EXPECT_EQ(loadSample(broken_dir + "/reasons.txt/x").problem, SampleProblem::NotFound);
    EXPECT_EQ(loadSample(broken_dir + "/7-bit.wav").reason,
              "unsupported: 7-bit samples (only 8, 16, 24 or 32-bit)");
    EXPECT_EQ(sampleProblemLine("piano.wav", loadSample(base + "/missing.wav")),
              "maqam: cannot use piano.wav: not found; playing without sound");

    if (geteuid() != 0) {  // root reads whatever the permissions say
        const std::string locked = base + "/locked.wav";
        std::ofstream(locked) << "RIFF";
        chmod(locked.c_str(), 0);
        EXPECT_EQ(loadSample(locked).reason, "cannot be read (Permission denied)");
        std::remove(locked.c_str());
    }
    std::remove(loop.c_str());
    rmdir(dir);
}

TEST(FoundByFuzzing, FilesThatHungTheDecoderDecode) {
    // libsndfile 1.2.0 loops forever opening these as they were: on the
    // chunks after the data, and on a data chunk of an odd length that ends
    // the file. The reader hands it only the format chunk and whole frames.
    struct Found {
        const char* file;
        unsigned rate;
        std::size_t frames;
    };
    const Found found[] = {{"trailing-chunks-hang.wav", 8016, 19}, {"odd-data-length-hang.wav", 44100, 21}};
    for (const Found& f : found) {
        const Sample sample = decode(readFile(broken_dir + "/../fuzz/" + f.file));
        ASSERT_TRUE(sample.usable()) << f.file << ": " << sample.reason;
        EXPECT_EQ(sample.rate, f.rate) << f.file;
        EXPECT_EQ(sample.samples.size(), f.frames) << f.file;
    }
}
