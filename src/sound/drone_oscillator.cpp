#include "sound/drone_oscillator.h"

#include <cmath>
#include <iterator>

namespace {

constexpr double two_pi = 6.28318530717958647692;

}  // namespace

DroneOscillator::DroneOscillator(double toneRms) : amplitude_(toneRms / droneHarmonicsRms()) {
    for (std::atomic<double>& hz : wanted_) hz.store(0.0);
}

void DroneOscillator::tune(const std::vector<double>& frequencies) {
    for (std::size_t i = 0; i < wanted_.size(); ++i)
        wanted_[i].store(i < frequencies.size() && frequencies[i] > 0 ? frequencies[i] : 0.0,
                         std::memory_order_relaxed);
}

// Over the block, a sounding tone's frequency moves in a straight line from
// where it was to where it is wanted, its phase the sum of its steps; a tone
// that starts does so at its pitch, from silence.
void DroneOscillator::addTo(float* left, float* right, int frames, double rate, float gain) {
    if (frames <= 0 || rate <= 0) return;
    for (std::size_t t = 0; t < tones_.size(); ++t) {
        Tone& tone = tones_[t];
        const double wanted = wanted_[t].load(std::memory_order_relaxed);
        const double fromHz = tone.amplitude > 0 ? tone.hz : wanted;
        const double toHz = wanted > 0 ? wanted : fromHz;
        const double toAmplitude = wanted > 0 ? amplitude_ : 0.0;
        if (tone.amplitude == 0 && toAmplitude == 0) continue;
        const double hzStep = (toHz - fromHz) / frames;
        const double amplitudeStep = (toAmplitude - tone.amplitude) / frames;
        // Harmonics past half the rate would fold back as other pitches.
        std::size_t harmonics = 0;
        while (harmonics < std::size(drone_harmonics) && (harmonics + 1) * toHz < rate / 2) ++harmonics;
        double phase = tone.phase;
        for (int i = 0; i < frames; ++i) {
            const double amplitude = tone.amplitude + amplitudeStep * (i + 1);
            double value = 0;
            for (std::size_t k = 0; k < harmonics; ++k)
                value += drone_harmonics[k] * std::sin(two_pi * static_cast<double>(k + 1) * phase);
            const auto sample = static_cast<float>(gain * amplitude * value);
            left[i] += sample;
            right[i] += sample;
            phase += (fromHz + hzStep * (i + 1)) / rate;
            phase -= std::floor(phase);
        }
        tone.phase = phase;
        tone.hz = toHz;
        tone.amplitude = toAmplitude;
    }
}
