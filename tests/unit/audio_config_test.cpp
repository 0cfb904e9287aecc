// Where the shipped audio settings are looked for: only the program's own
// folders, never the working folder.
#include "sound/audio_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// The expected list is compared as a whole vector, so the order of the candidates and their number
// are checked along with the paths.
struct Case {
    std::string programFolder;
    std::string dataFromProgram;
    std::vector<std::string> expected;
};

TEST(ShippedAudioConfig, CandidatesAreTheProgramsOwnFolders) {
    // In each case with a folder, the file beside the program comes first, then the one in the
    // data folder, with ".." already resolved: "/usr/bin" and "../share/maqam" give
    // "/usr/share/maqam". At the root ".." stays at the root, and an empty folder gives no
    // candidates rather than paths relative to the working folder.
    const std::vector<Case> cases = {
        {"/usr/bin", "../share/maqam", {"/usr/bin/alsoft.conf", "/usr/share/maqam/alsoft.conf"}},
        {"/home/lina/.local/bin", "../share/maqam",
         {"/home/lina/.local/bin/alsoft.conf", "/home/lina/.local/share/maqam/alsoft.conf"}},
        {"/src/maqam/build", "../share/maqam",
         {"/src/maqam/build/alsoft.conf", "/src/maqam/share/maqam/alsoft.conf"}},
        {"/opt/maqam/games", "../data/maqam",
         {"/opt/maqam/games/alsoft.conf", "/opt/maqam/data/maqam/alsoft.conf"}},
        {"/", "../share/maqam", {"/alsoft.conf", "/share/maqam/alsoft.conf"}},
        {"", "../share/maqam", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.programFolder);
        EXPECT_EQ(shippedAudioConfigCandidates(c.programFolder, c.dataFromProgram), c.expected);
    }
}

TEST(ShippedAudioConfig, RunningProgramFolderHoldsTheRunningProgram) {
    const std::string folder = runningProgramFolder();
    if (!posix_platform) {
        // The standard library cannot say: no folder, so no shipped settings.
        EXPECT_EQ(folder, "");
        EXPECT_EQ(shippedAudioConfigCandidates(folder, "../share/maqam"), std::vector<std::string>{});
        return;
    }
    // Stops the test here on an empty string, since front() below needs at least one character.
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
    // Ties the test to its executable's file name: building it under another name fails here.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/audio_config_tests")) << folder;
}

}  // namespace
