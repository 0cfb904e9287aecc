// The program's own drone tone as the mixer of --audio jack makes it
// (drone_oscillator.h), rendered offline: each tone at its pitch and level,
// a retune gliding there without a jump in the waveform, a tone let go
// fading out, harmonics past half the rate left out, the mixer adding it in
// the middle, and tuned while another thread renders it.
#include "sound/drone_oscillator.h"
#include "sound/mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

constexpr double rate = 48000;
constexpr double tone_rms = 0.05;

struct Rendered {
    std::vector<float> left, right;
};

// `frames` frames added onto silence, in periods of `period`.
Rendered render(DroneOscillator& drone, int frames, int period = 128, float gain = 1.0f, double at = rate) {
    Rendered out{std::vector<float>(frames), std::vector<float>(frames)};
    for (int done = 0; done < frames; done += period)
        drone.addTo(out.left.data() + done, out.right.data() + done, std::min(period, frames - done), at, gain);
    return out;
}

// The magnitude of the sound's Hann-windowed spectrum at `hz`.
double magnitudeAt(const std::vector<float>& sound, std::size_t from, std::size_t to, double hz, double at = rate) {
    std::complex<double> sum;
    const double n = static_cast<double>(to - from);
    for (std::size_t i = from; i < to; ++i) {
        const double t = static_cast<double>(i - from);
        const double window = 0.5 - 0.5 * std::cos(2 * M_PI * t / n);
        sum += window * sound[i] * std::polar(1.0, -2 * M_PI * hz * t / at);
    }
    return std::abs(sum) / n;
}

// The frequency near `hz` (within 5 cents) where the spectrum peaks, to a
// hundredth of a cent.
double peakNear(const std::vector<float>& sound, std::size_t from, std::size_t to, double hz) {
    double low = -5, high = 5;
    while (high - low > 0.01) {
        const double a = low + (high - low) / 3, b = high - (high - low) / 3;
        if (magnitudeAt(sound, from, to, hz * std::pow(2, a / 1200)) < magnitudeAt(sound, from, to, hz * std::pow(2, b / 1200)))
            low = a;
        else
            high = b;
    }
    return hz * std::pow(2, (low + high) / 2400);
}

double cents(double measured, double hz) { return 1200 * std::log2(measured / hz); }

double rms(const std::vector<float>& sound, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += double{sound[i]} * sound[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// The largest step from one frame to the next.
double largestStep(const std::vector<float>& sound, std::size_t from, std::size_t to) {
    double largest = 0;
    for (std::size_t i = from + 1; i < to; ++i) largest = std::max(largest, double{std::fabs(sound[i] - sound[i - 1])});
    return largest;
}

}  // namespace

TEST(DroneOscillator, EachToneSoundsAtItsPitchAndLevel) {
    struct Case {
        std::vector<double> hz;
        float gain;
    };
    const Case cases[] = {
        {{130.8128}, 1.0f},            // Rast's C3
        // Two tones whose harmonics lie apart (near ones would beat, the
        // level wavering over the second measured).
        {{146.8324, 185.0}, 1.0f},
        {{61.7354, 77.78}, 0.7071f},   // far down, in the middle of the mix
        {{440.0}, 0.5f},
    };
    for (const Case& c : cases) {
        DroneOscillator drone(tone_rms);
        drone.tune(c.hz);
        const Rendered out = render(drone, 48000, 128, c.gain);
        EXPECT_EQ(out.left, out.right);
        for (const double hz : c.hz)
            EXPECT_NEAR(cents(peakNear(out.left, 4800, 48000, hz), hz), 0.0, 0.1) << hz << " Hz";
        const double expected = tone_rms * c.gain * std::sqrt(static_cast<double>(c.hz.size()));
        EXPECT_NEAR(rms(out.left, 4800, 48000) / expected, 1.0, 0.01) << c.hz.front() << " Hz";
    }
}

TEST(DroneOscillator, SilentUntilTunedAndBeyondItsTones) {
    DroneOscillator drone(tone_rms);
    EXPECT_EQ(rms(render(drone, 4800).left, 0, 4800), 0.0);
    drone.tune({100.0, 165.0, 237.0});  // a third tone is left out
    const Rendered out = render(drone, 48000);
    EXPECT_NEAR(rms(out.left, 4800, 48000) / (tone_rms * std::sqrt(2.0)), 1.0, 0.01);
    EXPECT_GT(magnitudeAt(out.left, 4800, 48000, 165.0), 1e-3);
    EXPECT_LT(magnitudeAt(out.left, 4800, 48000, 237.0), 1e-5);
}

TEST(DroneOscillator, RetuneGlidesThereWithoutAJump) {
    // Up a whole tone, down a quarter tone, an octave down: each from where
    // the waveform is, in periods of 64 frames and of 1024. The largest step
    // from frame to frame about the retune is no larger than in the steady
    // sound on either side.
    for (const int period : {64, 1024}) {
        DroneOscillator drone(tone_rms);
        double hz = 130.8128;
        drone.tune({hz});
        render(drone, 9600, period);
        for (const double next : {146.8324, 142.6548, 71.3274}) {
            std::vector<float> sound = render(drone, 9600, period).left;
            drone.tune({next});
            const std::vector<float> after = render(drone, 48000, period).left;
            sound.insert(sound.end(), after.begin(), after.end());
            const double steady = std::max(largestStep(sound, 0, 9600), largestStep(sound, 9600 + 4800, sound.size()));
            EXPECT_LE(largestStep(sound, 9600 - 1024, 9600 + 4800), 1.05 * steady)
                << hz << " to " << next << " Hz, periods of " << period;
            EXPECT_NEAR(cents(peakNear(after, 4800, 48000, next), next), 0.0, 0.1) << next << " Hz";
            hz = next;
        }
    }
}

TEST(DroneOscillator, ToneLetGoFadesOutInOneBlockAndStartsFromSilence) {
    DroneOscillator drone(tone_rms);
    drone.tune({130.8128, 196.0});
    const Rendered start = render(drone, 256, 256);
    EXPECT_LT(std::fabs(start.left[0]), 0.01 * tone_rms) << "no step at the start";
    render(drone, 4800);
    drone.tune({130.8128});
    const Rendered fifthGone = render(drone, 48000, 256);
    EXPECT_LT(magnitudeAt(fifthGone.left, 256, 48000, 196.0), 1e-5);
    EXPECT_GT(magnitudeAt(fifthGone.left, 256, 48000, 130.8128), 1e-3);
    drone.tune({});
    const Rendered silent = render(drone, 1024, 256);
    EXPECT_GT(std::fabs(silent.left[0]) + std::fabs(silent.left[1]) + std::fabs(silent.left[2]), 0.0);
    EXPECT_EQ(rms(silent.left, 256, 1024), 0.0);
}

TEST(DroneOscillator, HarmonicsPastHalfTheRateAreLeftOut) {
    // At 8000 frames a second a 1500 Hz tone keeps its second harmonic
    // (3000 Hz); its third and fourth would fold back to 3500 and 2000 Hz.
    constexpr double low_rate = 8000;
    DroneOscillator drone(tone_rms);
    drone.tune({1500.0});
    const Rendered out = render(drone, 8000, 128, 1.0f, low_rate);
    const double fundamental = magnitudeAt(out.left, 800, 8000, 1500, low_rate);
    EXPECT_NEAR(magnitudeAt(out.left, 800, 8000, 3000, low_rate) / fundamental, 0.5, 0.01);
    for (const double folded : {3500.0, 2000.0})
        EXPECT_LT(magnitudeAt(out.left, 800, 8000, folded, low_rate), 1e-4 * fundamental) << folded << " Hz";
}

TEST(DroneOscillator, MixerAddsItInTheMiddleUnderTheVoices) {
    Mixer mixer(std::vector<std::int16_t>(4410, 0), 44100, 1);
    mixer.setOutputRate(rate);
    DroneOscillator drone(tone_rms);
    mixer.setDrone(&drone);
    drone.tune({130.8128});
    Rendered out{std::vector<float>(9600), std::vector<float>(9600)};
    for (int done = 0; done < 9600; done += 128) mixer.render(out.left.data() + done, out.right.data() + done, 128);
    EXPECT_EQ(out.left, out.right);
    EXPECT_NEAR(rms(out.left, 4800, 9600) / (tone_rms * std::sqrt(0.5)), 1.0, 0.02);
}

TEST(DroneOscillator, TunedWhileTheAudioThreadRenders) {
    // The main thread retunes as JACK's thread renders (a maqam change during
    // a period); the last tuning is the one heard.
    Mixer mixer(std::vector<std::int16_t>(4410, 0), 44100, 1);
    mixer.setOutputRate(rate);
    DroneOscillator drone(tone_rms);
    mixer.setDrone(&drone);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> left(128), right(128);
        while (!done.load()) mixer.render(left.data(), right.data(), 128);
    });
    for (int i = 0; i < 200; ++i) drone.tune({130.8128 * (1 + (i % 7) / 12.0), 196.0});
    drone.tune({146.8324});
    done = true;
    audio.join();
    Rendered out{std::vector<float>(48000), std::vector<float>(48000)};
    for (int at = 0; at < 48000; at += 128) mixer.render(out.left.data() + at, out.right.data() + at, 128);
    EXPECT_NEAR(cents(peakNear(out.left, 4800, 48000, 146.8324), 146.8324), 0.0, 0.1);
    EXPECT_LT(magnitudeAt(out.left, 4800, 48000, 196.0), 1e-5) << "the fifth let go";
}
