// The WAV recording on disk: its header (RIFF, and RF64 past the limit),
// its 24-bit samples clipped at full scale, its sizes true after every
// rewrite and after a refused write; and the ring that hands the audio
// thread's frames to the writing thread.
#include "sound/frame_ring.h"
#include "sound/wav_recording.h"
#include "sound/wav_writer.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads from the highest byte down, so the first byte in the file ends up lowest: 01 02 00 gives
// 0x000201, or 513. at() throws on a truncated file, which fails the test instead of reading past
// the end.
std::uint64_t little(const Bytes& bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes.at(at + static_cast<std::size_t>(i));
    return value;
}

// Has no bounds check, unlike little(), so the caller must know that four bytes exist at this
// offset. readWav checks for 12 bytes first, then for 8 at the start of a chunk.
std::string id(const Bytes& bytes, std::size_t at) {
    return std::string(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 4);
}

std::int32_t sample24(const Bytes& bytes, std::size_t at) {
    const auto value = static_cast<std::uint32_t>(little(bytes, at, 3));
    // Moves the 24 bits to the top of the word so that the shift back down copies the sign:
    // 0xFFFFFF becomes 0xFFFFFF00, which is -256, then -1.
    return static_cast<std::int32_t>(value << 8) >> 8;
}

// What a reader finds in a file, after checking that its chunks are where
// its sizes say (RIFF's 32-bit ones, or RF64's ds64 chunk) and, unless
// frames were written after the sizes (`trailing`), fill it exactly.
struct WavRead {
    bool rf64 = false;
    unsigned rate = 0;
    std::vector<std::int32_t> samples;  // interleaved
};

// The checks are EXPECTs because gtest's ASSERT macros need a function returning void. After a
// failed check the walk goes on and returns what it found, with the calling test already marked as
// failed.
WavRead readWav(const fs::path& path, bool trailing = false) {
    const Bytes file = readFile(path);
    WavRead read;
    EXPECT_GE(file.size(), 12u);
    if (file.size() < 12) return read;
    read.rf64 = id(file, 0) == "RF64";
    EXPECT_TRUE(read.rf64 || id(file, 0) == "RIFF");
    EXPECT_EQ(id(file, 8), "WAVE");
    std::uint64_t riffSize = little(file, 4, 4), dataSize = 0;
    std::size_t at = 12;
    bool format = false, data = false;
    // Stops after the data chunk, so frames appended behind it are not taken for another chunk
    // header.
    while (at + 8 <= file.size() && !data) {
        const std::string chunk = id(file, at);
        std::uint64_t size = little(file, at + 4, 4);
        const std::size_t body = at + 8;
        if (chunk == "ds64") {
            EXPECT_TRUE(read.rf64) << "a ds64 chunk only in RF64";
            riffSize = little(file, body, 8);
            dataSize = little(file, body + 8, 8);
            // A frame is two samples of three bytes, hence the 6 here and in the format checks
            // below.
            EXPECT_EQ(little(file, body + 16, 8) * 6, dataSize) << "its frame count";
        } else if (chunk == "fmt ") {
            format = true;
            EXPECT_EQ(little(file, body, 2), 1u) << "PCM";
            EXPECT_EQ(little(file, body + 2, 2), 2u) << "stereo";
            read.rate = static_cast<unsigned>(little(file, body + 4, 4));
            EXPECT_EQ(little(file, body + 8, 4), read.rate * 6u);
            EXPECT_EQ(little(file, body + 12, 2), 6u);
            EXPECT_EQ(little(file, body + 14, 2), 24u);
        } else if (chunk == "data") {
            EXPECT_TRUE(format) << "the format before the data";
            data = true;
            // In RF64 the 32-bit size is a filler of all ones and the true length is the one ds64
            // gave, so ds64 has to come before the data; otherwise dataSize would still be 0.
            if (read.rf64) EXPECT_EQ(size, 0xFFFFFFFFu);
            else dataSize = size;
            size = dataSize;
            EXPECT_LE(body + size, file.size()) << "the data the header says is there";
            // The second bound ends the read at the end of the file when the header promises more
            // than is there; the check above has then already failed.
            for (std::size_t i = body; i + 3 <= body + size && i + 3 <= file.size(); i += 3)
                read.samples.push_back(sample24(file, i));
        }
        // RIFF pads a chunk of odd size with one byte that its size does not count.
        at = body + size + (size & 1);
    }
    EXPECT_TRUE(data);
    // The RIFF size leaves out the first 8 bytes, the id and the size itself. Equality here also
    // means that the data is the last chunk it covers.
    EXPECT_EQ(riffSize + 8, at) << "the RIFF size";
    if (trailing) EXPECT_LE(at, file.size());
    else EXPECT_EQ(at, file.size()) << "the chunks fill the file";
    return read;
}

class WavWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of one
        // another's files.
        folder = fs::temp_directory_path() / ("maqam-wav-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    // gtest calls this after a failed ASSERT too, so a broken run leaves no takes behind.
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
    std::string problem;
};

// Frames whose left sample is i/1000 of full scale and right its negative.
std::vector<float> ramp(int first, int count) {
    std::vector<float> frames;
    // Consecutive calls join up: ramp(0, 300) and ramp(300, 200) make one ramp of 500 frames, so a
    // lost or repeated frame shows as a wrong value. From frame 1000 on the values reach full
    // scale and clip.
    for (int i = first; i < first + count; ++i) {
        frames.push_back(static_cast<float>(i) / 1000.0f);
        frames.push_back(-static_cast<float>(i) / 1000.0f);
    }
    return frames;
}

}  // namespace

TEST(Pcm24, RoundsAndClipsNeverWraps) {
    struct Case {
        float sample;
        std::int32_t pcm;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Full scale is 8388608, one more than the largest positive sample, so 1.0 clips while -1.0
    // fits. 0.99999994f is the largest float below 1; it scales to 8388607.5, and rounding that up
    // would overflow unless the clip applies to it as well.
    const Case cases[] = {
        {0.0f, 0},         {0.5f, 4194304},        {-0.5f, -4194304},  {1.0f, 8388607},    {-1.0f, -8388608},
        {1.5f, 8388607},   {-3.0f, -8388608},      {inf, 8388607},     {-inf, -8388608},
        {std::numeric_limits<float>::quiet_NaN(), 0}, {1.0f / 8388608, 1}, {-1.0f / 8388608, -1},
        {0.99999994f, 8388607},
    };
    for (const Case& c : cases) EXPECT_EQ(pcm24(c.sample), c.pcm) << c.sample;
}

TEST_F(WavWriterTest, HeaderAndSizesTrueAfterEveryRewrite) {
    const fs::path path = folder / "take.wav";
    auto writer = WavWriter::create(path.string(), false, 44100, problem);
    ASSERT_TRUE(writer) << problem;
    // The header must already be whole before a single frame is appended.
    WavRead empty = readWav(path);
    EXPECT_EQ(empty.rate, 44100u);
    EXPECT_TRUE(empty.samples.empty());
    EXPECT_EQ(fs::file_size(path), WavWriter::header_bytes);

    const std::vector<float> first = ramp(0, 300), second = ramp(300, 200);
    ASSERT_TRUE(writer->append(first.data(), 300));
    EXPECT_EQ(readWav(path, true).samples.size(), 0u) << "the sizes say the old length until rewritten";
    ASSERT_TRUE(writer->writeSizes());
    EXPECT_EQ(readWav(path).samples.size(), 600u);
    ASSERT_TRUE(writer->append(second.data(), 200));
    // No writeSizes() follows the second append, so close() itself has to bring the sizes from 300
    // frames to 500.
    ASSERT_TRUE(writer->close());
    const WavRead read = readWav(path);
    ASSERT_EQ(read.samples.size(), 1000u);
    EXPECT_FALSE(read.rf64);
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(read.samples[2 * i], pcm24(i / 1000.0f)) << i;
        EXPECT_EQ(read.samples[2 * i + 1], pcm24(-i / 1000.0f)) << i;
    }
}

// Past the limit the file goes on as RF64, whole, its samples all there.
TEST_F(WavWriterTest, PastTheLimitGoesOnAsRf64) {
    const fs::path path = folder / "long.wav";
    // The limit counts the whole file, header included.
    const std::uint64_t limit = WavWriter::header_bytes + 6 * 1000;  // 1000 frames as RIFF
    auto writer = WavWriter::create(path.string(), false, 48000, problem, limit);
    ASSERT_TRUE(writer) << problem;
    struct Step {
        int frames;
        bool rf64;
    };
    // The running totals are 600, 1000, 1001 and 2000 frames. Exactly 1000 just reaches the limit
    // and stays RIFF; the next frame tips it over, and later appends must keep it RF64.
    const Step steps[] = {{600, false}, {400, false}, {1, true}, {999, true}};
    int written = 0;
    for (const Step& step : steps) {
        const std::vector<float> frames = ramp(written, step.frames);
        ASSERT_TRUE(writer->append(frames.data(), static_cast<std::size_t>(step.frames)));
        ASSERT_TRUE(writer->writeSizes());
        written += step.frames;
        EXPECT_EQ(writer->rf64(), step.rf64) << written;
        const WavRead read = readWav(path);
        EXPECT_EQ(read.rf64, step.rf64) << written;
        EXPECT_EQ(read.samples.size(), 2u * static_cast<std::size_t>(written));
    }
    ASSERT_TRUE(writer->close());
    const WavRead read = readWav(path);
    ASSERT_EQ(read.samples.size(), 4000u);
    // 1.999 lies past full scale, so the expected sample is the clipped 8388607.
    EXPECT_EQ(read.samples[2 * 1999], pcm24(1.999f));
    EXPECT_EQ(writer->frames(), 2000u);
}

TEST_F(WavWriterTest, RefusedWhereItMustNotWrite) {
    const fs::path existing = folder / "old.wav";
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // create() looks at the file.
    std::ofstream(existing) << "keep me";
    EXPECT_FALSE(WavWriter::create(existing.string(), false, 48000, problem));
    EXPECT_EQ(problem, existing.string() + " exists; --overwrite replaces it");
    EXPECT_EQ(readFile(existing).size(), 7u) << "left as it was";
    auto replacing = WavWriter::create(existing.string(), true, 48000, problem);
    ASSERT_TRUE(replacing) << problem;
    replacing->discard();
    EXPECT_TRUE(fs::exists(existing)) << "a file it was let replace stays when discarded";
    const fs::path fresh = folder / "new.wav";
    auto made = WavWriter::create(fresh.string(), false, 48000, problem);
    ASSERT_TRUE(made) << problem;
    made->discard();
    EXPECT_FALSE(fs::exists(fresh)) << "a file of its own making goes when discarded";

    const fs::path nowhere = folder / "missing" / "take.wav";
    EXPECT_FALSE(WavWriter::create(nowhere.string(), false, 48000, problem));
    // The ending is the system's text for ENOENT: create() does not make the missing parent
    // folder.
    EXPECT_EQ(problem, "cannot write " + nowhere.string() + ": No such file or directory");
}

// A write the system refuses (a file size limit, as a full disk would)
// leaves the file cut back to the frames before it, its sizes saying so.
TEST_F(WavWriterTest, ARefusedWriteLeavesAValidFile) {
    const fs::path path = folder / "take.wav";
    auto writer = WavWriter::create(path.string(), false, 48000, problem);
    ASSERT_TRUE(writer) << problem;
    const std::vector<float> frames = ramp(0, 1000);
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, which is
    // the error the writer has to handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before;
    // Lowers just the soft limit; with the hard one untouched, the process may raise it again
    // afterwards.
    limited.rlim_cur = WavWriter::header_bytes + 6 * 1500;
    setrlimit(RLIMIT_FSIZE, &limited);
    const bool fits = writer->append(frames.data(), 1000);
    // The first append left room for 500 frames, so part of this one may reach the disk and has to
    // be cut off again.
    const bool over = writer->append(frames.data(), 1000);  // half of it would fit
    const bool after = writer->append(frames.data(), 1);
    // The limit and the signal handler belong to the whole process. The results are kept in bools
    // and checked after both are restored, so that no failing check can leave later tests under
    // the limit.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(fits);
    EXPECT_FALSE(over);
    EXPECT_FALSE(after) << "nothing more once refused";
    EXPECT_FALSE(writer->open());
    EXPECT_EQ(writer->problem(), "File too large");
    EXPECT_EQ(fs::file_size(path), WavWriter::header_bytes + 6 * 1000);
    // The test never called writeSizes() or close(), so the refused append must have corrected the
    // header itself.
    EXPECT_EQ(readWav(path).samples.size(), 2000u) << "the sizes rewritten though they were not before";
}

TEST(FrameRing, HandsOverEveryFrameInOrderAcrossThreads) {
    // 37 does not divide 256, so the pushed blocks start at shifting places and some straddle the
    // ring's end.
    FrameRing ring(256);
    ring.open(true);
    constexpr int total = 200000;
    std::thread producer([&ring] {
        float left[37], right[37];
        for (int next = 0; next < total;) {
            const int count = std::min(37, total - next);
            for (int i = 0; i < count; ++i) {
                // The frame's number is its value; floats hold whole numbers exactly up to
                // 16777216, well above total.
                left[i] = static_cast<float>(next + i);
                right[i] = -static_cast<float>(next + i);
            }
            // What a full ring dropped is pushed again, from the first frame
            // not taken, as no audio thread would: so the test sees every frame.
            const std::size_t dropped = ring.dropped();
            ring.push(left, right, static_cast<std::size_t>(count));
            // dropped() is a running count, so the difference belongs to this push: with 10 of 37
            // dropped, next moves on by 27. This relies on the ring keeping the first frames of a
            // block.
            const int taken = count - static_cast<int>(ring.dropped() - dropped);
            next += taken;
            if (taken < count) std::this_thread::yield();
        }
    });
    std::vector<float> frames(2 * 64);
    int expected = 0;
    bool inOrder = true;
    while (expected < total) {
        // An empty ring gives 0 and the loop simply asks again. The order is gathered in one flag,
        // so a mistake gives one failure rather than thousands.
        const std::size_t count = ring.pop(frames.data(), 64);
        for (std::size_t i = 0; i < count; ++i, ++expected)
            inOrder = inOrder && frames[2 * i] == static_cast<float>(expected) &&
                      frames[2 * i + 1] == -static_cast<float>(expected);
    }
    // Joined before the last pop, so that 0 there means nothing is left rather than nothing yet.
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(ring.pop(frames.data(), 64), 0u);
}

TEST(FrameRing, AFullRingDropsAndCountsAClosedOneTakesNothing) {
    FrameRing ring(8);
    const float left[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, right[10] = {};
    ring.push(left, right, 10);
    EXPECT_EQ(ring.dropped(), 0u) << "closed: nothing taken, nothing dropped";
    float frames[2 * 16];
    EXPECT_EQ(ring.pop(frames, 16), 0u);
    ring.open(true);
    ring.push(left, right, 10);
    EXPECT_EQ(ring.dropped(), 2u);
    ASSERT_EQ(ring.pop(frames, 16), 8u);
    // Index 14 is the left sample of the eighth frame, so the two dropped were 9 and 10.
    EXPECT_EQ(frames[14], 8.0f) << "the first ones kept";
    // Offers the two dropped frames again; the pop has made room for them.
    ring.push(left + 8, right, 2);
    ASSERT_EQ(ring.pop(frames, 16), 2u);
    EXPECT_EQ(frames[0], 9.0f);
}

// The recording's thread writes what the ring hands it; finishing writes
// the rest and leaves a whole file; a lost frame is said in one line.
TEST_F(WavWriterTest, RecordingWritesWhatTheRingHandsIt) {
    const fs::path path = folder / "take.wav";
    auto writer = WavWriter::create(path.string(), false, 48000, problem);
    ASSERT_TRUE(writer) << problem;
    std::ostringstream said;
    // The recording takes the writer over, so from here on the test judges the result by reading
    // the file.
    WavRecording recording(std::move(writer), said);
    const std::vector<float> frames = ramp(0, 1000);
    std::vector<float> left, right;
    for (std::size_t i = 0; i < frames.size(); i += 2) {
        left.push_back(frames[i]);
        right.push_back(frames[i + 1]);
    }
    recording.ring().push(left.data(), right.data(), 1000);
    EXPECT_EQ(recording.ring().dropped(), 0u) << "nothing taken before it begins";
    recording.begin();
    EXPECT_TRUE(recording.recording());
    // The writing thread may not have run yet, so the ring needs room for all 1500 frames of these
    // two pushes.
    recording.ring().push(left.data(), right.data(), 1000);
    recording.ring().push(left.data(), right.data(), 500);
    // Must not return before the remaining frames and the final sizes are written, since the file
    // is read below without waiting.
    recording.finish();
    EXPECT_FALSE(recording.recording());
    recording.ring().push(left.data(), right.data(), 1000);
    const WavRead read = readWav(path);
    ASSERT_EQ(read.samples.size(), 3000u);
    // Frame 1499 is the last of the second push, whose ramp starts again at 0, hence 0.499. The
    // pushes before begin() and after finish() have added nothing.
    EXPECT_EQ(read.samples[2 * 1499], pcm24(0.499f));
    EXPECT_EQ(said.str(), "");
}
