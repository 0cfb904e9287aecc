// The drone's sound, whatever makes it: the program's own tone, on OpenAL
// Soft (drone_tone.h) or in the program's mixer (drone_oscillator.h), or a
// SoundFont's sustained preset (soundfont_drone.h).
#pragma once

#include "music/drone.h"

#include <cstdint>
#include <vector>

class DroneSound {
public:
    virtual ~DroneSound() = default;
    // Sounds the frequencies (Hz), tonic first; those sounding already move there.
    virtual void tune(const std::vector<double>& frequencies) = 0;
};

// The harmonics of the program's own drone tone, the fundamental's
// amplitude 1: a soft, reedy tone.
constexpr double drone_harmonics[] = {1.0, 0.5, 1.0 / 3, 0.25};
// The RMS of one cycle of those harmonics: sqrt(sum(a^2) / 2).
double droneHarmonicsRms();

// The RMS level (full scale 1) of the first half second of 16-bit samples
// at `rate` frames a second: what a full-velocity key's attack sounds at.
double attackRms(const std::vector<std::int16_t>& samples, unsigned rate);

// The level a SoundFont's full-velocity note is taken to have (RMS, full
// scale 1) when the drone is the program's own tone: no sample tells it.
constexpr double soundfont_attack_rms = 0.1;

// The RMS (full scale 1) of each of the program's own drone tones: the drone
// as a whole `choice.levelDb` below `referenceRms`, split between its tones.
double droneToneRms(const DroneChoice& choice, double referenceRms);
