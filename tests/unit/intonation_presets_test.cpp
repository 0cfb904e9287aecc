// The intonation presets shipped as scale files: each must read, and give the
// cents its source publishes, to the 0.1 cent printed.
#include "app/music_files.h"
#include "music/scala.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <string>

namespace {

const std::string presets = MAQAM_INTONATION_DIR;

// The degrees 1..6 above the tonic, in cents, as published.
using Degrees = std::array<double, 6>;

const std::map<std::string, Degrees> arab = {
    // Egyptian practice of the mid-20th century (the degree values of Sami
    // Abu Shumays' Rast and Bayati tunings for Ableton Live 12).
    {"rast", {204, 342, 498, 702, 906, 1056}},
    {"bayat", {143, 294, 498, 707, 792, 996}},
    {"hijaz", {90, 388, 498, 707, 792, 996}},
    {"saba", {143, 294, 388, 707, 792, 996}},
    {"kurd", {90, 294, 498, 707, 792, 996}},
    // The same sets read from another degree: Rast from its third (E
    // half-flat), Kurd from its sixth (B-flat) and from its fourth (G).
    {"sigah", {156, 360, 564, 714, 858, 1062}},
    {"ajam", {204, 408, 498, 702, 906, 1115}},
    {"nahawand", {209, 294, 498, 702, 792, 996}},
};

const std::map<std::string, Degrees> turkish = {
    // Arel-Ezgi-Uzdilek, in Pythagorean cents as its tables print them.
    {"rast", {203.9, 384.4, 498, 702, 905.9, 1086.3}},
    {"bayat", {180.5, 294.1, 498, 702, 792.2, 996.1}},
    {"hijaz", {113.7, 384.4, 498, 702, 882.4, 996.1}},
    {"saba", {180.5, 294.1, 407.8, 702, 792.2, 996.1}},
    {"kurd", {90.2, 294.1, 498, 702, 792.2, 996.1}},
    {"nahawand", {203.9, 294.1, 498, 702, 792.2, 996.1}},
    {"ajam", {203.9, 407.8, 498, 702, 905.9, 1109.8}},
    // Segah: the Rast gamut read from its third, 8192/6561, in exact ratios.
    {"sigah", {113.69, 317.60, 521.51, 701.96, 815.64, 1019.55}},
};

Scale preset(const std::string& intonation, const std::string& maqam) {
    return readScaleFile(presets + "/" + intonation + "/" + maqam + ".ascl");
}

// The tables print 0.1 cent, so half that, and a hair more: they print 180.5
// for 65536/59049, 180.44999 cents.
constexpr double printed_within = 0.0501;

void expectPublished(const std::string& intonation, const std::map<std::string, Degrees>& table) {
    for (const auto& [maqam, degrees] : table) {
        SCOPED_TRACE(intonation + "/" + maqam);
        try {
            const Scale scale = preset(intonation, maqam);
            ASSERT_EQ(scale.cents.size(), 7u);
            EXPECT_NEAR(scale.period(), 1200, 1e-9);
            for (std::size_t i = 0; i < degrees.size(); ++i) EXPECT_NEAR(scale.cents[i], degrees[i], printed_within) << "degree " << i + 1;
            EXPECT_FALSE(scale.description.empty());
            EXPECT_FALSE(scale.source.empty());
        } catch (const ScaleError& error) {
            ADD_FAILURE() << error.what();
        }
    }
}

// The degrees of `scale` read from its degree `from` (0 = the tonic).
Degrees readFrom(const Scale& scale, int from) {
    std::array<double, 7> set{};  // degrees 0..6
    for (int i = 1; i < 7; ++i) set[i] = scale.cents[i - 1];
    Degrees out{};
    for (int i = 1; i <= 6; ++i) {
        const int j = from + i;
        out[i - 1] = (j < 7 ? set[j] : set[j - 7] + 1200) - set[from];
    }
    return out;
}

}  // namespace

TEST(IntonationPresets, ArabAsPublished) { expectPublished("arab", arab); }

TEST(IntonationPresets, TurkishAsPublished) { expectPublished("turkish", turkish); }

// The maqamat a source does not give alone are its sets read from another
// degree, exactly (the files' own numbers, not the rounded tables).
TEST(IntonationPresets, DerivedFromTheSameSets) {
    struct Case {
        const char* intonation;
        const char* maqam;
        const char* from;
        int degree;
    };
    const Case cases[] = {
        {"arab", "sigah", "rast", 2},
        {"arab", "ajam", "kurd", 5},
        {"arab", "nahawand", "kurd", 3},
        {"turkish", "sigah", "rast", 2},
    };
    for (const Case& c : cases) {
        const Scale scale = preset(c.intonation, c.maqam);
        const Degrees expected = readFrom(preset(c.intonation, c.from), c.degree);
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(scale.cents[i], expected[i], 1e-9) << c.intonation << "/" << c.maqam << " degree " << i + 1;
    }
}

// Equal temperament is what a missing file means: its folder holds no scale.
TEST(IntonationPresets, EqualHasNoScaleFiles) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(presets + "/equal")) {
        const std::string extension = entry.path().extension().string();
        EXPECT_TRUE(extension != ".scl" && extension != ".ascl") << entry.path();
        ++files;
    }
    EXPECT_GE(files, 1);  // its README
}
