/*
 * Works out gain, fade and voice choice from the arguments alone, keeping no state between calls.
 */
#include "sound/midi_voicing.h"

#include <algorithm>

float velocityGain(int velocity) {
    const float v = static_cast<float>(std::clamp(velocity, 0, 127)) / 127.0f;
    return v * v;
}

float dampingFactor(double elapsedMs) {
    if (elapsedMs <= 0) return 1;
    if (elapsedMs >= damping_ms) return 0;
    // At 15 of 60 ms, left is 0.75 and the factor 0.5625.
    const double left = 1 - elapsedMs / damping_ms;
    return static_cast<float>(left * left);
}

int chooseVoice(const std::vector<VoiceUse>& voices, int id) {
    int free = -1, damped = -1, oldest = -1;
    for (int i = 0; i < static_cast<int>(voices.size()); ++i) {
        const VoiceUse& voice = voices[i];
        // The id >= 0 test keeps a negative id from matching a free voice.
        if (voice.id == id && id >= 0) return i;
        if (voice.id < 0) {
            // Finding a free voice does not end the scan: a later one may already play this id.
            if (free < 0) free = i;
        } else if (voice.damping) {
            if (damped < 0 || voice.struck < voices[damped].struck) damped = i;
        } else if (oldest < 0 || voice.struck < voices[oldest].struck) {
            oldest = i;
        }
    }
    if (free >= 0) return free;
    if (damped >= 0) return damped;
    return oldest;
}
