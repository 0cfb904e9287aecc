/*
 * Finds the tonic's key by tone name, then takes its frequency from the current tuning, so
 * whatever moves that key moves the drone too. The fifth comes from the maqam's own degree where
 * that is close enough to pure, else from the ratio 3:2.
 */
#include "music/drone.h"

#include "music/data.h"
#include "music/tone.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double pure_fifth = 1.5;
// The fifth degree is four keys above the tonic's: the keys play the
// maqam's degrees in order.
constexpr int fifth_degree_keys = 4;

// The key that plays the tonic in octave 4, or -1.
int tonicKey(const std::string& maqam) {
    const auto tonic = maqamTonic(maqam);
    const auto names = maqams.find(maqam);
    if (!tonic || names == maqams.end()) return -1;
    for (int key = 0; key < static_cast<int>(names->second.size()); ++key) {
        const auto tone = Tone::parse(names->second[static_cast<std::size_t>(key)]);
        if (tone && tone->position() == *tonic + 4 * 24) return key;
    }
    return -1;
}

}  // namespace

std::vector<double> droneFrequencies(const Tuning& tuning, bool fifth) {
    const int key = tonicKey(tuning.choice().maqam);
    if (key < 0) return {};
    // Half the frequency is one octave down; the fifth degree below is halved likewise.
    const double tonic = tuning.keys()[static_cast<std::size_t>(key)].frequency / 2;
    std::vector<double> drone{tonic};
    if (!fifth) return drone;
    double above = tonic * pure_fifth;
    if (key + fifth_degree_keys < number_of_keys) {
        const double degree = tuning.keys()[static_cast<std::size_t>(key + fifth_degree_keys)].frequency / 2;
        // The distance in cents, negative when flat: an equal-tempered fifth of 700 cents gives
        // about -1.96 and is kept.
        const double offPure = 1200.0 * std::log2(degree / above);
        if (std::abs(offPure) <= drone_fifth_tolerance_cents) above = degree;
    }
    drone.push_back(above);
    return drone;
}

int droneVelocity(double levelDb) {
    const double velocity = 127.0 * std::pow(10.0, levelDb / 40.0);
    // Levels above 0 dB stop at 127, and very low ones at 1, because velocity 0 would mean
    // note-off.
    return static_cast<int>(std::clamp(std::lround(velocity), 1L, 127L));
}
