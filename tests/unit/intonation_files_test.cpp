// Intonations made from scale files already read: which of a folder's files
// belong to which maqam, and what a folder's or a gamut's scales give.
#include "app/music_files.h"
#include "music/intonation_files.h"
#include "music/maqam.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The shipped library's catalogue, for the maqamat the files are named after.
class IntonationFiles : public ::testing::Test {
protected:
    void SetUp() override { setMaqamCatalogue(loadMaqamCatalogue({MAQAM_LIBRARY_DIR}, "")); }
    void TearDown() override { setMaqamCatalogue(MaqamCatalogue()); }
};

std::vector<double> edo(int steps) {
    std::vector<double> cents;
    for (int i = 1; i <= steps; ++i) cents.push_back(1200.0 * i / steps);
    return cents;
}

}  // namespace

// Files named after maqamat or aliases, in any case, in path order; others
// left alone; a second file for one maqam ends the list and is named.
TEST_F(IntonationFiles, FolderFilesAreMatchedToMaqamatInPathOrder) {
    const struct {
        std::string what;
        std::vector<std::string> paths;
        std::vector<std::pair<std::string, std::string>> files;  // path, maqam
        std::string problem;
    } cases[] = {
        {"names, aliases and other files",
         {"f/rast.scl", "f/notes.txt", "f/zzz.scl", "f/Bayati.ascl", "f/nawa-athar.scl", "f/rast.txt"},
         {{"f/Bayati.ascl", "Bayat"}, {"f/nawa-athar.scl", "Nawa Athar"}, {"f/rast.scl", "Rast"}},
         ""},
        {"two files for one maqam",
         {"f/saba.scl", "f/rast.scl", "f/bayati.scl", "f/RAST.ascl"},
         {{"f/RAST.ascl", "Rast"}, {"f/bayati.scl", "Bayat"}},
         "f/RAST.ascl and f/rast.scl: two files for Rast"},
        {"none", {}, {}, ""},
    };
    for (const auto& c : cases) {
        const MaqamScaleFiles chosen = maqamScaleFiles(c.paths);
        std::vector<std::pair<std::string, std::string>> files;
        for (const MaqamScaleFile& file : chosen.files) files.emplace_back(file.path, file.maqam->name);
        EXPECT_EQ(files, c.files) << c.what;
        EXPECT_EQ(chosen.problem, c.problem) << c.what;
    }
}

TEST_F(IntonationFiles, FolderScalesFitEachMaqamsDegreesAndSayWhatTheyLack) {
    const Maqam* rast = maqamCatalogue().find("Rast");
    const Maqam* bayat = maqamCatalogue().find("Bayati");
    ASSERT_TRUE(rast && bayat);
    Scale twelve;
    twelve.cents = edo(12);
    Scale bayati;
    bayati.cents = {150, 300, 500, 700, 800, 1000, 1200};
    const IntonationLoad loaded = intonationFromScales("mine", {{"f/rast.scl", rast, twelve}, {"f/b.scl", bayat, bayati}});
    ASSERT_TRUE(loaded.intonation);
    EXPECT_EQ(loaded.problem, "");
    EXPECT_EQ(loaded.intonation->description, "mine");
    EXPECT_EQ(loaded.intonation->maqamat.at("Bayat"), bayati.cents);
    EXPECT_EQ(loaded.intonation->maqamat.at("Rast"), (ScaleCents{200, 350, 500, 700, 900, 1050, 1200}));
    EXPECT_EQ(loaded.notes, (std::vector<std::string>{"f/rast.scl: no pitch within 50 cents of Rast's third, D%; "
                                                      "the seventh, A%; they keep 24-tone equal temperament"}));
}

TEST(IntonationGamut, QuarterTonesFromCDescribedByTheScaleOrTheFileName) {
    Scale quarter;
    quarter.description = "Quarter tones";
    quarter.cents = edo(24);
    const IntonationLoad full = intonationFromGamut("dir/q.scl", quarter);
    ASSERT_TRUE(full.intonation);
    EXPECT_EQ(full.intonation->description, "Quarter tones");
    EXPECT_EQ(full.intonation->gamut, quarter.cents);
    EXPECT_TRUE(full.notes.empty());

    Scale semitones;
    semitones.cents = edo(12);
    const IntonationLoad twelve = intonationFromGamut("dir/twelve.scl", semitones);
    ASSERT_TRUE(twelve.intonation);
    EXPECT_EQ(twelve.intonation->description, "twelve.scl");
    ASSERT_EQ(twelve.intonation->gamut.size(), 24u);
    EXPECT_DOUBLE_EQ(twelve.intonation->gamut[0], 50) << "C half-sharp keeps equal temperament";
    EXPECT_DOUBLE_EQ(twelve.intonation->gamut[1], 100);
    ASSERT_EQ(twelve.notes.size(), 1u);
    EXPECT_EQ(twelve.notes[0].rfind("dir/twelve.scl: no pitch within 50 cents of ", 0), 0u) << twelve.notes[0];
    EXPECT_NE(twelve.notes[0].find(" above C; they keep 24-tone equal temperament"), std::string::npos);
}

TEST(IntonationGamut, AFolderIsNamedByItsLastPart) {
    const std::pair<std::string, std::string> cases[] = {
        {"x/arab", "arab"}, {"x/arab/", "arab"}, {"mine", "mine"}, {"/", "/"}};
    for (const auto& [folder, name] : cases) EXPECT_EQ(folderIntonationName(folder), name) << folder;
}
