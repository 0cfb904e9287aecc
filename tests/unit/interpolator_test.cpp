// The mixer's interpolator (interpolator.h): a sine read at any step lands at
// its new frequency with little error, a glide follows its steps, the phase
// runs on unbroken from one call to the next and across changes of step, and
// reading stops at the end of the input.
#include "sound/interpolator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

constexpr long input_length = 40000;
constexpr long first_frame = 16;  // reads start clear of the input's edge

std::vector<float> sine(double cyclesPerFrame, long length = input_length) {
    std::vector<float> input(static_cast<std::size_t>(length));
    for (long i = 0; i < length; ++i) input[i] = static_cast<float>(std::sin(2 * M_PI * cyclesPerFrame * i));
    return input;
}

// The energy of `heard` off the sine at `cyclesPerFrame` of the input read
// at the input positions `place(n)`, relative to the sine's, in dB.
double errorDb(const std::vector<float>& heard, double cyclesPerFrame, const std::function<double(int)>& place) {
    double error = 0, signal = 0;
    for (int n = 0; n < static_cast<int>(heard.size()); ++n) {
        const double expected = std::sin(2 * M_PI * cyclesPerFrame * place(n));
        error += (heard[n] - expected) * (heard[n] - expected);
        signal += expected * expected;
    }
    return 10 * std::log10(error / signal + 1e-30);
}

// The largest step from one output frame to the next.
double largestJump(const std::vector<float>& heard) {
    double largest = 0;
    for (std::size_t i = 1; i < heard.size(); ++i)
        largest = std::max(largest, double{std::fabs(heard[i] - heard[i - 1])});
    return largest;
}

const char* name(Interpolator::Kind kind) { return kind == Interpolator::Kind::Cubic ? "cubic" : "sinc8"; }

}  // namespace

TEST(Interpolator, SineReadAtAnyStepLandsAtItsFrequency) {
    // Steps from a quarter (the lowest notes) to 4.24 (the top note read
    // from the sample itself), each on a sine well inside the band it can
    // carry, and higher sines where the step leaves room. The sinc kernel is
    // a gentle low-pass, not an exact interpolator: what it takes off the
    // sine's level counts as error too.
    struct Case {
        Interpolator::Kind kind;
        double step;
        double cycles;  // of the input, per frame
        double worstDb;
    };
    const Interpolator::Kind sinc = Interpolator::Kind::Sinc8, cubic = Interpolator::Kind::Cubic;
    const Case cases[] = {
        {sinc, 0.25, 0.05, -50}, {sinc, 0.5, 0.05, -50}, {sinc, 1.0, 0.05, -50}, {sinc, 1.5, 0.05, -50},
        {sinc, 2.0, 0.05, -50},  {sinc, 4.24, 0.05, -50}, {sinc, 0.25, 0.2, -30}, {sinc, 0.7, 0.2, -30},
        {sinc, 1.0, 0.2, -30},   {cubic, 0.25, 0.05, -50}, {cubic, 1.0, 0.05, -50}, {cubic, 4.24, 0.05, -50},
        {cubic, 0.5, 0.2, -20},
    };
    for (const Case& c : cases) {
        const Interpolator interpolator(c.kind);
        const std::vector<float> input = sine(c.cycles);
        std::vector<float> heard(4800);
        ReadPosition at{first_frame, 0.0};
        ASSERT_EQ(interpolator.read(input.data(), input_length, at, c.step, c.step, heard.data(), 4800), 4800);
        const double db = errorDb(heard, c.cycles, [&](int n) { return first_frame + n * c.step; });
        EXPECT_LT(db, c.worstDb) << name(c.kind) << " step " << c.step << " on " << c.cycles << " cycles a frame";
        EXPECT_NEAR(at.frame + at.fraction, first_frame + 4800 * c.step, 1e-6) << "where the reading ends";
    }
}

TEST(Interpolator, GlideFollowsItsStepsWithinOneCall) {
    // From half speed to 1.5 over 2000 frames, then back down, in one call each.
    for (const Interpolator::Kind kind : {Interpolator::Kind::Sinc8, Interpolator::Kind::Cubic}) {
        const Interpolator interpolator(kind);
        const std::vector<float> input = sine(0.05);
        const int frames = 2000;
        std::vector<float> heard(2 * frames);
        ReadPosition at{first_frame, 0.25};
        interpolator.read(input.data(), input_length, at, 0.5, 1.5, heard.data(), frames);
        interpolator.read(input.data(), input_length, at, 1.5, 0.5, heard.data() + frames, frames);
        // Where the n-th frame reads: the steps before it summed.
        std::vector<double> places(heard.size());
        double place = first_frame + 0.25;
        for (int n = 0; n < 2 * frames; ++n) {
            places[n] = place;
            const int i = n % frames;
            place += n < frames ? 0.5 + 1.0 * i / frames : 1.5 - 1.0 * i / frames;
        }
        EXPECT_LT(errorDb(heard, 0.05, [&](int n) { return places[n]; }), -50) << name(kind);
        EXPECT_NEAR(at.frame + at.fraction, place, 1e-6) << name(kind);
    }
}

TEST(Interpolator, PhaseRunsOnAcrossCalls) {
    // The same reading in one call or in periods of any length, the step
    // held: the very same frames.
    const Interpolator interpolator;
    const std::vector<float> input = sine(0.03);
    const int frames = 6000;
    for (const double step : {0.2435, 1.0, 1.377}) {
        std::vector<float> whole(frames);
        ReadPosition at{first_frame, 0.0};
        interpolator.read(input.data(), input_length, at, step, step, whole.data(), frames);
        for (const int period : {1, 37, 128, 1024}) {
            std::vector<float> pieces(frames);
            ReadPosition piecewise{first_frame, 0.0};
            for (int done = 0; done < frames; done += period)
                interpolator.read(input.data(), input_length, piecewise, step, step, pieces.data() + done,
                                  std::min(period, frames - done));
            EXPECT_EQ(pieces, whole) << "step " << step << " in periods of " << period;
            EXPECT_EQ(piecewise.frame, at.frame);
            EXPECT_EQ(piecewise.fraction, at.fraction);
        }
    }
}

TEST(Interpolator, ChangeOfStepBetweenPeriodsMakesNoClick) {
    // A voice retuned from period to period, as the mixer does it: each
    // change glides over the period after it. No frame-to-frame jump may
    // exceed what the sine itself makes at its fastest, and the sound
    // follows the steps' sum throughout.
    const Interpolator interpolator;
    const double cycles = 0.04;
    const std::vector<float> input = sine(cycles);
    const double steps[] = {1.0, 1.0, 1.06, 1.06, 0.5, 0.5, 1.377, 0.2435, 0.2435, 1.0};
    const int period = 128;
    std::vector<float> heard;
    std::vector<double> places;
    ReadPosition at{first_frame, 0.0};
    double place = first_frame, last = steps[0];
    for (const double step : steps) {
        std::vector<float> out(period);
        ASSERT_EQ(interpolator.read(input.data(), input_length, at, last, step, out.data(), period), period);
        for (int i = 0; i < period; ++i) {
            places.push_back(place);
            place += last + (step - last) * i / period;
        }
        heard.insert(heard.end(), out.begin(), out.end());
        last = step;
    }
    const double fastest = 2 * std::sin(M_PI * cycles * 1.377);
    EXPECT_LE(largestJump(heard), fastest * 1.01);
    EXPECT_LT(errorDb(heard, cycles, [&](int n) { return places[n]; }), -55);
    // And a phase that broke at a period's edge would be heard: the measure sees it.
    std::vector<float> broken = heard;
    ReadPosition restarted{first_frame, 0.0};
    interpolator.read(input.data(), input_length, restarted, 1.0, 1.0, broken.data() + 5 * period, period);
    EXPECT_GT(largestJump(broken), fastest * 1.01);
}

TEST(Interpolator, ReadingStopsAtTheEndOfTheInput) {
    struct Case {
        double step;
        long startFrame;
        int expected;  // frames read of the 128 asked
    };
    const Case cases[] = {{1.0, 0, 100}, {2.0, 0, 50}, {0.5, 0, 128}, {0.5, 60, 80}, {1.0, 99, 1}, {1.0, 100, 0}};
    for (const Interpolator::Kind kind : {Interpolator::Kind::Sinc8, Interpolator::Kind::Cubic}) {
        const Interpolator interpolator(kind);
        const std::vector<float> input(100, 0.5f);
        for (const Case& c : cases) {
            std::vector<float> out(129, 9.0f);  // one more than asked for
            ReadPosition at{c.startFrame, 0.0};
            EXPECT_EQ(interpolator.read(input.data(), 100, at, c.step, c.step, out.data(), 128), c.expected)
                << name(kind) << " step " << c.step << " from " << c.startFrame;
            EXPECT_EQ(out[c.expected], 9.0f) << "nothing written past what was read";
        }
    }
}

TEST(Interpolator, SteadyInputReadsBackSteadyAndSilenceBeforeItsStart) {
    for (const Interpolator::Kind kind : {Interpolator::Kind::Sinc8, Interpolator::Kind::Cubic}) {
        const Interpolator interpolator(kind);
        const std::vector<float> input(1000, 0.5f);
        std::vector<float> out(400);
        ReadPosition at{-20, 0.0};
        ASSERT_EQ(interpolator.read(input.data(), 1000, at, 0.37, 0.37, out.data(), 400), 400);
        EXPECT_EQ(out[0], 0.0f) << name(kind) << ": before the input, silence";
        for (int n = 100; n < 400; ++n) ASSERT_NEAR(out[n], 0.5f, 1e-5) << name(kind) << " frame " << n;
    }
}
