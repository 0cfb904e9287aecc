// switchToMaqam on real SFML voices (run with OpenAL's null output device).
#include "music/data.h"
#include "music/tuning.h"
#include "sound/voices.h"

#include <SFML/Audio.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class Voices : public ::testing::Test {
protected:
    void SetUp() override {
        // One second of a quiet sine, long enough to still sound while retuned.
        std::vector<sf::Int16> samples(44100);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<sf::Int16>(1000 * std::sin(i * 0.05));
        ASSERT_TRUE(buffer.loadFromSamples(samples.data(), samples.size(), 1, 44100));
        for (int i = 0; i < number_of_keys; ++i) {
            voices[i].setBuffer(buffer);
            raisedVoices[i].setBuffer(buffer);
        }
    }

    void switchTo(const std::string& maqam) {
        switchToMaqam(maqam, voices.data(), raisedVoices.data(), toneNames.data());
    }

    // The pitch factors to the last bit of single precision: the tone's
    // frequency over the sample's, and for the raised voice the raised
    // frequency rounded to single precision before the division.
    void expectTunedTo(const std::string& maqam) {
        const std::vector<std::string>& names = maqams.at(maqam);
        for (int i = 0; i < number_of_keys; ++i) {
            const float hz = tones.at(names[i]);
            EXPECT_EQ(voices[i].getPitch(), hz / sample_frequency) << maqam << " " << i;
            EXPECT_EQ(raisedVoices[i].getPitch(), static_cast<float>(hz * semitone_ratio) / sample_frequency)
                << maqam << " " << i;
            EXPECT_EQ(toneNames[i], names[i]) << maqam << " " << i;
        }
    }

    sf::SoundBuffer buffer;
    std::vector<sf::Sound> voices = std::vector<sf::Sound>(number_of_keys);
    std::vector<sf::Sound> raisedVoices = std::vector<sf::Sound>(number_of_keys);
    std::vector<std::string> toneNames = std::vector<std::string>(number_of_keys);
};

}  // namespace

TEST_F(Voices, TunesBothBanksAndTheNames) {
    for (const auto& entry : maqams) {
        switchTo(entry.first);
        expectTunedTo(entry.first);
    }
    switchTo("Rast");
    EXPECT_EQ(voices[13].getPitch(), 1.0f);
    EXPECT_EQ(raisedVoices[13].getPitch(), static_cast<float>(semitone_ratio));
    EXPECT_EQ(toneNames[13], "F4");
    switchTo("Sigah");
    switchTo("Sigah");
    expectTunedTo("Sigah");
}

TEST(SamplePitch, RaisedFrequencyIsRoundedBeforeTheDivision) {
    // Without rounding the raised frequency to float first, F2's raised
    // factor would be one unit in the last place different.
    const float f2 = tones.at("F2");
    const float withoutRounding = static_cast<float>(f2 * semitone_ratio / sample_frequency);
    const float raised = samplePitch(Tuning::make(TuningChoice{"Ajam"})->keys()[0].raisedFrequency);
    EXPECT_NE(raised, withoutRounding);
    EXPECT_EQ(std::nextafter(raised, withoutRounding), withoutRounding);
}

TEST(SamplePitch, AnyFrequencyIsItsRatioToTheSample) {
    for (double hz : {16.35, 87.31, 349.23, 440.0, 1479.98, 2793.83})
        EXPECT_EQ(samplePitch(hz), static_cast<float>(hz / sample_frequency)) << hz;
}

TEST_F(Voices, UnknownMaqamLeavesTheTuning) {
    switchTo("Hijaz");
    switchTo("hijaz");
    switchTo("");
    expectTunedTo("Hijaz");
}

TEST_F(Voices, SoundingVoicesAreRetunedWithoutRestarting) {
    switchTo("Rast");
    voices[15].play();
    raisedVoices[15].play();
    sf::sleep(sf::milliseconds(50));
    switchTo("Ajam");
    EXPECT_EQ(voices[15].getStatus(), sf::Sound::Playing);
    EXPECT_EQ(raisedVoices[15].getStatus(), sf::Sound::Playing);
    EXPECT_GE(voices[15].getPlayingOffset(), sf::milliseconds(40));
    EXPECT_EQ(voices[15].getPitch(), tones.at("G4") / sample_frequency);
}

TEST(SilentVoices, WithoutVoiceBanksOnlyTheNamesAreTuned) {
    // A silent instrument has no voices; the tone names still follow the maqam.
    std::vector<std::string> names(number_of_keys);
    switchToMaqam("Sigah", nullptr, nullptr, names.data());
    EXPECT_EQ(names[0], "A%2");
    EXPECT_EQ(names[25], "F6");
    switchToMaqam("Ajam", nullptr, nullptr, names.data());
    EXPECT_EQ(names[0], "F2");
}
