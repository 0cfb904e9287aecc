// The program's own drone tone (drone_sound.h) made sample by sample, for
// the program's mixer (mixer.h) on JACK: each tone's phase runs on from
// block to block, so a new pitch carries on from where the waveform is (no
// click). A new pitch is reached over one block, gliding; a tone that
// starts fades in over one block, and one that ends fades out so.
//
// The main thread tunes it; the audio thread renders it, with no lock and no
// allocation: the frequencies pass through atomics.
#pragma once

#include "sound/drone_sound.h"

#include <array>
#include <atomic>
#include <vector>

class DroneOscillator : public DroneSound {
public:
    static constexpr int max_tones = 2;

    // Each tone at RMS `toneRms` (full scale 1). Silent until tune().
    explicit DroneOscillator(double toneRms);

    // Main thread: the tones' frequencies in Hz, tonic first (beyond
    // max_tones, left out); a tone not given falls silent.
    void tune(const std::vector<double>& frequencies) override;

    // Audio thread: adds the next `frames` frames, at `rate` frames a
    // second and times `gain`, into `left` and `right`.
    void addTo(float* left, float* right, int frames, double rate, float gain);

private:
    struct Tone {
        double phase = 0;      // of the fundamental, in cycles (0..1)
        double hz = 0;         // the frequency the last block ended on
        double amplitude = 0;  // the fundamental's, as the last block ended
    };

    double amplitude_;  // the fundamental's amplitude of a sounding tone
    std::array<std::atomic<double>, max_tones> wanted_;  // Hz; 0: silent
    std::array<Tone, max_tones> tones_;
};
