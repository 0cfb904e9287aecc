// Tone names: one ASCII name for each of the 24 quarter-tone positions.
#include "music/data.h"
#include "music/tone.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Tone, EveryPositionOfTheOctaveHasOneName) {
    const char* const octave[24] = {"C",  "C+", "C#", "C%", "D",  "D+", "D#", "D%", "E",  "E+", "F",  "F+",
                                    "F#", "F%", "G",  "G+", "G#", "G%", "A",  "A+", "A#", "A%", "B",  "B+"};
    for (int octaveNumber = 0; octaveNumber <= 9; ++octaveNumber) {
        for (int step = 0; step < 24; ++step) {
            const std::string name = octave[step] + std::to_string(octaveNumber);
            // Positions count quarter tones from C0, 24 to an octave: A4 is 4 * 24 + 18 = 114.
            // Sharps and naturals fall on even steps.
            const Tone tone = Tone::at(octaveNumber * 24 + step);
            EXPECT_EQ(tone.name(), name);
            EXPECT_EQ(tone.position(), octaveNumber * 24 + step);
            EXPECT_EQ(tone.isQuarterTone(), step % 2 == 1) << name;
            const auto parsed = Tone::parse(name);
            ASSERT_TRUE(parsed) << name;
            EXPECT_EQ(parsed->position(), tone.position()) << name;
        }
    }
}

TEST(Tone, TheToneTableNamesItsOwnPitches) {
    for (const auto& [name, hz] : tones) {
        const auto tone = Tone::parse(name);
        ASSERT_TRUE(tone) << name;
        // Parsing and naming must give back the same text, so the table and Tone share one
        // spelling.
        EXPECT_EQ(tone->name(), name);
        // Within the table's two decimals of 24-tone equal temperament.
        EXPECT_NEAR(equalFrequency(tone->position()), hz, 0.011) << name;
    }
}

TEST(Tone, OtherTextsAreNotNames) {
    // Second spellings such as "E#4" for F4 are refused, which keeps one name per position; so are
    // missing, two-digit and negative octaves.
    for (const char* text : {"", "A", "4", "H4", "a4", "E#4", "B%4", "E%4", "B#3", "A44", "A-1", "A+", "Ab4",
                             "A++4", "A 4", "#4", "A\xC2\xBD"})
        EXPECT_FALSE(Tone::parse(text)) << text;
}

TEST(Tone, PositionsBelowC0KeepTheirOrder) {
    // The octave rounds down, not towards zero: -1 is step 23 of octave -1, hence "B+" followed by
    // "-1".
    EXPECT_EQ(Tone::at(-1).name(), "B+-1");
    EXPECT_EQ(Tone::at(-1).position(), -1);
    EXPECT_EQ(Tone::at(-24).position(), -24);
    EXPECT_NEAR(equalFrequency(a4_position), 440.0, 1e-12);
    // One position up is a 24th of an octave, a factor of about 1.0293.
    EXPECT_NEAR(equalFrequency(a4_position + 1) / 440.0, std::pow(2.0, 1.0 / 24), 1e-12);
}
