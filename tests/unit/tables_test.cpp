// Laws the tone and maqam tables must obey.
#include "music/data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

const std::vector<std::string> maqam_names = {"Rast", "Ajam",  "Sigah", "Bayat",
                                              "Kurd", "Hijaz", "Saba",  "Nahawand"};

// Semitones from C of a pitch class, for the equal-temperament law below;
// the "%" classes sit half a semitone below the next letter.
double classStep(const std::string& pitchClass) {
    // A class missing here makes at() throw, so a tone with a new spelling fails the law instead
    // of getting a wrong pitch.
    static const std::map<std::string, double> steps = {
        {"C", 0},  {"C#", 1}, {"D", 2},    {"D#", 3}, {"D%", 3.5}, {"E", 4},  {"F", 5},
        {"F#", 6}, {"G", 7},  {"G#", 8},   {"A", 9},  {"A#", 10},  {"A%", 10.5}, {"B", 11}};
    return steps.at(pitchClass);
}

// The last character is read as the octave digit and the rest as the class, so the name must not
// be empty and its octave must be one digit.
double equalTempered(const std::string& tone) {
    const int octave = tone.back() - '0';
    // Counting from A makes A4 come to 0. "A%4" gives 10.5 - 9 + 0 = 1.5 semitones, and so about
    // 479.823 Hz.
    const double semitonesFromA4 = classStep(tone.substr(0, tone.size() - 1)) - 9 + 12 * (octave - 4);
    return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0);
}

}  // namespace

TEST(Tables, SizesAndNames) {
    EXPECT_EQ(tones.size(), 68u);
    ASSERT_EQ(maqams.size(), 8u);
    for (const auto& name : maqam_names) {
        // With the size fixed at eight, finding these eight different names also rules out any
        // other maqam. The assertion stops the test before at() could throw.
        ASSERT_EQ(maqams.count(name), 1u) << name;
        EXPECT_EQ(maqams.at(name).size(), static_cast<std::size_t>(number_of_keys)) << name;
    }
}

TEST(Tables, EveryToneIsEqualTempered) {
    for (const auto& [name, hz] : tones) {
        const double exact = equalTempered(name);
        if (name.find('%') != std::string::npos) {
            // Quarter tones are cut, not rounded, to 0.01 Hz.
            EXPECT_LE(hz, exact + 1e-4) << name;
            // A cut value lies less than 0.01 below the exact one; the 1e-4 allows for single
            // precision.
            EXPECT_GT(hz, exact - 0.01 - 1e-4) << name;
        } else {
            EXPECT_NEAR(hz, exact, 0.005 + 1e-4) << name;
        }
    }
}

TEST(Tables, LookupsAreExactAndCaseSensitive) {
    EXPECT_EQ(tones.at("F4"), sample_frequency);
    EXPECT_EQ(tones.at("A%4"), 479.82f);
    for (const char* absent : {"D%2", "A%6", "a4", "a%4", "f4", "E#4", "B#3", "C7", ""})
        EXPECT_EQ(tones.count(absent), 0u) << absent;
    for (const char* absent : {"rast", "RAST", "Nahawand ", "Hijazkar", ""})
        EXPECT_EQ(maqams.count(absent), 0u) << absent;
}

TEST(Tables, EveryMaqamRisesThroughKnownTones) {
    for (const auto& [maqam, names] : maqams) {
        // Starting from 0 makes the first key prove only that it is positive; after that, two
        // equal neighbours fail as well.
        float previous = 0;
        for (std::size_t i = 0; i < names.size(); ++i) {
            ASSERT_EQ(tones.count(names[i]), 1u) << maqam << " key " << i << " " << names[i];
            const float hz = tones.at(names[i]);
            EXPECT_GT(hz, previous) << maqam << " key " << i;
            previous = hz;
        }
    }
}

TEST(Tables, EveryMaqamRepeatsItsOctave) {
    // Seven keys span an octave. Writing i + 7 < size() avoids the unsigned wrap that size() - 7
    // would have on a short list.
    for (const auto& [maqam, names] : maqams)
        for (std::size_t i = 0; i + 7 < names.size(); ++i) {
            const std::string& low = names[i];
            const std::string& high = names[i + 7];
            EXPECT_EQ(low.substr(0, low.size() - 1), high.substr(0, high.size() - 1))
                << maqam << " key " << i;
            EXPECT_EQ(high.back() - low.back(), 1) << maqam << " key " << i;
        }
}

TEST(Tables, SigahIsRastFromItsThirdDegree) {
    const auto& rast = maqams.at("Rast");
    const auto& sigah = maqams.at("Sigah");
    // Sigah's key 0 is Rast's key 2, so its last two keys have no partner in Rast and are checked
    // by name below.
    for (int i = 0; i + 2 < number_of_keys; ++i) EXPECT_EQ(sigah[i], rast[i + 2]) << i;
    EXPECT_EQ(sigah[24], "D%6");
    EXPECT_EQ(sigah[25], "F6");
}

TEST(Tables, UnusedTonesStayInTheTable) {
    std::set<std::string> used;
    for (const auto& entry : maqams) used.insert(entry.second.begin(), entry.second.end());
    // The set drops tones shared between maqams: 44 of the 68 are used, which leaves 24 unused,
    // five of them sampled here.
    EXPECT_EQ(used.size(), 44u);
    for (const char* unused : {"C2", "E2", "B3", "C#6", "B6"}) {
        EXPECT_EQ(used.count(unused), 0u) << unused;
        EXPECT_EQ(tones.count(unused), 1u) << unused;
    }
}
