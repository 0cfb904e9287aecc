#include "sound/interpolator.h"

#include <cmath>

namespace {

// The sinc kernel's cutoff, in cycles per frame of the copy it reads, and
// its Kaiser window's shape. Eight taps make a gentle filter: about -1 dB at
// 0.3 cycles a frame, -5 dB at 0.42, -21 dB at 0.55 and below -50 dB from
// 0.65. The copies are band-limited a little below half their rate, so the
// images of their spectrum begin near 0.55 when a voice reads slowly, where
// the piano's partials are already weak. The top notes measured the same
// (-23.6 to -24.1 dB off their partials, the sample's own floor) for cutoffs
// from 0.38 to 0.45, a lower cutoff a shade cleaner: 0.42 keeps 0.1 dB
// from the best of them and more of the treble.
constexpr double sinc_cutoff = 0.42;
constexpr double kaiser_beta = 6.0;

// The modified Bessel function of the first kind, order 0 (for the Kaiser window).
double besselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 50 && term > 1e-12 * sum; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

// The windowed sinc's weight for a frame `x` frames from the point read.
double sincWeight(double x) {
    const double half = Interpolator::sinc_taps / 2.0;
    if (std::fabs(x) >= half) return 0;
    const double r = x / half;
    const double window = besselI0(kaiser_beta * std::sqrt(1 - r * r)) / besselI0(kaiser_beta);
    const double arg = 2 * M_PI * sinc_cutoff * x;
    const double sinc = x == 0 ? 1.0 : std::sin(arg) / arg;
    return 2 * sinc_cutoff * sinc * window;
}

// A frame of the input, silence outside it.
float frameAt(const float* input, long length, long frame) {
    return frame >= 0 && frame < length ? input[frame] : 0.0f;
}

// Moves `at` on by `step` frames.
void advance(ReadPosition& at, double step) {
    at.fraction += step;
    const long whole = static_cast<long>(at.fraction);
    at.frame += whole;
    at.fraction -= static_cast<double>(whole);
}

}  // namespace

Interpolator::Interpolator(Kind kind) : kind_(kind) {
    if (kind_ != Kind::Sinc8) return;
    sinc_.resize(static_cast<std::size_t>((sinc_phases + 1) * sinc_taps));
    for (int phase = 0; phase <= sinc_phases; ++phase) {
        const double fraction = static_cast<double>(phase) / sinc_phases;
        float* row = &sinc_[static_cast<std::size_t>(phase * sinc_taps)];
        double sum = 0;
        for (int tap = 0; tap < sinc_taps; ++tap) sum += sincWeight(tap - (sinc_taps / 2 - 1) - fraction);
        // Each row sums to one: a steady input reads back unchanged.
        for (int tap = 0; tap < sinc_taps; ++tap)
            row[tap] = static_cast<float>(sincWeight(tap - (sinc_taps / 2 - 1) - fraction) / sum);
    }
}

int Interpolator::read(const float* input, long length, ReadPosition& at, double fromStep, double toStep,
                       float* out, int frames) const {
    if (frames <= 0) return 0;
    return kind_ == Kind::Cubic ? readCubic(input, length, at, fromStep, toStep, out, frames)
                                : readSinc(input, length, at, fromStep, toStep, out, frames);
}

int Interpolator::readCubic(const float* input, long length, ReadPosition& at, double fromStep, double toStep,
                            float* out, int frames) const {
    const double glide = (toStep - fromStep) / frames;
    int made = 0;
    for (; made < frames && at.frame < length; ++made) {
        const long i = at.frame;
        float before, here, next, after;
        if (i >= 1 && i + 2 < length) {
            before = input[i - 1];
            here = input[i];
            next = input[i + 1];
            after = input[i + 2];
        } else {
            before = frameAt(input, length, i - 1);
            here = frameAt(input, length, i);
            next = frameAt(input, length, i + 1);
            after = frameAt(input, length, i + 2);
        }
        const float t = static_cast<float>(at.fraction);
        const float c1 = 0.5f * (next - before);
        const float c2 = before - 2.5f * here + 2.0f * next - 0.5f * after;
        const float c3 = 0.5f * (after - before) + 1.5f * (here - next);
        out[made] = ((c3 * t + c2) * t + c1) * t + here;
        advance(at, fromStep + glide * made);
    }
    return made;
}

int Interpolator::readSinc(const float* input, long length, ReadPosition& at, double fromStep, double toStep,
                           float* out, int frames) const {
    constexpr int before = sinc_taps / 2 - 1;  // taps ahead of the frame read
    constexpr int after = sinc_taps / 2;       // and from it on
    const double glide = (toStep - fromStep) / frames;
    int made = 0;
    for (; made < frames && at.frame < length; ++made) {
        const long first = at.frame - before;
        const int phase = static_cast<int>(at.fraction * sinc_phases + 0.5);
        const float* weights = &sinc_[static_cast<std::size_t>(phase * sinc_taps)];
        float sum = 0;
        if (first >= 0 && at.frame + after < length) {
            const float* frame = input + first;
            for (int tap = 0; tap < sinc_taps; ++tap) sum += frame[tap] * weights[tap];
        } else {
            for (int tap = 0; tap < sinc_taps; ++tap) sum += frameAt(input, length, first + tap) * weights[tap];
        }
        out[made] = sum;
        advance(at, fromStep + glide * made);
    }
    return made;
}
