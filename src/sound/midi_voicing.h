// How MIDI notes are voiced on the sample: loudness by velocity, the damping
// of a released note, and which voice a new note takes. Pure: no audio device.
#pragma once

#include <cstdint>
#include <vector>

// Gain (0..1) of a note struck at velocity 1..127: (velocity / 127)^2, that is
// 40 * log10(velocity / 127) dB: 127 is full volume, 120 -1.0 dB, 100 -4.2 dB,
// 64 -11.9 dB, 30 -25.1 dB, 1 -84 dB. Out-of-range velocities are clamped.
float velocityGain(int velocity);

// A released note dies away over damping_ms. Its gain falls as (1 - t)^2 of
// the time t = elapsed / damping_ms, so the fall starts at full speed and ends
// gently at silence, without the click of a cut.
constexpr double damping_ms = 60;

// Fraction of its gain a released note keeps `elapsedMs` after its note-off:
// 1 at 0, 0 from damping_ms on.
float dampingFactor(double elapsedMs);

// While a note damps, its gain is stepped this often (the main loop wakes
// for it): 15 steps over the damping.
constexpr int damping_step_ms = 4;

// What one MIDI voice is doing, as far as choosing a voice goes.
struct VoiceUse {
    int id = -1;                // the note it plays (channel * 128 + note); -1 when free
    bool damping = false;       // its note was released and dies away
    std::uint64_t struck = 0;   // when its note was struck, in any rising count
};

// The voice a note `id` takes: the voice already playing it (struck again),
// else a free voice, else the damping voice struck longest ago, else the voice struck
// longest ago. -1 only when there are no voices.
int chooseVoice(const std::vector<VoiceUse>& voices, int id);
