/*
 * Makes the drone from one looped buffer shared by one or two sounds. The constructor renders and
 * loads it once at the level asked for; tune() then sets each sound's pitch and starts it if
 * needed.
 */
#include "sound/drone_tone.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// The tone is written at 100 Hz, a whole number of samples a cycle, so that
// its loop joins without a seam; it sounds at its pitch by playing faster.
constexpr unsigned tone_rate = 44100;
constexpr double tone_hz = 100.0;
constexpr int cycle_frames = 441;
// 20 cycles of 441 frames make 8820 frames, a loop of 0.2 seconds at normal speed.
constexpr int cycles = 20;
constexpr double pi = 3.14159265358979323846;

std::vector<std::int16_t> toneSamples(double rms) {
    // Dividing by the harmonics' own RMS makes the finished wave come out at rms, whatever the
    // harmonics are.
    const double scale = rms / droneHarmonicsRms() * 32767.0;
    std::vector<std::int16_t> samples(cycle_frames * cycles);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        double value = 0;
        for (std::size_t k = 0; k < std::size(drone_harmonics); ++k)
            value += drone_harmonics[k] * std::sin(2 * pi * static_cast<double>(k + 1) * static_cast<double>(i) / cycle_frames);
        samples[i] = static_cast<std::int16_t>(std::clamp(std::lround(scale * value), -32767L, 32767L));
    }
    return samples;
}

}  // namespace

DroneTone::DroneTone(const DroneChoice& choice, double referenceRms) {
    const int tones = choice.fifth ? 2 : 1;
    const std::vector<std::int16_t> samples = toneSamples(droneToneRms(choice, referenceRms));
    // On failure sounds_ stays empty, and tune() then does nothing.
    if (!buffer_.loadFromSamples(samples.data(), samples.size(), 1, tone_rate)) return;
    sounds_.resize(static_cast<std::size_t>(tones));
    for (sf::Sound& sound : sounds_) {
        sound.setBuffer(buffer_);
        sound.setLoop(true);
    }
}

void DroneTone::tune(const std::vector<double>& frequencies) {
    for (std::size_t i = 0; i < sounds_.size() && i < frequencies.size(); ++i) {
        // 220 Hz plays the 100 Hz wave at pitch 2.2.
        sounds_[i].setPitch(static_cast<float>(frequencies[i] / tone_hz));
        // play() on a sound already playing would start it again from the beginning, so a retuned
        // tone only changes speed.
        if (sounds_[i].getStatus() != sf::Sound::Playing) sounds_[i].play();
    }
}
