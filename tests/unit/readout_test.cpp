// The readout texts, under the C locale and under locales that write numbers
// differently: the built-in piano's frequencies, as they have always read.
#include "music/data.h"
#include "music/readout.h"
#include "music/tuning.h"
#include "sound/piano_tuning.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>

namespace {

// A locale that writes "1.046,5" as German and French users expect.
struct CommaNumbers : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

struct Shown {
    const char* maqam;
    int key;
    bool raised;
    const char* frequency;
    const char* tone;
};

const Shown shown[] = {
    {"Rast", 0, false, "98", "G2"},          {"Rast", 15, false, "440", "A4"},
    {"Rast", 16, false, "479.82", "A%4"},    {"Rast", 24, false, "1046.5", "C6"},
    {"Rast", 15, true, "466.164", "Out of scale"},
    {"Nahawand", 15, true, "439.995", "Out of scale"},
    {"Sigah", 15, false, "523.25", "C5"},    {"Sigah", 0, false, "119.95", "A%2"},
    {"Ajam", 0, false, "87.31", "F2"},
};

void expectShown() {
    for (const Shown& s : shown) {
        const auto tuning = Tuning::make(TuningChoice{s.maqam}, piano_tones);
        ASSERT_TRUE(tuning);
        const KeyTuning& key = tuning->keys()[s.key];
        EXPECT_EQ(frequencyText(s.raised ? key.raisedFrequency : key.frequency), s.frequency)
            << s.maqam << " key " << s.key;
        EXPECT_EQ(toneText(key.tone.name(), s.raised), s.tone);
    }
}

}  // namespace

TEST(Readout, ShowsTheTunedFrequencyAndTone) { expectShown(); }

TEST(Readout, IgnoresTheUsersNumberFormat) {
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new CommaNumbers));
    expectShown();
    EXPECT_EQ(frequencyText(1234567.0), "1.23457e+06");
    std::locale::global(saved);
}

TEST(Readout, IgnoresTheCLocale) {
    // If a German or French locale is installed, the C library's number format must not leak in.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8"}) {
        if (!std::setlocale(LC_ALL, name)) continue;
        try {
            std::locale::global(std::locale(name));
        } catch (const std::runtime_error&) {
        }
        expectShown();
    }
    std::setlocale(LC_ALL, "C");
    std::locale::global(std::locale::classic());
}
