// The drone: the current maqam's tonic held an octave below the tonic's key,
// and on request a fifth above it, tuned as the instrument is tuned now.
// Pure.
#pragma once

#include "music/tuning.h"

#include <vector>

// The drone asked for.
struct DroneChoice {
    bool fifth = false;    // the fifth as well as the tonic
    double levelDb = -12;  // below a full-velocity key, in RMS
};

// How far from a pure fifth (701.96 cents) the maqam's own fifth degree may
// lie and still be the drone's fifth; farther, the fifth is pure.
constexpr double drone_fifth_tolerance_cents = 15.0;

// The drone's frequencies in Hz for `tuning`: the tonic first, then with
// `fifth` the fifth. Empty for a maqam with no tonic key.
std::vector<double> droneFrequencies(const Tuning& tuning, bool fifth);

// The MIDI velocity of a drone `levelDb` below a full-velocity note, for a
// synthesizer whose gain follows the square of the velocity (as General
// MIDI's do): 127 at 0 dB, 64 at -12 dB, at least 1.
int droneVelocity(double levelDb);
