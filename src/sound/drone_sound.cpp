/*
 * Works out the levels that set how loud the drone is against a key's attack.
 */
#include "sound/drone_sound.h"

#include <algorithm>
#include <cmath>

double droneHarmonicsRms() {
    double sum = 0;
    for (const double a : drone_harmonics) sum += a * a;
    return std::sqrt(sum / 2);
}

double droneToneRms(const DroneChoice& choice, double referenceRms) {
    const int tones = choice.fifth ? 2 : 1;
    // Two tones of different pitch add in power, hence the root: reference 0.1 at -20 dB with a
    // fifth gives about 0.0071 each.
    return referenceRms * std::pow(10.0, choice.levelDb / 20.0) / std::sqrt(double(tones));
}

double attackRms(const std::vector<std::int16_t>& samples, unsigned rate) {
    // Samples shorter than half a second are averaged over their own length.
    const std::size_t count = std::min(samples.size(), static_cast<std::size_t>(rate / 2));
    if (count == 0) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double value = samples[i];
        sum += value * value;
    }
    return std::sqrt(sum / static_cast<double>(count)) / 32768.0;
}
