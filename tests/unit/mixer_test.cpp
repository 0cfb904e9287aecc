// The mixer (mixer.h) rendering offline: a voice sounds at its pitch, the
// commands take effect in the next render, released and stopped voices fall
// silent, a source is mixed under the voices.
#include "sound/midi_voicing.h"
#include "sound/mixer.h"

#include <gtest/gtest.h>
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr unsigned sample_rate = 44100;
constexpr double output_rate = 48000;
constexpr double tone_hz = 441;  // exactly 100 frames a cycle at the sample's rate

// One second of a sine at tone_hz, as a sample of the piano would be.
std::vector<std::int16_t> sineSample(double seconds = 1.0) {
    std::vector<std::int16_t> sample(static_cast<std::size_t>(seconds * sample_rate));
    for (std::size_t i = 0; i < sample.size(); ++i)
        sample[i] = static_cast<std::int16_t>(16000 * std::sin(2 * M_PI * tone_hz * i / sample_rate));
    return sample;
}

struct Rendered {
    std::vector<float> left, right;
};

// `frames` frames rendered in periods of `period`.
Rendered render(Mixer& mixer, int frames, int period = 128) {
    Rendered out{std::vector<float>(frames), std::vector<float>(frames)};
    for (int done = 0; done < frames; done += period)
        mixer.render(out.left.data() + done, out.right.data() + done, std::min(period, frames - done));
    return out;
}

// The frequency of a steady tone, from its rising zero crossings.
double frequency(const std::vector<float>& sound, std::size_t from, std::size_t to, double rate) {
    std::vector<double> crossings;
    for (std::size_t i = from + 1; i < to; ++i)
        if (sound[i - 1] < 0 && sound[i] >= 0)
            crossings.push_back(i - 1 + sound[i - 1] / (sound[i - 1] - sound[i]));
    if (crossings.size() < 2) return 0;
    return rate * (crossings.size() - 1) / (crossings.back() - crossings.front());
}

double peak(const std::vector<float>& sound, std::size_t from, std::size_t to) {
    double loudest = 0;
    for (std::size_t i = from; i < to && i < sound.size(); ++i) loudest = std::max(loudest, double{std::fabs(sound[i])});
    return loudest;
}

std::unique_ptr<Mixer> makeMixer(int voices = 4, double seconds = 1.0, int converter = Mixer::own_sinc) {
    auto mixer = std::make_unique<Mixer>(sineSample(seconds), sample_rate, voices, converter);
    mixer->setOutputRate(output_rate);
    return mixer;
}

}  // namespace

// The resamplers a mixer can play its voices through.
const int resamplers[] = {Mixer::own_sinc, Mixer::own_cubic, SRC_SINC_FASTEST};

TEST(Mixer, VoiceSoundsAtItsPitchOverTheWholeRange) {
    // From the lowest notes to the top ones, each from its own copy of the
    // sample, through each resampler.
    for (const int resampler : resamplers) {
        for (const double pitch : {0.25, 0.9, 1.0, 1.49, 1.51, 2.9, 3.1, 4.24}) {
            const auto made = makeMixer(1, 1.0, resampler);
            Mixer& mixer = *made;
            ASSERT_TRUE(mixer.usable());
            mixer.start(0, pitch, 1.0f);
            const Rendered out = render(mixer, 9600);
            const double cents = 1200 * std::log2(frequency(out.left, 1000, 9600, output_rate) / (tone_hz * pitch));
            EXPECT_NEAR(cents, 0.0, 0.5) << "pitch " << pitch << ", resampler " << resampler;
            EXPECT_EQ(out.left, out.right) << "a mono voice, in the middle";
        }
    }
}

TEST(Mixer, RetunedVoiceGlidesWithoutAClick) {
    // Retuned by quarter tones and more while it sounds, in 128-frame
    // periods: no frame-to-frame jump beyond what its sine makes at the
    // highest pitch, and it ends at the last pitch.
    for (const int resampler : {Mixer::own_sinc, Mixer::own_cubic}) {
        const auto made = makeMixer(1, 1.0, resampler);
        Mixer& mixer = *made;
        mixer.start(0, 1.0, 1.0f);
        std::vector<float> heard = render(mixer, 1280).left;
        for (const double pitch : {1.03, 0.97, 1.06, 1.4, 1.0}) {
            mixer.setPitch(0, pitch);
            const Rendered out = render(mixer, 1280);
            heard.insert(heard.end(), out.left.begin(), out.left.end());
        }
        const double level = 16000 / 32768.0 * 0.70710678;  // the sine's, heard in the middle
        const double fastest = 2 * level * std::sin(M_PI * tone_hz * 1.4 / output_rate);
        double largest = 0;
        for (std::size_t i = 1; i < heard.size(); ++i)
            largest = std::max(largest, double{std::fabs(heard[i] - heard[i - 1])});
        EXPECT_LE(largest, fastest * 1.02) << "resampler " << resampler;
        EXPECT_NEAR(frequency(heard, heard.size() - 1000, heard.size(), output_rate), tone_hz, 0.5);
    }
}

TEST(Mixer, RetunedVoiceMovesToItsNewPitch) {
    const auto made = makeMixer();
    Mixer& mixer = *made;
    mixer.start(2, 1.0, 1.0f);
    render(mixer, 4800);
    mixer.setPitch(2, 1.5);
    const Rendered out = render(mixer, 9600);
    EXPECT_NEAR(frequency(out.left, 1000, 9600, output_rate), tone_hz * 1.5, 0.5);
}

TEST(Mixer, VoiceEndsWithItsSampleAndNotBefore) {
    const auto made = makeMixer(1, 0.1);
    Mixer& mixer = *made;
    EXPECT_FALSE(mixer.anySounding());
    mixer.start(0, 2.0, 1.0f);
    EXPECT_TRUE(mixer.sounding(0)) << "sounding from the start, before any render";
    render(mixer, 1024);  // 0.05 s of the sample played twice as fast: not quite its end
    EXPECT_TRUE(mixer.sounding(0));
    render(mixer, 2048);
    EXPECT_FALSE(mixer.sounding(0));
    EXPECT_FALSE(mixer.anySounding());
}

TEST(Mixer, ReleasedVoiceDiesAwayAndStoppedVoiceFallsSilentAtOnce) {
    const auto made = makeMixer();
    Mixer& mixer = *made;
    mixer.start(0, 1.0, 1.0f);
    mixer.start(1, 1.0, 0.5f);
    const double both = peak(render(mixer, 1280).left, 0, 1280);
    mixer.release(0);
    mixer.stop(1);
    const int damping = static_cast<int>(damping_ms / 1000 * output_rate);
    const Rendered out = render(mixer, damping + 1280);
    EXPECT_FALSE(mixer.sounding(1));
    EXPECT_LT(peak(out.left, 0, 128), both) << "the stopped voice is gone from the next period";
    EXPECT_GT(peak(out.left, 0, 128), 0.5 * both * 2 / 3) << "the released voice still sounds";
    EXPECT_LT(peak(out.left, damping / 2, damping / 2 + 128), 0.5 * peak(out.left, 0, 128)) << "and dies away";
    EXPECT_EQ(peak(out.left, damping + 128, damping + 1280), 0.0);
    EXPECT_FALSE(mixer.sounding(0));
}

TEST(Mixer, SilenceAllDropsTheVoicesAndWhatWasQueued) {
    const auto made = makeMixer();
    Mixer& mixer = *made;
    mixer.start(0, 1.0, 1.0f);
    render(mixer, 256);
    mixer.start(1, 1.0, 1.0f);
    mixer.silenceAll();
    const Rendered out = render(mixer, 1024);
    EXPECT_EQ(peak(out.left, 0, 1024), 0.0);
    EXPECT_FALSE(mixer.anySounding());
}

TEST(Mixer, SourceIsMixedUnderTheVoices) {
    const auto made = makeMixer();
    Mixer& mixer = *made;
    mixer.setSource([](void*, float* left, float* right, int frames) {
        std::fill(left, left + frames, 0.25f);
        std::fill(right, right + frames, -0.25f);
    }, nullptr);
    Rendered out = render(mixer, 256);
    EXPECT_EQ(out.left[100], 0.25f);
    EXPECT_EQ(out.right[100], -0.25f);
    mixer.start(0, 1.0, 1.0f);
    out = render(mixer, 4096, 4096);  // longer than one of the mixer's blocks
    EXPECT_GT(peak(out.left, 0, 4096), 0.5);
    EXPECT_NEAR(out.left[3000] - 0.25f, out.right[3000] + 0.25f, 1e-6) << "the voice on both sides alike";
}

// What the mixer renders reaches a recording's ring frame for frame, from
// the moment the tap is set until it is taken away; a render of no frames
// applies the queued commands (a silence) and hands over nothing.
TEST(Mixer, TapHandsOverEveryRenderedFrame) {
    const auto made = makeMixer();
    Mixer& mixer = *made;
    FrameRing ring(8192);
    ring.open(true);
    mixer.start(0, 1.0, 1.0f);
    render(mixer, 256);
    mixer.setTap(&ring);
    const Rendered out = render(mixer, 3000, 100);
    mixer.render(nullptr, nullptr, 0);
    mixer.setTap(nullptr);
    render(mixer, 500);
    std::vector<float> taken(2 * 4000);
    ASSERT_EQ(ring.pop(taken.data(), 4000), 3000u);
    bool same = true;
    for (std::size_t i = 0; i < 3000; ++i)
        same = same && taken[2 * i] == out.left[i] && taken[2 * i + 1] == out.right[i];
    EXPECT_TRUE(same);
    EXPECT_GT(peak(out.left, 0, 3000), 0.1) << "a voice sounded in what was handed over";
    mixer.silenceAll();
    mixer.render(nullptr, nullptr, 0);
    EXPECT_FALSE(mixer.anySounding());
}

// A stretch the output played silence (its stream ran dry) goes into the
// recording as silence, between the frames rendered before and after it, and
// the voice goes on where it was: the recording keeps time with what was heard.
TEST(Mixer, SilenceTappedForAGapKeepsTheRecordingInTime) {
    const auto made = makeMixer();
    Mixer& mixer = *made;
    FrameRing ring(8192);
    ring.open(true);
    mixer.setTap(&ring);
    mixer.start(0, 1.0, 1.0f);
    const Rendered before = render(mixer, 1000, 100);
    mixer.tapSilence(2500);  // longer than one of the mixer's blocks
    const Rendered after = render(mixer, 1000, 100);
    std::vector<float> taken(2 * 5000);
    ASSERT_EQ(ring.pop(taken.data(), 5000), 4500u);
    bool same = true;
    for (std::size_t i = 0; i < 1000; ++i) {
        same = same && taken[2 * i] == before.left[i] && taken[2 * (3500 + i)] == after.left[i];
        same = same && taken[2 * (3500 + i) + 1] == after.right[i];
    }
    EXPECT_TRUE(same) << "the frames rendered around the gap, in their places";
    EXPECT_EQ(*std::max_element(taken.begin() + 2 * 1000, taken.begin() + 2 * 3500), 0.0f);
    EXPECT_EQ(*std::min_element(taken.begin() + 2 * 1000, taken.begin() + 2 * 3500), 0.0f);
    EXPECT_GT(peak(after.left, 0, 1000), 0.1) << "the voice sounds on after the gap";
}

TEST(Mixer, CommandsForVoicesItHasNotAreRefused) {
    const auto made = makeMixer(2);
    Mixer& mixer = *made;
    EXPECT_FALSE(mixer.start(2, 1.0, 1.0f));
    EXPECT_FALSE(mixer.start(-1, 1.0, 1.0f));
    EXPECT_FALSE(mixer.setPitch(5, 1.0));
    EXPECT_FALSE(mixer.anySounding());
}
