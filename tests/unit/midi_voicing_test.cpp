// Loudness by velocity, the damping curve, and the choice of voice.
#include "sound/midi_voicing.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(MidiVoicing, VelocityCurve) {
    struct Case {
        int velocity;
        double decibels;
    };
    // The decibels follow a gain of (velocity / 127) squared: velocity 100 gives 40 * log10(100 /
    // 127) = -4.15.
    const Case cases[] = {{127, 0.0}, {120, -0.98}, {100, -4.15}, {64, -11.91}, {30, -25.07}, {1, -84.15}};
    for (const Case& c : cases)
        EXPECT_NEAR(20 * std::log10(velocityGain(c.velocity)), c.decibels, 0.01) << c.velocity;
    // Checked apart from the table because a gain of zero has no finite decibel value. Velocities
    // outside 0 to 127 take the gain of the nearer end.
    EXPECT_EQ(velocityGain(0), 0.0f);
    EXPECT_EQ(velocityGain(200), 1.0f);
    EXPECT_EQ(velocityGain(-5), 0.0f);
    // Stops at 126 against 127, since the gain is already full there and cannot rise further.
    for (int v = 1; v < 127; ++v) EXPECT_LT(velocityGain(v), velocityGain(v + 1)) << v;
    // 120 against 30: 24 dB apart.
    EXPECT_GT(20 * std::log10(velocityGain(120) / velocityGain(30)), 24.0);
}

TEST(MidiVoicing, DampingFallsToSilenceWithinItsTime) {
    EXPECT_EQ(dampingFactor(-1), 1.0f);
    EXPECT_EQ(dampingFactor(0), 1.0f);
    // A quarter, not a half, at the midpoint: the value a squared fall gives, 0.5 * 0.5.
    EXPECT_NEAR(dampingFactor(damping_ms / 2), 0.25, 1e-6);
    EXPECT_EQ(dampingFactor(damping_ms), 0.0f);
    EXPECT_EQ(dampingFactor(damping_ms + 100), 0.0f);
    EXPECT_LE(damping_ms, 100);
    // Falls all the way, and no step of the loop drops it by more than a
    // fifth of the note's gain (no cut that would click).
    for (double t = 0; t < damping_ms; t += damping_step_ms) {
        EXPECT_GT(dampingFactor(t), dampingFactor(t + damping_step_ms)) << t;
        EXPECT_LT(dampingFactor(t) - dampingFactor(t + damping_step_ms), 0.2) << t;
    }
}

TEST(MidiVoicing, ChoosingAVoice) {
    struct Case {
        const char* what;
        // Each entry holds the note's id (-1 when free), whether it is damping, and a number that
        // is lower the earlier it started.
        std::vector<VoiceUse> voices;
        int id;
        // An index into voices, or -1 when there are none.
        int expected;
    };
    const Case cases[] = {
        {"the voice already playing the note", {{5, false, 1}, {-1, false, 0}, {7, true, 2}}, 7, 2},
        {"the first free voice", {{5, false, 1}, {-1, false, 0}, {-1, false, 0}}, 9, 1},
        {"a damping voice before a held one", {{5, false, 1}, {6, true, 3}, {8, true, 2}}, 9, 2},
        {"the oldest held voice when all are held", {{5, false, 4}, {6, false, 2}, {8, false, 3}}, 9, 1},
        {"no voices", {}, 9, -1},
        {"a free voice is not the note -1", {{5, false, 1}, {-1, false, 0}}, -1, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(chooseVoice(c.voices, c.id), c.expected) << c.what;
}
