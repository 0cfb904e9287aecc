// Reading a mono recording at any speed, between its frames: how the mixer's
// voices play the piano sample at their pitches.
//
// The mixer keeps band-limited copies of the sample at 1/2 and 1/4 of its
// rate and plays each voice from the one it reads at most 1.5 frames per
// output frame; a voice's step through its copy thus stays between about
// 0.2 and 1.4 frames. What an interpolator must then do is keep the images
// of the copy's spectrum (which sit around each multiple of its rate once
// it is read slowly) out of the sound, and its top octave from folding back
// when it is read a little fast. Two kernels:
//
// - Cubic: 4-point Catmull-Rom (a cubic Hermite spline), computed directly.
// - Sinc8: an 8-tap Kaiser-windowed sinc, its cutoff a little below half
//   the copy's rate, tabulated once for 512 fractional positions.
//
// read() allocates nothing, takes no lock and keeps no state of its own: a
// voice's place in its recording is a ReadPosition the caller keeps, moved
// on by each read, so a voice's phase runs on unbroken across calls and
// across changes of speed. Frames before the recording's start and after
// its end read as silence.
#pragma once

#include <vector>

// A place in a recording: a frame, and the fraction of the way to the next.
struct ReadPosition {
    long frame = 0;
    double fraction = 0;  // in [0, 1)

    double seconds(double rate) const { return (static_cast<double>(frame) + fraction) / rate; }
};

class Interpolator {
public:
    enum class Kind { Cubic, Sinc8 };

    explicit Interpolator(Kind kind = Kind::Sinc8);

    Kind kind() const { return kind_; }

    // Writes up to `frames` frames into `out`, reading `input` (`length`
    // frames) from `at`, which moves on. The step (input frames per output
    // frame) moves evenly from `fromStep` at the first frame towards
    // `toStep`, reached at the frame after the last: a change of speed
    // glides over the call. Returns the frames written, fewer than `frames`
    // once `at` has passed the input's last frame.
    int read(const float* input, long length, ReadPosition& at, double fromStep, double toStep, float* out,
             int frames) const;

    // The fractional positions the sinc kernel is tabulated for.
    static constexpr int sinc_phases = 512;
    static constexpr int sinc_taps = 8;

private:
    int readCubic(const float* input, long length, ReadPosition& at, double fromStep, double toStep, float* out,
                  int frames) const;
    int readSinc(const float* input, long length, ReadPosition& at, double fromStep, double toStep, float* out,
                 int frames) const;

    Kind kind_;
    // sinc_phases + 1 rows of sinc_taps weights: row p for the fraction
    // p / sinc_phases, weighing frames frame - 3 to frame + 4.
    std::vector<float> sinc_;
};
