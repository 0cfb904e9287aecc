// The MIDI file on disk: whole after every write, refused where it must not
// be written, and cut back to a whole file when the disk refuses more.
#include "midi/midi_file.h"
#include "midi/midi_file_writer.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty, which musicTrack() then reports as too short.
MidiBytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return MidiBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each step shifts the value up one byte, so 00 00 00 1C gives 28. Four bytes are the most that
// fit.
std::uint32_t bigEndian(const MidiBytes& bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes.at(at + static_cast<std::size_t>(i));
    return value;
}

// The music track's events, after checking that the file is whole: the
// header, two chunks that fill the file exactly, each ending with End of Track.
MidiBytes musicTrack(const fs::path& path) {
    const MidiBytes file = readFile(path);
    EXPECT_GE(file.size(), 14u);
    // EXPECT only records the failure and goes on, so this return keeps the ranges below inside
    // the file. The same pairing guards the chunk length further down.
    if (file.size() < 14) return {};
    EXPECT_EQ(MidiBytes(file.begin(), file.begin() + 14), fileHeader(2));
    std::size_t at = 14;
    MidiBytes last;
    for (int track = 0; track < 2; ++track) {
        EXPECT_EQ(std::string(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at) + 4), "MTrk");
        const std::uint32_t length = bigEndian(file, at + 4, 4);
        at += 8;
        EXPECT_LE(at + length, file.size());
        if (at + length > file.size()) return {};
        // Overwritten on each round: the tempo track is checked and dropped, and the music track
        // is what remains to return.
        last.assign(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + length));
        EXPECT_EQ(MidiBytes(last.end() - 3, last.end()), (MidiBytes{0xFF, 0x2F, 0x00})) << "track " << track;
        at += length;
    }
    EXPECT_EQ(at, file.size()) << "nothing after the last track";
    return last;
}

class MidiFileWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep tests that run at the same time out of each
        // other's folders.
        folder = fs::temp_directory_path() / ("maqam-writer-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
    std::string problem;
};

}  // namespace

// Each append puts its events where the End of Track stood and closes the track again behind them,
// so the file can be read between any two writes.
TEST_F(MidiFileWriterTest, WholeAfterEveryWrite) {
    const fs::path path = folder / "take.mid";
    auto writer = MidiFileWriter::create(path.string(), false, problem);
    ASSERT_TRUE(writer) << problem;
    EXPECT_EQ(musicTrack(path), endOfTrack(0));
    const MidiBytes first = trackEvents(10, {0x90, 60, 100});
    const MidiBytes second = trackEvents(300, {0x80, 60, 64});
    ASSERT_TRUE(writer->append(first));
    MidiBytes expected = first;
    expected.insert(expected.end(), {0x00, 0xFF, 0x2F, 0x00});
    EXPECT_EQ(musicTrack(path), expected);
    ASSERT_TRUE(writer->append({}));
    EXPECT_EQ(musicTrack(path), expected) << "nothing new, nothing changed";
    MidiBytes last = second;
    const MidiBytes end = endOfTrack(40);
    last.insert(last.end(), end.begin(), end.end());
    // The flag says these events bring their own End of Track, here 40 ticks after the note-off.
    // No second one is added, and the writer takes nothing more afterwards.
    ASSERT_TRUE(writer->append(last, true));
    expected = first;
    expected.insert(expected.end(), last.begin(), last.end());
    EXPECT_EQ(musicTrack(path), expected);
    EXPECT_FALSE(writer->append(first)) << "closed after the last events";
}

TEST_F(MidiFileWriterTest, RefusedWhereItMustNotWrite) {
    const fs::path existing = folder / "old.mid";
    // The unnamed stream closes at the end of this statement, so the text is on disk before
    // create() looks at the file.
    std::ofstream(existing) << "keep me";
    EXPECT_FALSE(MidiFileWriter::create(existing.string(), false, problem));
    EXPECT_EQ(problem, existing.string() + " exists; --overwrite replaces it");
    EXPECT_EQ(readFile(existing), (MidiBytes{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));

    const fs::path missing = folder / "no such folder" / "take.mid";
    EXPECT_FALSE(MidiFileWriter::create(missing.string(), false, problem));
    EXPECT_EQ(problem, "cannot write " + missing.string() + ": No such file or directory");

    // The same path that was refused above is accepted once the overwrite argument is true.
    auto writer = MidiFileWriter::create(existing.string(), true, problem);
    ASSERT_TRUE(writer) << problem;
    EXPECT_EQ(musicTrack(existing), endOfTrack(0)) << "--overwrite replaces it";
}

TEST_F(MidiFileWriterTest, AFullDiskAtStartLeavesNoFile) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // /dev/full can be opened but refuses every write with ENOSPC, so the error comes from writing
    // the first bytes. Overwrite has to be true because the path exists.
    EXPECT_FALSE(MidiFileWriter::create("/dev/full", true, problem));
    EXPECT_EQ(problem, "cannot write /dev/full: No space left on device");
}

TEST_F(MidiFileWriterTest, ARefusedWriteLeavesTheFileWhole) {
    const fs::path path = folder / "take.mid";
    auto writer = MidiFileWriter::create(path.string(), false, problem);
    ASSERT_TRUE(writer) << problem;
    // Eight bytes: two deltas of one byte and two messages of three. The limit below is the
    // current size plus 8 + 5, so a second note fits with 5 bytes to spare, while the 40 bytes
    // after it do not.
    const MidiBytes note = trackEvents(1, {0x90, 60, 100, 0x80, 60, 64});
    ASSERT_TRUE(writer->append(note));
    // The file may grow no further: the next write fails part way.
    const auto limitAt = static_cast<rlim_t>(fs::file_size(path) + note.size() + 5);
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with EFBIG, the "File too large" expected below.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before;
    // Only the soft limit goes down. Lowering the hard one could not be undone without privileges.
    limited.rlim_cur = limitAt;
    setrlimit(RLIMIT_FSIZE, &limited);
    // Results are kept and checked after the limit is lifted, since it holds for the whole
    // process, including any file the test runner writes.
    const bool written = writer->append(note);
    const bool more = writer->append(MidiBytes(40, 0x00));
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(written) << "this one fits";
    EXPECT_FALSE(more);
    EXPECT_EQ(writer->problem(), "File too large");
    MidiBytes expected = note;
    expected.insert(expected.end(), note.begin(), note.end());
    expected.insert(expected.end(), {0x00, 0xFF, 0x2F, 0x00});
    EXPECT_EQ(musicTrack(path), expected) << "the file as it was before the refused write";
    EXPECT_FALSE(writer->append(note)) << "no more writing once it failed";
}
