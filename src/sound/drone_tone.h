// The drone's own sound on OpenAL Soft: the tone of drone_sound.h, looped so
// it never decays, for each frequency of the drone (drone.h). It needs no
// file. Its pitch follows the tuning at once, the waveform unbroken: no click.
#pragma once

#include "music/drone.h"
#include "sound/drone_sound.h"

#include <SFML/Audio/Sound.hpp>
#include <SFML/Audio/SoundBuffer.hpp>

#include <vector>

class DroneTone : public DroneSound {
public:
    // Makes the tone for `choice`, its RMS `choice.levelDb` below
    // `referenceRms` (full scale 1): all its tones together (droneToneRms).
    // Silent until tune().
    DroneTone(const DroneChoice& choice, double referenceRms);
    DroneTone(const DroneTone&) = delete;
    DroneTone& operator=(const DroneTone&) = delete;

    void tune(const std::vector<double>& frequencies) override;

private:
    sf::SoundBuffer buffer_;
    std::vector<sf::Sound> sounds_;
};
