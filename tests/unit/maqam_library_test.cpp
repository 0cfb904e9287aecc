// The maqam library: the shipped files, the reader's rules, names, the
// command line's choice and what the instrument plays from it.
#include "app/music_files.h"
#include "music/data.h"
#include "music/instrument.h"
#include "music/intonation_files.h"
#include "music/maqam.h"
#include "music/maqam_library.h"
#include "app/options.h"
#include "music/tuning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

// Reads the shipped directory afresh on each call, so a test that wants pointers into the library
// must keep the returned object in a variable.
MaqamLibrary shipped() { return readMaqamLibrary({MAQAM_LIBRARY_DIR}); }

MaqamCatalogue shippedCatalogue() { return loadMaqamCatalogue({MAQAM_LIBRARY_DIR}, ""); }

// Positions count quarter tones, 24 to the octave: G3 lies 14 below D4. The parse result is
// dereferenced unchecked, so the argument must be a valid tone name with its octave.
int position(const std::string& tone) { return Tone::parse(tone)->position(); }

// The catalogue the instrument plays from, for one test.
class WithCatalogue : public ::testing::Test {
protected:
    // The catalogue is state shared by the whole process. GoogleTest runs TearDown even after a
    // failed ASSERT, so a test that stops halfway does not leave its maqamat to the next one.
    void TearDown() override { setMaqamCatalogue(MaqamCatalogue()); }
};

}  // namespace

TEST(MaqamLibrary, ShipsFiftyMaqamatInTheNineFamiliesEachWithItsSource) {
    const MaqamLibrary library = shipped();
    // A lower bound, so maqamat can be added to the library without touching this test; the set of
    // families below must match exactly.
    EXPECT_GE(library.maqamat.size(), 50u);
    std::set<std::string> families;
    for (const Maqam& maqam : library.maqamat) {
        families.insert(maqam.family);
        EXPECT_FALSE(maqam.source.empty()) << maqam.name;
    }
    EXPECT_EQ(families, (std::set<std::string>{"Ajam", "Bayati", "Hijaz", "Kurd", "Nahawand", "Nawa Athar", "Rast",
                                               "Saba", "Sikah"}));
}

// Each jins's tones are degrees of the maqam where it stands, the lower one on
// the tonic; the 26 keys rise, with the tonic on A in the register rule's octave.
TEST(MaqamLibrary, EveryMaqamIsBuiltFromItsAjnasAndItsKeysRise) {
    // The loop binds to a data member of a temporary, which keeps the whole library alive until
    // the loop ends. Reaching the maqamat through a function call instead would not give that
    // guarantee before C++23.
    for (const Maqam& maqam : shipped().maqamat) {
        SCOPED_TRACE(maqam.name);
        // The checks below take the first jins unconditionally, so an empty list has to end the
        // test here.
        ASSERT_GE(maqam.ajnas.size(), 2u);
        EXPECT_EQ(maqam.ajnas.front().root, 0);
        // Folds a distance from the tonic into one octave before looking it up. The second
        // addition is there because % keeps the sign in C++: 28 becomes 4, 24 becomes 0, and -3
        // becomes 21.
        const auto isDegree = [&](int above) {
            return std::find(maqam.degrees.begin(), maqam.degrees.end(), ((above % 24) + 24) % 24) !=
                   maqam.degrees.end();
        };
        // A jins's tones from the next one's root up give way to the next one's.
        for (std::size_t j = 0; j < maqam.ajnas.size(); ++j) {
            const JinsPlace& jins = maqam.ajnas[j];
            // The last jins has no successor, so 1000 stands in as a root that its tones cannot
            // reach, and all of them are checked.
            const int next = j + 1 < maqam.ajnas.size() ? maqam.ajnas[j + 1].root : 1000;
            int at = jins.root;
            EXPECT_TRUE(isDegree(at)) << jins.name;
            for (int step : jins.steps) {
                // The sum must advance even for a tone that is not checked, since later steps
                // build on it. With steps 4 3 3 from root 0 the tones are 4, 7 and 10; were the
                // next root 10, the tone at 10 would be left to that next jins.
                if ((at += step) < next) {
                    EXPECT_TRUE(isDegree(at)) << jins.name << " at " << at;
                }
            }
        }
        // The number of keys is settled first because the lines below index the vector directly.
        ASSERT_EQ(maqam.keys.size(), static_cast<std::size_t>(number_of_keys));
        EXPECT_TRUE(std::is_sorted(maqam.keys.begin(), maqam.keys.end(), std::less_equal<int>()));
        EXPECT_EQ(std::adjacent_find(maqam.keys.begin(), maqam.keys.end()), maqam.keys.end());
        EXPECT_EQ(maqam.keys[tonic_key], maqam.tonic);
        // Counting one key per degree up from the tonic key normally lands on the octave: with
        // seven degrees, 24 quarter tones higher. A maqam with its own tones above starts them on
        // that key instead, so it need not play its octave at all; the first of those tones is
        // measured from the tonic too.
        EXPECT_EQ(maqam.keys[tonic_key + static_cast<int>(maqam.degrees.size())] - maqam.tonic,
                  maqam.above.empty() ? 24 : maqam.above.front());
    }
}

TEST(MaqamLibrary, TheEightAreTheirTableToneForTone) {
    const MaqamLibrary library = shipped();
    // The table spells its tones as names while the library holds positions, so each key is turned
    // back into a name before comparing. Comparing whole vectors also catches a missing or extra
    // key.
    for (const TableMaqam& table : maqam_table) {
        const auto entry = std::find_if(library.maqamat.begin(), library.maqamat.end(),
                                        [&](const Maqam& maqam) { return maqam.name == table.name; });
        ASSERT_NE(entry, library.maqamat.end()) << table.name;
        std::vector<std::string> tones;
        for (int key : entry->keys) tones.push_back(Tone::at(key).name());
        EXPECT_EQ(tones, table.tones) << table.name;
    }
}

TEST(MaqamLibrary, AFullerSabaTakesDFlatAboveItsOctave) {
    const MaqamCatalogue catalogue = shippedCatalogue();
    const Maqam* full = catalogue.find("Saba Full");
    ASSERT_NE(full, nullptr);
    std::vector<std::string> from;
    // Key 10 carries the tonic, D4. The run goes from C5 to C#5 and on to D%5 with no D5, and D
    // flat appears as C# because that is how the tone is named.
    for (int key = 10; key < 20; ++key) from.push_back(Tone::at(full->keys[key]).name());
    EXPECT_EQ(from, (std::vector<std::string>{"D4", "D%4", "F4", "F#4", "A4", "A#4", "C5", "C#5", "D%5", "F5"}));
}

TEST(MaqamLibrary, NamesMatchInAnyCaseWithoutSpacesHyphensOrApostrophesAndByAlias) {
    const MaqamCatalogue catalogue = shippedCatalogue();
    const struct {
        const char* asked;
        const char* found;
    } cases[] = {
        {"bayati", "Bayat"},      {"SIKAH", "Sigah"},
        {"Nahawend", "Nahawand"}, {"Hijaz Kar", "Hijazkar"},
        {"hijaz-kar", "Hijazkar"}, {"nahawand murassa", "Nahawand Murassa'"},
        {"Nahawand Murassa\xE2\x80\x99", "Nahawand Murassa'"}, {"rahat al arwah", "Rahat al-Arwah"},
        {"Nawa-Athar", "Nawa Athar"}, {"ajam 'ushayran", "Ajam"},
        {"Rast", "Rast"},
    };
    // The search ignores case and drops separators, including the typographic apostrophe, which is
    // three bytes in UTF-8. An alias leads to the entry's own name, so asking for "bayati" gives
    // "Bayat".
    for (const auto& c : cases) {
        const Maqam* maqam = catalogue.find(c.asked);
        ASSERT_NE(maqam, nullptr) << c.asked;
        EXPECT_EQ(maqam->name, c.found) << c.asked;
    }
    // An empty request matches nothing, and neither does a name with a tonic attached: "Rast@G"
    // has to be split before the lookup, as chooseMaqamat does.
    for (const char* unknown : {"Hijazz", "", "Ra st x", "Rast@G"}) EXPECT_EQ(catalogue.find(unknown), nullptr) << unknown;
    EXPECT_EQ(catalogue.exact("bayati"), nullptr);  // inside the program the names are exact
    // The second argument caps the number of suggestions, and their order is part of what is
    // checked.
    EXPECT_EQ(catalogue.closest("Hijazz", 2), (std::vector<std::string>{"Hijaz", "Hijazkar"}));
}

TEST(MaqamLibrary, TonicsFollowTheRegisterOfTheirNoteNames) {
    const struct {
        const char* text;
        const char* tone;  // nullptr: refused
    } cases[] = {
        {"G", "G3"},       {"F#", "F#4"}, {"A", "A3"},      {"Bb", "A#3"},     {"A%", "A%3"},  {"C", "C4"},
        {"D%", "D%4"},     {"G4", "G4"},  {"Nawa", "G4"},   {"Husayni", "A4"}, {"yakah", "G3"}, {"'Iraq", "A%3"},
        {"Kirdan", "C5"},  {"E%", nullptr}, {"H", nullptr}, {"", nullptr},     {"G 4", nullptr},
    };
    // A note letter without an octave falls between G3 and F#4, so "G" gives G3 but "F#" gives
    // F#4. An octave digit overrides that, as in "G4", and an Arabic note name brings its own
    // register: "Nawa" is G4 while "yakah" is G3.
    for (const auto& c : cases) {
        const auto tonic = parseTonic(c.text);
        if (!c.tone) {
            EXPECT_FALSE(tonic) << c.text;
            // The rest of the loop would build a string from the null pointer that marks a refused
            // text.
            continue;
        }
        ASSERT_TRUE(tonic) << c.text;
        EXPECT_EQ(Tone::at(*tonic).name(), c.tone) << c.text;
    }
}

TEST(MaqamLibrary, TheCommandLineChoosesOneToEightMaqamatWithTheirTonics) {
    const struct {
        std::vector<std::string> arguments;
        bool right;
        std::vector<std::string> maqamat;
    } cases[] = {
        {{"--maqamat", "Huzam,Hijaz@G,Nawa Athar"}, true, {"Huzam", "Hijaz@G", "Nawa Athar"}},
        {{"--maqamat=Sigah@A%, Rast@G4"}, true, {"Sigah@A%", "Rast@G4"}},
        {{"--maqamat", "a,b,c,d,e,f,g,h"}, true, {"a", "b", "c", "d", "e", "f", "g", "h"}},
        {{"--maqamat", "a,b,c,d,e,f,g,h,i"}, false, {}},
        {{"--maqamat", "Hijaz@H"}, false, {}},
        {{"--maqamat", "Hijaz,,Rast"}, false, {}},
        {{"--maqamat", "@G"}, false, {}},
        {{"--maqamat"}, false, {}},
        {{"--maqamat="}, false, {}},
    };
    // Parsing checks the form of the list, not whether the maqamat exist: "a" to "h" pass, and
    // unknown names are left to chooseMaqamat. A ninth entry, an empty entry or name, and an
    // unreadable tonic are refused here. The space after a comma is dropped.
    for (const auto& c : cases) {
        const CommandLine line = parseCommandLine(c.arguments);
        EXPECT_EQ(line.action != CommandLine::Action::Wrong, c.right) << c.arguments[0] << " " << line.problem;
        if (c.right) {
            EXPECT_EQ(line.options.maqamat, c.maqamat);
        }
    }
    EXPECT_EQ(parseCommandLine({"--list-maqamat"}).action, CommandLine::Action::ListMaqamat);
    // Help wins even when it comes after another action.
    EXPECT_EQ(parseCommandLine({"--list-maqamat", "--help"}).action, CommandLine::Action::Help);
    // This option takes no value, so one attached with "=" is an error.
    EXPECT_EQ(parseCommandLine({"--list-maqamat=x"}).action, CommandLine::Action::Wrong);
    EXPECT_EQ(parseCommandLine({"--maqam-library", "my.maqamat"}).options.maqamLibrary, "my.maqamat");
    EXPECT_EQ(parseCommandLine({"--maqam-library"}).action, CommandLine::Action::Wrong);
}

TEST(MaqamLibrary, ChosenMaqamatTakeTheLibraryNameOrTheirNewTonic) {
    const MaqamCatalogue catalogue = shippedCatalogue();
    std::string problem;
    // Each request is a name with an optional "@" and tonic. The results keep the order asked,
    // which the numbered checks below rely on.
    const auto chosen = chooseMaqamat(catalogue, {"bayati", "Hijaz@G", "Rast@G4", "Sigah@A%", "Hijaz@D"}, problem);
    ASSERT_TRUE(chosen) << problem;
    const Maqam* hijaz = catalogue.exact("Hijaz");
    EXPECT_EQ((*chosen)[0].name, "Bayat");
    EXPECT_EQ((*chosen)[1].name, "Hijaz on G");
    EXPECT_EQ((*chosen)[1].tonic, position("G3"));
    // The new tonic changes the displayed name, while the intonation name stays that of the
    // library entry.
    EXPECT_EQ((*chosen)[1].intonationName, "Hijaz");
    // Moving the tonic shifts all the keys by the same distance. From D4 down to G3 is seven
    // semitones, hence 14 quarter tones.
    for (int key = 0; key < number_of_keys; ++key) EXPECT_EQ((*chosen)[1].keys[key], hijaz->keys[key] - 14) << key;
    EXPECT_EQ((*chosen)[2].name, "Rast on G");
    // The octave given in the request is kept: G4, where a bare G would have meant G3.
    EXPECT_EQ((*chosen)[2].tonic, position("G4"));
    EXPECT_EQ((*chosen)[3].name, "Sigah on A%");
    EXPECT_EQ((*chosen)[3].keys[tonic_key], position("A%3"));
    EXPECT_EQ((*chosen)[4].name, "Hijaz");  // its own tonic: the entry itself

    // One unknown name refuses the whole list, although Rast was found. The message then names the
    // request as it was typed.
    EXPECT_FALSE(chooseMaqamat(catalogue, {"Rast", "Hijazz"}, problem));
    EXPECT_EQ(problem, "no maqam 'Hijazz' in the library; the closest: Hijaz, Hijazkar, Hisar "
                       "(--list-maqamat lists them all)");
}

TEST_F(WithCatalogue, TheInstrumentPlaysLibraryMaqamatOnTheDigitsAndProgramChanges) {
    MaqamCatalogue catalogue = shippedCatalogue();
    std::string problem;
    catalogue.setDigits(*chooseMaqamat(catalogue, {"Huzam", "Hijaz@G", "Nawa Athar"}, problem));
    // The catalogue has to be installed before the instrument is created and played, because
    // numberedMaqam and the instrument look maqamat up in it.
    setMaqamCatalogue(std::move(catalogue));

    EXPECT_EQ(numberedMaqam(2), "Hijaz on G");
    // Digits count from 1, and three maqamat were chosen, so digit 4 is empty.
    EXPECT_FALSE(numberedMaqam(4));
    Instrument instrument;
    // Program numbers count from 0, so program 1 is the maqam on digit 2.
    instrument.midiProgram(1);
    EXPECT_EQ(instrument.maqam(), "Hijaz on G");
    // G3 A-flat3 B3 C4 on keys 10..13, in 24-tone equal temperament
    const char* tones[] = {"G3", "G#3", "B3", "C4"};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(instrument.keys()[10 + k].tone.name(), tones[k]);
        EXPECT_NEAR(instrument.keys()[10 + k].frequency, equalFrequency(position(tones[k])), 0.01);
    }
    // Programs 0 to 7 stay reserved for the digits even when fewer are filled. Program 3 is the
    // empty fourth digit, so the current maqam stays.
    instrument.midiProgram(3);  // past the list: nothing
    EXPECT_EQ(instrument.maqam(), "Hijaz on G");
    const std::vector<const Maqam*> listed = maqamCatalogue().programs();
    // Three digits are filled but the difference is two: "Hijaz on G" is a transposed copy, so the
    // library's Hijaz is still reached by program number.
    EXPECT_EQ(listed.size(), maqamCatalogue().listed().size() - 2);  // Huzam and Nawa Athar are on digits
    instrument.midiProgram(8);
    EXPECT_EQ(instrument.maqam(), listed[0]->name);
    // From program 8 on, the number minus 8 is the index into this list. The last valid program is
    // therefore 8 plus the size minus 1, and the next one changes nothing.
    instrument.midiProgram(8 + static_cast<int>(listed.size()) - 1);
    EXPECT_EQ(instrument.maqam(), listed.back()->name);
    instrument.midiProgram(8 + static_cast<int>(listed.size()));  // past the library: nothing
    EXPECT_EQ(instrument.maqam(), listed.back()->name);
    EXPECT_TRUE(instrument.selectMaqam("Huzam"));
    EXPECT_EQ(instrument.keys()[10].tone.name(), "D%4");
    EXPECT_EQ(instrument.keys()[13].tone.name(), "G#4");
}

TEST(MaqamLibrary, ThePlayersFileAddsAndReplacesByName) {
    const MaqamLibrary library = shipped();
    // Passing the shipped ajnas lets this text use Hijaz and Rast without defining them, next to
    // its own Tiny. My Own reaches its octave through Tiny on G at 14, 16 and 18, then two steps
    // of 3 to 21 and 24.
    const MaqamLibrary mine = parseMaqamLibrary({{"mine.maqamat",
                                                  "maqam Hijaz\n family: Hijaz\n tonic: Dukah\n"
                                                  " ajnas: Hijaz on D, Rast on G\n then: 4\n"
                                                  "jins Tiny: 2 2 on C\n"
                                                  "maqam My Own\n family: Mine\n tonic: C\n ajnas: Rast on C, Tiny on G\n"
                                                  " then: 3 3\n"}},
                                                library.ajnas);
    MaqamCatalogue catalogue = shippedCatalogue();
    const std::size_t before = catalogue.listed().size();
    for (const Maqam& maqam : mine.maqamat) catalogue.add(maqam);
    // Hijaz replaces the entry of that name and My Own is new, so two additions make the list one
    // longer.
    EXPECT_EQ(catalogue.listed().size(), before + 1);
    // Key 15 is the sixth degree. Hijaz on D gives 0, 2 and 8, Rast on G gives 10, 14 and 17, and
    // 17 quarter tones above D4 is A%4.
    EXPECT_EQ(Tone::at(catalogue.exact("Hijaz")->keys[15]).name(), "A%4");
    EXPECT_EQ(catalogue.listed().back()->name, "My Own");
}

TEST(MaqamLibrary, ListingGivesFamiliesTonicsAjnasTonesAndPrograms) {
    const std::string listing = maqamListing(shippedCatalogue());
    // The first maqam that is not on a digit gets program 8, since the digits take 0 to 7.
    EXPECT_NE(listing.find("Rast family\n  Rast  (digit 1)\n    tonic C4; Rast on C, Rast on G\n"
                           "    C4 D4 D%4 F4 G4 A4 A%4 C5\n  Rast Nahawand-ending  (program 8)\n"),
              std::string::npos)
        << listing.substr(0, 400);
    EXPECT_NE(listing.find("  Saba Full  (program"), std::string::npos);
    // The printed scale ends on C#5, the tone that Saba Full plays in place of its octave.
    EXPECT_NE(listing.find("    D4 D%4 F4 F#4 A4 A#4 C5 C#5\n"), std::string::npos);
}

// Each broken text gives its file, line and reason.
TEST(MaqamLibrary, BrokenFilesNameTheLineAndTheFault) {
    const std::string head = "jins R: 4 3 3 on C\nmaqam X\n family: F\n tonic: C\n";
    const struct {
        // A std::string rather than a C string, so that the case with a NUL byte can carry its
        // explicit length of 10 and keep what follows the NUL.
        std::string text;
        int line;
        const char* reason;
    } cases[] = {
        {"hello\n", 1, "\"hello\": neither a jins, a maqam, nor a field of one"},
        {"family: Rast\n", 1, "neither a jins"},
        {"jins R 4 3 3 on C\n", 1, "a jins is written \"jins NAME: STEPS on ROOT\""},
        {"jins R: 4 x 3 on C\n", 1, "jins R: \"x\" is not a step of quarter tones (1 to 24)"},
        {"jins R: 4 0 on C\n", 1, "jins R: a step of 0 quarter tones (1 to 24)"},
        {"jins R: 20 20 on C\n", 1, "jins R: its steps span more than an octave"},
        {"jins R: 4 3 3 on H\n", 1, "jins R: \"H\" is not a tone name"},
        {"jins R: 4 3 3\n", 1, "jins R: no \"on ROOT\" after its steps"},
        {"maqam \n", 1, "neither a jins"},
        {"maqam Abcdefghijklmnopqrstuvwxyz\n", 1, "a name longer than 24 characters"},
        {"maqam A@B\n", 1, "a name may not hold \",\" or \"@\""},
        {head + " colour: red\n", 5, "maqam X: no field \"colour\""},
        {head + " tonic: D\n", 5, "maqam X: \"tonic:\" twice"},
        {head, 2, "maqam X: no \"ajnas:\" line"},
        {head + " ajnas: Q on C\n", 5, "maqam X: no jins \"Q\""},
        {head + " ajnas: R on D\n", 5, "maqam X: its first jins must stand on the tonic"},
        {head + " ajnas: R on C, R on C\n", 5, "maqam X: jins R must stand above the jins before it"},
        {head + " ajnas: R\n", 5, "maqam X: write each jins as \"NAME on ROOT\""},
        {head + " ajnas: R on C, R on F\n", 5, "its tones do not reach the octave exactly"},
        {head + " ajnas: R on C, R on G\n then: 2\n", 6, "maqam X: C# above the octave is no degree of it"},
        {head + " ajnas: R on C\n", 5, "its tones do not reach the octave exactly"},
        {head + " ajnas: R on C, R on G\n then: x\n", 6, "maqam X: \"x\" is not a step"},
        {head + " ajnas: R on C, R on G\n above: C# C\n", 6, "the tones above must lie within an octave"},
        {head + " ajnas: R on C, R on G\n above: H\n", 6, "maqam X: \"H\" is not a tone name"},
        {"jins R: 4 3 3 on C\nmaqam X\n family: F\n tonic: C8\n ajnas: R on C\n", 4, "is not a tonic from C2 to B5"},
        {"jins R: 4 3 3 on C\nmaqam X\n family: F\n tonic: Q\n ajnas: R on C\n", 4, "\"Q\" is not a tonic"},
        {head + " ajnas: R on C, R on G\nmaqam x\n family: F\n tonic: C\n ajnas: R on C, R on G\n", 6,
         "maqam x: its name is taken by X (t.maqamat:2)"},
        {std::string("maqam A\0B\n", 10), 1, "a NUL byte"},
        {"jins W: 24 on C\nmaqam X\n family: F\n tonic: C\n ajnas: W on C\n", 2, "its keys leave the range C1 to B7"},
    };
    for (const auto& c : cases) {
        try {
            parseMaqamLibrary({{"t.maqamat", c.text}});
            // Reached only if the text was accepted. The failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "read: " << c.text;
        } catch (const LibraryError& error) {
            EXPECT_EQ(error.file(), "t.maqamat") << c.text;
            EXPECT_EQ(error.line(), c.line) << c.text << error.what();
            EXPECT_NE(error.reason().find(c.reason), std::string::npos) << c.text << "\n" << error.what();
            // Searching backwards from position 0 can match only at the start, so this checks that
            // the message begins with file, line and colon.
            EXPECT_EQ(std::string(error.what()).rfind("t.maqamat:" + std::to_string(c.line) + ": ", 0), 0u);
        }
    }
    // A path that cannot be read raises the same error type as a faulty text, instead of giving an
    // empty library.
    EXPECT_THROW(readMaqamLibrary({"/nonexistent/file.maqamat"}), LibraryError);
}

namespace {

// Quarter tones above the tonic, 50 cents each: the third at 7 is 350 cents in equal temperament.
// The octave is left out.
const std::vector<int> rast_degrees = {0, 4, 7, 10, 14, 18, 21};

ScaleCents edo(int steps) {
    ScaleCents cents;
    // Follows the convention of scale files: the unison is implied and the octave comes last, so
    // edo(12) holds 100 to 1200.
    for (int i = 1; i <= steps; ++i) cents.push_back(1200.0 * i / steps);
    return cents;
}

}  // namespace

// A file of any size read for Rast's seven degrees.
TEST(TuningFiles, EachDegreeTakesTheNearestPitchWithinFiftyCents) {
    ScaleCents gamut26 = edo(24);
    gamut26[6] = 340;   // the third's quarter tone measured low...
    gamut26[20] = 1060; // ...the seventh's high
    // The replacements above use the indices of the plain scale, so they come before the
    // insertions. This one goes right after 340 and moves the later pitches up by one, which is
    // why 1060 is found at 21 below. The order stays rising, and 347 is 3 cents from the third
    // where 340 is 10.
    gamut26.insert(gamut26.begin() + 7, 347);    // and a variant of each nearer
    gamut26.insert(gamut26.begin() + 21, 1052);
    const struct {
        const char* what;
        ScaleCents file;
        std::vector<std::string> names;
        ScaleCents cents;
        // Indices into the degrees, with the tonic as 0, whereas the cents start at the second
        // degree. The third is thus 2 here but entry 1 of the cents.
        std::vector<std::size_t> unmatched;
    } cases[] = {
        {"seven pitches map degree for degree", {204, 342, 498, 702, 906, 1056, 1200}, {},
         {204, 342, 498, 702, 906, 1056, 1200}, {}},
        {"seven pitches even far from the degrees", {100, 200, 300, 400, 500, 600, 1200}, {},
         {100, 200, 300, 400, 500, 600, 1200}, {}},
        {"eight: the nearer variant of the third", {204, 342, 355, 498, 702, 906, 1056, 1200}, {},
         {204, 355, 498, 702, 906, 1056, 1200}, {}},
        {"nine: two variants, none shifts the degrees after them",
         {182, 204, 342, 498, 702, 884, 906, 1055, 1200}, {}, {204, 342, 498, 702, 906, 1055, 1200}, {}},
        {"twelve named pitches", {100, 204, 300, 342, 498, 600, 702, 800, 906, 1000, 1056, 1200}, {},
         {204, 342, 498, 702, 906, 1056, 1200}, {}},
        {"twelve-tone equal: no third and no seventh", edo(12), {}, {200, 350, 500, 700, 900, 1050, 1200}, {2, 6}},
        {"twenty-four", edo(24), {}, {200, 350, 500, 700, 900, 1050, 1200}, {}},
        {"twenty-six", gamut26, {}, {200, 347, 500, 700, 900, 1052, 1200}, {}},
        {"equally near: the first without names", {204, 325, 375, 498, 702, 906, 1056, 1200}, {},
         {204, 325, 498, 702, 906, 1056, 1200}, {}},
        {"equally near: the one named as the degree", {204, 325, 375, 498, 702, 906, 1056, 1200},
         {"C", "D", "D\xE2\x99\xAF", "E1/2\xE2\x99\xAD", "F", "G", "A", "B1/2\xE2\x99\xAD"},
         {204, 375, 498, 702, 906, 1056, 1200}, {}},
    };
    for (const auto& c : cases) {
        // A file with as many pitches as the maqam has degrees is taken in order, however far off.
        // Otherwise the nearest pitch wins: for the third at 350, 355 beats 342. A pitch exactly
        // 50 cents away does not count, so 300 and 400 leave the third of twelve-tone equal
        // unmatched at 350. Names decide between equally near pitches.
        const DegreeFit fit = fitToDegrees(c.file, rast_degrees, c.names);
        ASSERT_EQ(fit.cents.size(), c.cents.size()) << c.what;
        for (std::size_t i = 0; i < c.cents.size(); ++i) EXPECT_NEAR(fit.cents[i], c.cents[i], 1e-9) << c.what << " " << i;
        EXPECT_EQ(fit.unmatched, c.unmatched) << c.what;
    }
    EXPECT_EQ(degreeName(2, position("D%4")), "the third, D%");
}

TEST_F(WithCatalogue, AFolderSaysWhichDegreesAFileLacksAndTakesAliasesAsFileNames) {
    setMaqamCatalogue(shippedCatalogue());
    const std::string folder = ::testing::TempDir() + "maqam-tuning-files";
    // Files left by an interrupted run would otherwise be loaded too, and a leftover rast.ascl
    // would already clash with RAST.scl.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto write = [&](const std::string& name, const std::string& text) {
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before the folder is loaded.
        std::ofstream(folder + "/" + name) << text;
    };
    // A Scala file gives a description, the number of pitches, then one pitch per line. A number
    // with a point is in cents and a ratio such as 2/1 is an interval, so the octave ends the list
    // as the twelfth pitch.
    std::string twelve = "12-tone\n12\n";
    for (int i = 1; i <= 11; ++i) twelve += std::to_string(100 * i) + ".0\n";
    write("RAST.scl", twelve + "2/1\n");
    write("bayati.scl", "B\n7\n150.0\n300.0\n500.0\n700.0\n800.0\n1000.0\n2/1\n");
    write("notes.txt", "not a scale");
    const IntonationLoad loaded = loadIntonation(folder, {});
    ASSERT_EQ(loaded.problem, "");
    ASSERT_TRUE(loaded.intonation);
    EXPECT_EQ(loaded.intonation->maqamat.size(), 2u);
    // The key is the catalogue's name, not the file's, and 2/1 has become 1200 cents. The text
    // file added no entry.
    EXPECT_EQ(loaded.intonation->maqamat.at("Bayat"), (ScaleCents{150, 300, 500, 700, 800, 1000, 1200}));
    // Missing degrees give a note and not a problem: the file is still used for the degrees it
    // does match.
    EXPECT_EQ(loaded.notes, (std::vector<std::string>{folder + "/RAST.scl: no pitch within 50 cents of Rast's third, "
                                                      "D%; the seventh, A%; they keep 24-tone equal temperament"}));
    write("rast.ascl", "! @ABL NOTE_NAMES C\nR\n1\n2/1\n");
    // Both file names lead to Rast, in spite of case and extension, and the load reports a problem
    // instead of picking one.
    EXPECT_NE(loadIntonation(folder, {}).problem.find("two files for Rast"), std::string::npos);
    std::filesystem::remove_all(folder);
}

// Under the arab preset, library maqamat take their ajnas' cents from where
// the preset's own maqamat place them.
TEST_F(WithCatalogue, PresetsGiveLibraryMaqamatTheCentsOfTheirAjnas) {
    setMaqamCatalogue(shippedCatalogue());
    const IntonationLoad arab = loadIntonation("arab", {MAQAM_INTONATION_DIR});
    ASSERT_TRUE(arab.intonation) << arab.problem;
    const struct {
        const char* maqam;
        // Measured from the tonic, octave last. A jins keeps its inner intervals when it moves:
        // Hijaz has 94, 413 and 498 cents above its root, so on G at 702 in Suznak it gives 796,
        // 1115 and 1200, and on G at 360 in Huzam 454, 773 and 858.
        ScaleCents cents;
    } cases[] = {
        // Rast on C as in Rast; Hijaz on G in its form on F, Saba's upper jins.
        {"Suznak", {204, 342, 498, 702, 796, 1115, 1200}},
        // Rast on C, then Bayati, placed by the preset only on D.
        {"Nairuz", {204, 342, 498, 702, 845, 996, 1200}},
        // Sikah as in Sigah; Hijaz on G as on F.
        {"Huzam", {156, 360, 454, 773, 858, 1062, 1200}},
        // Bayati on D as in Bayat, its A beyond the jins in equal temperament, Bayati again on A.
        {"Husayni", {143, 294, 498, 700, 843, 994, 1200}},
        // Nawa Athar: a jins the preset never places keeps equal temperament, Hijaz on G as on F.
        {"Nawa Athar", {200, 300, 600, 700, 794, 1113, 1200}},
        // The eight keep their own files.
        {"Rast", {204, 342, 498, 702, 906, 1056, 1200}},
    };
    for (const auto& c : cases) {
        // A maqam without an entry makes at() throw, which fails the test.
        const ScaleCents& got = arab.intonation->maqamat.at(c.maqam);
        ASSERT_EQ(got.size(), c.cents.size()) << c.maqam;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.cents[i], 1e-9) << c.maqam << " " << i;
    }
}
