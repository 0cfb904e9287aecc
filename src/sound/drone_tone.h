// The drone's own sound: a tone of a few harmonics, looped so it never
// decays, for each frequency of the drone (drone.h). It needs no file. Its
// pitch follows the tuning at once, the waveform unbroken: no click.
#pragma once

#include "music/drone.h"

#include <SFML/Audio/Sound.hpp>
#include <SFML/Audio/SoundBuffer.hpp>

#include <cstdint>
#include <vector>

// The drone's sound, whatever makes it.
class DroneSound {
public:
    virtual ~DroneSound() = default;
    // Sounds the frequencies (Hz), tonic first; those sounding already move there.
    virtual void tune(const std::vector<double>& frequencies) = 0;
};

class DroneTone : public DroneSound {
public:
    // Makes the tone for `choice`, its RMS `choice.levelDb` below
    // `referenceRms` (full scale 1): all its tones together. Silent until tune().
    DroneTone(const DroneChoice& choice, double referenceRms);
    DroneTone(const DroneTone&) = delete;
    DroneTone& operator=(const DroneTone&) = delete;

    void tune(const std::vector<double>& frequencies) override;

private:
    sf::SoundBuffer buffer_;
    std::vector<sf::Sound> sounds_;
};

// The RMS level (full scale 1) of the first half second of 16-bit samples
// at `rate` frames a second: what a full-velocity key's attack sounds at.
double attackRms(const std::vector<std::int16_t>& samples, unsigned rate);
