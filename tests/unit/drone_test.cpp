// The drone's tones: the tonic an octave below the tonic's key, the fifth
// the maqam's own where it lies near a pure fifth, and the level as MIDI
// velocity.
#include "music/drone.h"
#include "music/instrument.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

double centsBetween(double high, double low) { return 1200.0 * std::log2(high / low); }

double equalHz(int midiNote) { return 440.0 * std::pow(2.0, (midiNote - 69) / 12.0); }

}  // namespace

TEST(Drone, TheTonicAnOctaveBelowItsKey) {
    struct Case {
        const char* maqam;
        double tonicHz;  // an octave below the tonic's key
        double fifthCents;
    };
    const Case cases[] = {
        {"Rast", equalHz(48), 700},            // C3, G3
        {"Ajam", equalHz(58), 700},            // A#3, F4
        {"Sigah", equalHz(52) * std::pow(2.0, -0.5 / 12), 700},  // E half-flat 3, B half-flat 3
        {"Bayat", equalHz(50), 700},           // D3, A3
        {"Nahawand", equalHz(48), 700},
    };
    for (const Case& c : cases) {
        Instrument instrument;
        instrument.selectMaqam(c.maqam);
        const std::vector<double> tonic = droneFrequencies(instrument.tuning(), false);
        ASSERT_EQ(tonic.size(), 1u) << c.maqam;
        EXPECT_NEAR(centsBetween(tonic[0], c.tonicHz), 0, 0.1) << c.maqam;
        const std::vector<double> both = droneFrequencies(instrument.tuning(), true);
        ASSERT_EQ(both.size(), 2u);
        EXPECT_EQ(both[0], tonic[0]);
        EXPECT_NEAR(centsBetween(both[1], both[0]), c.fifthCents, 0.1) << c.maqam;
    }
}

TEST(Drone, FollowsTranspositionAndScaleTune) {
    Instrument instrument;
    instrument.setTransposition(-3);
    EXPECT_NEAR(centsBetween(droneFrequencies(instrument.tuning(), false)[0], equalHz(45)), 0, 0.05);
    // The fifth degree (G) within 15 cents of a pure fifth is the drone's
    // fifth; beyond, the fifth is pure.
    const double pure = 1200.0 * std::log2(1.5);
    for (const double gCents : {-10.0, 0.0, 10.0, 16.0, 20.0, -25.0}) {
        std::array<double, 12> tune{};
        tune[(7 - 3 + 12) % 12] = gCents;  // the transposed fifth degree's pitch class (E)
        instrument.setScaleTune(tune, true);
        const std::vector<double> drone = droneFrequencies(instrument.tuning(), true);
        const double fifth = centsBetween(drone[1], drone[0]);
        const double own = 700 + gCents;
        EXPECT_NEAR(fifth, std::abs(own - pure) <= drone_fifth_tolerance_cents ? own : pure, 0.05) << gCents;
    }
}

TEST(Drone, LevelAsVelocity) {
    EXPECT_EQ(droneVelocity(0), 127);
    EXPECT_EQ(droneVelocity(-12), 64);
    EXPECT_EQ(droneVelocity(-6), 90);
    EXPECT_EQ(droneVelocity(-200), 1);
}
