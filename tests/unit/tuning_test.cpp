// The tuning arithmetic, to the last bit of single precision.
#include "data.h"
#include "tuning.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

float frequencyOf(const std::string& tone) { return tones.at(tone); }

}  // namespace

TEST(Tuning, SampleToneHasUnityPitch) {
    const auto rast = tuneMaqam("Rast");
    ASSERT_TRUE(rast);
    const KeyTuning& f = (*rast)[13];
    EXPECT_EQ(f.tone, "F4");
    EXPECT_EQ(f.pitch, 1.0f);
    EXPECT_EQ(f.raisedPitch, static_cast<float>(semitone_ratio));
}

TEST(Tuning, RaisedFrequencyIsRoundedBeforeTheDivision) {
    // Without rounding the raised frequency to float first, F2's raised
    // factor would be one unit in the last place different.
    const double unrounded = frequencyOf("F2") * semitone_ratio / sample_frequency;
    const float withoutRounding = static_cast<float>(unrounded);
    const auto raised = raisedPitch("F2");
    ASSERT_TRUE(raised);
    EXPECT_NE(*raised, withoutRounding);
    EXPECT_EQ(std::nextafter(*raised, withoutRounding), withoutRounding);
    const float roundedFirst = static_cast<float>(frequencyOf("F2") * semitone_ratio);
    EXPECT_EQ(*raised, roundedFirst / sample_frequency);
}

TEST(Tuning, EveryKeyOfEveryMaqamSoundsItsTone) {
    float lowest = 100, highest = 0;
    for (const auto& [maqam, names] : maqams) {
        const auto keys = tuneMaqam(maqam);
        ASSERT_TRUE(keys) << maqam;
        ASSERT_EQ(keys->size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            const KeyTuning& key = (*keys)[i];
            EXPECT_EQ(key.tone, names[i]);
            const double hz = frequencyOf(names[i]);
            EXPECT_NEAR(key.pitch * double{sample_frequency}, hz, hz * 1e-6) << maqam << i;
            EXPECT_NEAR(key.raisedPitch / key.pitch, semitone_ratio, 1e-6) << maqam << i;
            lowest = std::min(lowest, key.pitch);
            highest = std::max(highest, key.raisedPitch);
        }
    }
    EXPECT_NEAR(lowest, 87.31 / 349.23, 1e-6);                         // F2 in Ajam
    EXPECT_NEAR(highest, 1396.91 * semitone_ratio / 349.23, 1e-5);     // raised F6 in Sigah
    EXPECT_NEAR(highest, 4.24, 0.01);
}

TEST(Tuning, ToneNamesFollowTheMaqam) {
    struct Case {
        const char* maqam;
        int key;
        const char* tone;
    };
    for (const Case& c : {Case{"Sigah", 0, "A%2"}, Case{"Sigah", 25, "F6"}, Case{"Ajam", 0, "F2"},
                          Case{"Rast", 15, "A4"}, Case{"Nahawand", 15, "G#4"}}) {
        const auto keys = tuneMaqam(c.maqam);
        ASSERT_TRUE(keys) << c.maqam;
        EXPECT_EQ((*keys)[c.key].tone, c.tone) << c.maqam << " " << c.key;
    }
}

TEST(Tuning, UnknownNamesAreRejected) {
    EXPECT_FALSE(tuneMaqam("rast"));
    EXPECT_FALSE(tuneMaqam(""));
    EXPECT_FALSE(tuneMaqam("Hijazkar"));
    EXPECT_FALSE(inScalePitch("D%2"));
    EXPECT_FALSE(raisedPitch("a4"));
}
