// Intonations made from scale files already read: which of a folder's files
// belong to which maqam, and what a folder's or a gamut's scales give.
#include "app/music_files.h"
#include "music/intonation_files.h"
#include "music/maqam.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace {

// The shipped library's catalogue, for the maqamat the files are named after.
class IntonationFiles : public ::testing::Test {
protected:
    // The catalogue is global state, so it must be in place before a test looks up a maqam or
    // matches a file name to one. Each test of the fixture loads it afresh.
    void SetUp() override { setMaqamCatalogue(loadMaqamCatalogue({MAQAM_LIBRARY_DIR}, "")); }
    // Puts an empty catalogue back, so that tests run later in the same program do not come to
    // depend on the shipped maqamat.
    void TearDown() override { setMaqamCatalogue(MaqamCatalogue()); }
};

// The pitches of an octave cut into equal steps, in the form of a scale's cents: the tonic's 0 is
// left out and the octave's 1200 closes the list. edo(12) gives 100, 200, ... 1200, so degree d
// stands at index d - 1.
std::vector<double> edo(int steps) {
    std::vector<double> cents;
    for (int i = 1; i <= steps; ++i) cents.push_back(1200.0 * i / steps);
    return cents;
}

}  // namespace

// Files named after maqamat or aliases, in any case, in path order; others
// left alone; a second file for one maqam ends the list and is named.
TEST_F(IntonationFiles, FolderFilesAreMatchedToMaqamatInPathOrder) {
    // Path order here is plain character order, capitals before small letters. The second case
    // sorts to f/RAST.ascl, f/bayati.scl, f/rast.scl, f/saba.scl: the third is Rast again, so the
    // list ends with two files and Saba's is not reached, though it came first in the input.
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
        // Takes the name from the catalogue's entry, not from the path, so a file called by an
        // alias, such as Bayati, has to come out as Bayat.
        for (const MaqamScaleFile& file : chosen.files) files.emplace_back(file.path, file.maqam->name);
        EXPECT_EQ(files, c.files) << c.what;
        EXPECT_EQ(chosen.problem, c.problem) << c.what;
    }
}

// The two scales show both outcomes: Bayat's file supplies its seven degrees as they are, while
// twelve equal steps cannot supply Rast's two half-flat degrees.
TEST_F(IntonationFiles, FolderScalesFitEachMaqamsDegreesAndSayWhatTheyLack) {
    const Maqam* rast = maqamCatalogue().find("Rast");
    // Looked up by its alias; the result below is keyed by the maqam's main name, Bayat.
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
    // The third at 350 lies between the file's 300 and 400, exactly 50 cents from either, and that
    // already counts as too far; the same goes for 1050 between 1000 and 1100. Both keep their
    // equal-tempered values, and the other degrees come from the file.
    EXPECT_EQ(loaded.intonation->maqamat.at("Rast"), (ScaleCents{200, 350, 500, 700, 900, 1050, 1200}));
    // One line for the whole file, with the degrees it lacks joined by a semicolon, not one line
    // for each.
    EXPECT_EQ(loaded.notes, (std::vector<std::string>{"f/rast.scl: no pitch within 50 cents of Rast's third, D%; "
                                                      "the seventh, A%; they keep 24-tone equal temperament"}));
}

namespace {

// Rast's Arab intonation with a reference pitch for one degree.
Scale referenced(std::size_t degree, double frequency, int octave = 4, std::string problem = "") {
    // The 6 given to the reference is its line number in the file, which the notes repeat as
    // "f/rast.ascl:6:". Degree 0 is not in the cents, so degree 2 is 342 and degree 4 is 702; the
    // closing 1200 is the tonic again, which leaves degrees 0 to 6.
    Scale scale;
    scale.cents = {204, 342, 498, 702, 906, 1056, 1200};
    scale.reference = ReferencePitch{6, octave, degree, frequency, std::move(problem)};
    return scale;
}

// Every 1200 cents double the frequency, and negative cents go down: 1180 above C4 is 20 cents
// below the C an octave higher.
double hzAbove(double hz, double cents) { return hz * std::pow(2.0, cents / 1200); }

}  // namespace

// A reference pitch moves degree 0 so that its degree sounds at its
// frequency in any octave, when it lies within 50 cents of where that degree
// is otherwise tuned; else, and for a line that cannot be used, one line says why.
TEST(IntonationReference, MovesTheScaleWithin50CentsAndSaysWhyNot) {
    // The argument counts quarter tones, 24 to the octave; 96 is C4, about 261.63 Hz.
    const double c4 = equalFrequency(96);
    const std::string ignored = "f/rast.ascl:6: REFERENCE_PITCH not used: ";
    // The distance is taken to the nearest octave of the degree, and the octave number in the line
    // plays no part. A4 is 900 cents above C4, so it counts as 300 below the next C and is
    // refused. For the fifth, 682 against the scale's own 702 gives a shift of -20. The cases at
    // 49.9 and 50.1 cents sit on either side of the limit.
    const struct {
        std::string what;
        Scale scale;
        bool used;
        double cents;
        std::string note;
    } cases[] = {
        {"no reference", Scale{"", {204, 1200}, {}, "", std::nullopt}, false, 0, ""},
        {"C4 as octave 3", referenced(0, 261.6256, 3), true, 0, ""},
        {"C4 as octave 4", referenced(0, 261.6256, 4), true, 0, ""},
        {"C3 said to be octave 4", referenced(0, 261.6256 / 2, 4), true, 0, ""},
        {"C6", referenced(0, 261.6256 * 4, 1), true, 0, ""},
        {"20 cents above the tonic", referenced(0, hzAbove(c4, 20)), true, 20, ""},
        {"20 cents below the tonic, an octave up", referenced(0, hzAbove(c4, 1180)), true, -20, ""},
        {"the fifth (702) 20 cents low", referenced(4, hzAbove(c4, 682)), true, -20, ""},
        {"the third (342) exactly", referenced(2, hzAbove(c4, 342 - 2400)), true, 0, ""},
        {"49.9 cents above", referenced(0, hzAbove(c4, 49.9)), true, 49.9, ""},
        {"50.1 cents below", referenced(0, hzAbove(c4, -50.1)), false, 0,
         ignored + "254.163 Hz is 50.1 cents below degree 0 as tuned here (261.63 Hz, in any octave), more than 50"},
        {"60 cents above the tonic", referenced(0, hzAbove(c4, 60)), false, 0,
         ignored + "270.852 Hz is 60.0 cents above degree 0 as tuned here (261.63 Hz, in any octave), more than 50"},
        {"60 cents below the third", referenced(2, hzAbove(c4, 282)), false, 0,
         ignored + "307.909 Hz is 60.0 cents below degree 2 as tuned here (318.77 Hz, in any octave), more than 50"},
        {"A4 given for the tonic", referenced(0, 440), false, 0,
         ignored + "440 Hz is 300.0 cents below degree 0 as tuned here (261.63 Hz, in any octave), more than 50"},
        {"a degree the file lacks", referenced(7, 523.25), false, 0,
         ignored + "the file has no degree 7 (it has 0 to 6)"},
        {"a broken line", referenced(0, 0, 4, "the frequency is not a positive finite number: \"0\""), false, 0,
         ignored + "the frequency is not a positive finite number: \"0\""},
    };
    for (const auto& c : cases) {
        const ReferenceShift shift = referenceShift("f/rast.ascl", c.scale, c4);
        EXPECT_EQ(shift.used, c.used) << c.what;
        // The tolerance leaves room for 261.6256 being a rounded C4, off by about 0.0002 cents. A
        // reference that is not used must give a shift of 0.
        EXPECT_NEAR(shift.cents, c.cents, 1e-3) << c.what;
        EXPECT_EQ(shift.note, c.note) << c.what;
    }
}

// The same frequency under either octave number gives the same intonation;
// a refused reference leaves the maqam on its equal-tempered tonic.
TEST_F(IntonationFiles, AFoldersReferencesShiftTheirMaqamsTonics) {
    const Maqam* rast = maqamCatalogue().find("Rast");
    const Maqam* bayat = maqamCatalogue().find("Bayati");
    ASSERT_TRUE(rast && bayat);
    // Four quarter tones above C4 is D4, the tonic of Bayat, against which its reference is
    // measured.
    const double d4 = equalFrequency(96 + 4);
    for (int octave : {3, 4}) {
        Scale bayati = referenced(0, hzAbove(d4, -20), octave);
        bayati.cents = {143, 294, 498, 707, 792, 996, 1200};
        // Rast's reference is 60 cents high, so it is refused and leaves a note; Bayat's, 20 cents
        // low, is used and leaves none.
        const IntonationLoad loaded = intonationFromScales(
            "mine", {{"f/rast.ascl", rast, referenced(0, hzAbove(equalFrequency(96), 60))}, {"f/b.ascl", bayat, bayati}});
        ASSERT_TRUE(loaded.intonation);
        const auto& shifts = loaded.intonation->tonicShifts;
        // A refused reference adds no entry at all, not one of zero, so only Bayat is in the map.
        ASSERT_EQ(shifts.size(), 1u) << octave;
        // The tonic's place in quarter tones above C, the same 4 as in d4.
        EXPECT_EQ(shifts.at("Bayat").position, 4);
        EXPECT_NEAR(shifts.at("Bayat").cents, -20, 1e-6);
        EXPECT_EQ(loaded.intonation->maqamat.at("Bayat"), bayati.cents) << "the file's own cents";
        ASSERT_EQ(loaded.notes.size(), 1u);
        // Searching backwards from position 0 can match only at the very start, so this checks how
        // the note begins.
        EXPECT_EQ(loaded.notes[0].rfind("f/rast.ascl:6: REFERENCE_PITCH not used: ", 0), 0u) << loaded.notes[0];
    }
}

TEST(IntonationReference, AGamutsReferenceShiftsItsC) {
    Scale quarter;
    quarter.cents = edo(24);
    // Degree 18 of 24 equal steps is 900 cents above C, which is A. The whole gamut moves by what
    // A needs, so the shift of C equals A's distance from 440 Hz.
    quarter.reference = ReferencePitch{1, 4, 18, 445, ""};  // A4 at 445 Hz: 19.56 cents above 440
    const IntonationLoad loaded = intonationFromGamut("q.scl", quarter);
    ASSERT_TRUE(loaded.intonation);
    EXPECT_NEAR(loaded.intonation->gamutShift, 1200 * std::log2(445.0 / 440), 1e-6);
    EXPECT_TRUE(loaded.notes.empty());

    quarter.reference->frequency = 415.3;  // A4 a semitone low: refused, C stays
    const IntonationLoad low = intonationFromGamut("q.scl", quarter);
    EXPECT_EQ(low.intonation->gamutShift, 0);
    ASSERT_EQ(low.notes.size(), 1u);
    // The distance is told from the named degree's own pitch, 440 Hz for A, not from C, although
    // it is C that would have moved.
    EXPECT_EQ(low.notes[0], "q.scl:1: REFERENCE_PITCH not used: 415.3 Hz is 100.0 cents below degree 18 as tuned "
                            "here (440.00 Hz, in any octave), more than 50");
}

TEST(IntonationGamut, QuarterTonesFromCDescribedByTheScaleOrTheFileName) {
    Scale quarter;
    quarter.description = "Quarter tones";
    quarter.cents = edo(24);
    const IntonationLoad full = intonationFromGamut("dir/q.scl", quarter);
    ASSERT_TRUE(full.intonation);
    EXPECT_EQ(full.intonation->description, "Quarter tones");
    // A gamut holds 24 entries, the quarter tones above C from 50 to 1200 cents; a file with just
    // these pitches passes through unchanged.
    EXPECT_EQ(full.intonation->gamut, quarter.cents);
    EXPECT_TRUE(full.notes.empty());

    Scale semitones;
    semitones.cents = edo(12);
    const IntonationLoad twelve = intonationFromGamut("dir/twelve.scl", semitones);
    ASSERT_TRUE(twelve.intonation);
    // With no description in the scale, the file's name stands in, without its folder but with its
    // extension.
    EXPECT_EQ(twelve.intonation->description, "twelve.scl");
    ASSERT_EQ(twelve.intonation->gamut.size(), 24u);
    // Index 0 is the first quarter tone above C, not C itself. Its 50 cents lie exactly 50 from
    // both C and the file's 100, so no pitch is near enough; index 1 finds the file's 100.
    EXPECT_DOUBLE_EQ(twelve.intonation->gamut[0], 50) << "C half-sharp keeps equal temperament";
    EXPECT_DOUBLE_EQ(twelve.intonation->gamut[1], 100);
    ASSERT_EQ(twelve.notes.size(), 1u);
    EXPECT_EQ(twelve.notes[0].rfind("dir/twelve.scl: no pitch within 50 cents of ", 0), 0u) << twelve.notes[0];
    EXPECT_NE(twelve.notes[0].find(" above C; they keep 24-tone equal temperament"), std::string::npos);
}

// A slash at the end does not count as an empty last part, and the root, which has no other part,
// keeps its slash as its name.
TEST(IntonationGamut, AFolderIsNamedByItsLastPart) {
    const std::pair<std::string, std::string> cases[] = {
        {"x/arab", "arab"}, {"x/arab/", "arab"}, {"mine", "mine"}, {"/", "/"}};
    for (const auto& [folder, name] : cases) EXPECT_EQ(folderIntonationName(folder), name) << folder;
}
