// The built-in piano's voices following the instrument, on OpenAL's null
// output device (no sound card needed): what the audio library is asked to
// play, read back from its sources.
#include "music/data.h"
#include "music/instrument.h"
#include "sound/voices.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// The audio library's sources that play now, and at what pitch factor.
std::vector<float> playingPitches() {
    std::vector<float> pitches;
    for (ALuint source = 1; source < 1024; ++source) {
        if (!alIsSource(source)) continue;
        ALint state = AL_STOPPED;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        float pitch = 0;
        alGetSourcef(source, AL_PITCH, &pitch);
        if (state == AL_PLAYING) pitches.push_back(pitch);
    }
    return pitches;
}

// The frequency a pitch factor plays the piano's sample at.
double sounding(float pitch) { return pitch * double{sample_frequency}; }

class BuiltInVoicesTest : public ::testing::Test {
protected:
    void SetUp() override { instrument.addListener(voices); }
    void TearDown() override { instrument.removeListener(voices); }

    // Ten seconds of a quiet sine: a voice struck in a test sounds to its end.
    static std::vector<std::int16_t> sine() {
        std::vector<std::int16_t> samples(441000);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>(1000 * std::sin(static_cast<double>(i) * 0.05));
        return samples;
    }

    // The one voice that plays, as a frequency; 0 unless exactly one plays.
    static double theOneSounding() {
        const std::vector<float> pitches = playingPitches();
        return pitches.size() == 1 ? sounding(pitches[0]) : 0;
    }

    Instrument instrument;
    const std::vector<std::int16_t> samples = sine();
    BuiltInVoices voices{instrument, samples, 44100};
};

}  // namespace

TEST_F(BuiltInVoicesTest, ALetterKeyPlaysItsToneAndShiftTheRaisedOne) {
    ASSERT_TRUE(voices.audible());
    EXPECT_FALSE(voices.anySounding());
    EXPECT_TRUE(playingPitches().empty());
    instrument.pressKey(16, false);  // J in Rast: A%4, a quarter tone
    EXPECT_NEAR(theOneSounding(), 479.82, 0.01);
    EXPECT_TRUE(voices.anySounding());
    instrument.releaseKey(16);
    instrument.pressKey(13, true);  // Shift+F: F#4, a semitone above F4
    std::vector<float> pitches = playingPitches();
    ASSERT_EQ(pitches.size(), 2u) << "a letter key let go rings on";
    std::sort(pitches.begin(), pitches.end());
    EXPECT_NEAR(sounding(pitches[0]), 369.99, 0.01);
    EXPECT_NEAR(sounding(pitches[1]), 479.82, 0.01);
}

TEST_F(BuiltInVoicesTest, SoundingVoicesFollowEveryChangeOfTuning) {
    instrument.pressKey(15, false);  // H: A4 in Rast
    instrument.selectMaqam("Sigah");  // H: C5
    EXPECT_NEAR(theOneSounding(), 523.25, 0.01) << "retuned while it sounds";
    instrument.setTransposition(-12);
    EXPECT_NEAR(theOneSounding(), 261.63, 0.01);
    instrument.selectMaqam("Rast");
    instrument.setTransposition(0);
    EXPECT_NEAR(theOneSounding(), 440.0, 0.01);
    // A key struck after the change plays in the new tuning too.
    instrument.selectMaqam("Ajam");
    instrument.pressKey(0, false);  // Q: F2 in Ajam
    std::vector<float> pitches = playingPitches();
    ASSERT_EQ(pitches.size(), 2u);
    std::sort(pitches.begin(), pitches.end());
    EXPECT_NEAR(sounding(pitches[0]), 87.31, 0.01);
}

TEST_F(BuiltInVoicesTest, MidiNotesPlayOnVoicesOfTheirOwn) {
    instrument.pressKey(15, false);  // A4 from the letter key
    instrument.midiNoteOn(0, 69, 100);  // and from MIDI: two voices
    instrument.midiNoteOn(0, 60, 100);  // C4
    std::vector<float> pitches = playingPitches();
    ASSERT_EQ(pitches.size(), 3u);
    std::sort(pitches.begin(), pitches.end());
    EXPECT_NEAR(sounding(pitches[0]), 261.63, 0.01);
    EXPECT_NEAR(sounding(pitches[1]), 440.0, 0.01);
    EXPECT_NEAR(sounding(pitches[2]), 440.0, 0.01);
}

// The piano plays at its own pitch factors, the tone table's quotients in
// single precision, and leaves a MIDI note above its F7 (eight times the
// sample's speed) silent while the instrument plays it.
TEST_F(BuiltInVoicesTest, ThePianoKeepsItsTableFactorsAndItsReach) {
    instrument.pressKey(16, false);  // J in Rast: A%4
    EXPECT_EQ(playingPitches(), std::vector<float>{479.82f / sample_frequency});
    instrument.midiNoteOn(0, 102, 100);  // F#7
    EXPECT_EQ(instrument.sounding().size(), 2u);
    EXPECT_EQ(playingPitches().size(), 1u) << "above the piano's reach";
    instrument.midiNoteOn(0, 101, 100);  // F7
    std::vector<float> pitches = playingPitches();
    ASSERT_EQ(pitches.size(), 2u);
    EXPECT_NEAR(*std::max_element(pitches.begin(), pitches.end()), 8.0f, 1e-4f);
    instrument.selectMaqam("Sigah");  // J: D5; the MIDI notes keep their tones
    pitches = playingPitches();
    EXPECT_NE(std::find(pitches.begin(), pitches.end(), 587.33f / sample_frequency), pitches.end());
}

TEST_F(BuiltInVoicesTest, TheSampleComesBackAsGiven) {
    // Kept to make the voices again when a lost audio device comes back.
    EXPECT_EQ(voices.samples(), samples);
    EXPECT_EQ(voices.sampleRate(), 44100u);
}

TEST(SilentBuiltInVoices, ASampleTheAudioLibraryRefusesLeavesThemSilent) {
    Instrument instrument;
    BuiltInVoices voices(instrument, std::vector<std::int16_t>{}, 44100);
    instrument.addListener(voices);
    EXPECT_FALSE(voices.audible());
    instrument.pressKey(15, false);
    instrument.midiNoteOn(0, 69, 100);
    instrument.selectMaqam("Sigah");
    EXPECT_FALSE(voices.anySounding());
    EXPECT_TRUE(voices.samples().empty());
    EXPECT_EQ(voices.sampleRate(), 0u);
    instrument.removeListener(voices);
}
