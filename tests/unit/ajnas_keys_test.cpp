// Where the shipped maqamat's ajnas lie on the 26 keys, and the window
// following them as the maqam changes.
#include "app/music_files.h"
#include "music/ajnas_keys.h"
#include "music/instrument.h"
#include "music/maqam.h"
#include "screen/screen_model.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// "Rast 3-6" for a lower jins on keys 3 to 6, "^Nahawand 6-10" for an upper one.
std::string described(const std::vector<JinsOnKeys>& ajnas) {
    std::ostringstream out;
    for (const JinsOnKeys& jins : ajnas)
        out << (out.tellp() ? " " : "") << (jins.upper ? "^" : "") << jins.name << " " << jins.firstKey << "-"
            << jins.lastKey;
    return out.str();
}

std::vector<int> numbers(const std::string& text) {
    std::vector<int> all;
    std::istringstream in(text);
    for (int n; in >> n;) all.push_back(n);
    return all;
}

struct Case {
    const char* maqam;
    const char* tonic;  // moved there; nullptr: its own
    const char* ajnas;
    const char* tonics;
    const char* ghammaz;
};

// Worked out from the library's entries: seven degrees an octave put the
// tonic on keys 3, 10, 17 and 24 (R, A, K, N).
const Case cases[] = {
    // Rast on C, Rast on G: the upper jins on the fifth degree, one key above the lower's last.
    {"Rast", nullptr, "^Rast 0-3 Rast 3-6 ^Rast 7-10 Rast 10-13 ^Rast 14-17 Rast 17-20 ^Rast 21-24 Rast 24-25",
     "3 10 17 24", "0 7 14 21"},
    // Bayati on D, Nahawand (five tones) on G: the upper jins on the fourth degree, sharing it.
    {"Bayat", nullptr,
     "^Nahawand 0-3 Bayati 3-6 ^Nahawand 6-10 Bayati 10-13 ^Nahawand 13-17 Bayati 17-20 ^Nahawand 20-24 Bayati 24-25",
     "3 10 17 24", "6 13 20"},
    // On G3: Rast on G, Bayati on D.
    {"Yakah", nullptr, "^Bayati 0-3 Rast 3-6 ^Bayati 7-10 Rast 10-13 ^Bayati 14-17 Rast 17-20 ^Bayati 21-24 Rast 24-25",
     "3 10 17 24", "0 7 14 21"},
    // Moved to another tonic, every jins stays on its keys.
    {"Bayat", "G",
     "^Nahawand 0-3 Bayati 3-6 ^Nahawand 6-10 Bayati 10-13 ^Nahawand 13-17 Bayati 17-20 ^Nahawand 20-24 Bayati 24-25",
     "3 10 17 24", "6 13 20"},
    // Saba on D, Hijaz on F: the upper jins from the third degree, two keys inside the lower;
    // C (keys 2, 9, 16, 23) lies in neither.
    {"Saba", nullptr, "^Hijaz 0-1 Saba 3-6 ^Hijaz 5-8 Saba 10-13 ^Hijaz 12-15 Saba 17-20 ^Hijaz 19-22 Saba 24-25",
     "3 10 17 24", "5 12 19"},
    // Sikah on E half-flat (three tones), Rast on G: the upper jins on the third degree.
    {"Sigah", nullptr, "^Rast 0-1 Sikah 3-5 ^Rast 5-8 Sikah 10-12 ^Rast 12-15 Sikah 17-19 ^Rast 19-22 Sikah 24-25",
     "3 10 17 24", "5 12 19"},
};

MaqamCatalogue shippedCatalogue() { return loadMaqamCatalogue({MAQAM_LIBRARY_DIR}, ""); }

}  // namespace

TEST(AjnasOnKeys, LowerAndUpperJinsTonicAndGhammazOnEveryOctave) {
    const MaqamCatalogue catalogue = shippedCatalogue();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.maqam) + (c.tonic ? std::string(" on ") + c.tonic : ""));
        const Maqam* maqam = catalogue.find(c.maqam);
        ASSERT_NE(maqam, nullptr);
        const Maqam played = c.tonic ? onTonic(*maqam, *parseTonic(c.tonic)) : *maqam;
        const AjnasOnKeys found = ajnasOnKeys(played);
        EXPECT_EQ(described(found.ajnas), c.ajnas);
        EXPECT_EQ(found.tonics, numbers(c.tonics));
        EXPECT_EQ(found.ghammaz, numbers(c.ghammaz));
    }
}

TEST(AjnasOnKeys, AToneChangedAboveTheOctaveLeavesItsJinsTheKeysOfTheOthers) {
    // Saba Full plays D-flat (K) in place of the upper D: no tonic there, and
    // that octave's Saba covers the tones it keeps (L to X).
    const MaqamCatalogue catalogue = shippedCatalogue();
    const Maqam* maqam = catalogue.find("Saba Full");
    ASSERT_NE(maqam, nullptr);
    const AjnasOnKeys found = ajnasOnKeys(*maqam);
    EXPECT_EQ(described(found.ajnas),
              "^Hijaz 0-1 Saba 3-6 ^Hijaz 5-8 Saba 10-13 ^Hijaz 12-15 Saba 18-20 ^Hijaz 19-22 Saba 24-25");
    EXPECT_EQ(found.tonics, numbers("3 10 24"));
    EXPECT_EQ(found.ghammaz, numbers("5 12 19"));
}

TEST(AjnasOnKeys, NothingForAMaqamWithoutAjnas) {
    const MaqamCatalogue table;  // the digit keys' eight, without the library
    const AjnasOnKeys found = ajnasOnKeys(*table.exact("Rast"));
    EXPECT_TRUE(found.ajnas.empty());
    EXPECT_TRUE(found.tonics.empty());
    EXPECT_TRUE(found.ghammaz.empty());
}

TEST(AjnasOnKeys, TheWindowFollowsTheMaqam) {
    setMaqamCatalogue(shippedCatalogue());
    {
        Instrument instrument;
        ScreenModel screen(instrument);
        instrument.addListener(screen);
        EXPECT_EQ(described(screen.state().ajnas.ajnas), described(ajnasOnKeys(*maqamCatalogue().exact("Rast")).ajnas));
        ASSERT_TRUE(instrument.selectMaqam("Bayat"));
        EXPECT_TRUE(screen.takeChange());
        EXPECT_EQ(screen.state().ajnas, ajnasOnKeys(*maqamCatalogue().exact("Bayat")));
        EXPECT_EQ(screen.state().ajnas.ghammaz, numbers("6 13 20"));
        instrument.removeListener(screen);
    }
    setMaqamCatalogue(MaqamCatalogue());
}
