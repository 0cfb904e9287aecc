// What the window shows, as the loop hands it to the painter: the readouts
// and the key map follow the instrument, and a change is reported once.
#include "music/instrument.h"
#include "screen/screen_model.h"

#include <gtest/gtest.h>

namespace {

constexpr int key_h = 15, key_j = 16, key_q = 0;

struct ScreenModelTest : ::testing::Test {
    Instrument instrument;
    ScreenModel screen{instrument};
    ScreenModelTest() { instrument.addListener(screen); }
    ~ScreenModelTest() override { instrument.removeListener(screen); }
    const ScreenState& state() const { return screen.state(); }
};

}  // namespace

TEST_F(ScreenModelTest, StartsWithTheMaqamItsTonesAndTheUsLetters) {
    EXPECT_EQ(state().maqam, "Rast");
    EXPECT_EQ(state().tone, "Tone");
    EXPECT_EQ(state().frequency, "Frequency");
    ASSERT_EQ(state().tones.size(), 26u);
    EXPECT_EQ(state().tones[key_h], "A4");
    EXPECT_EQ(state().tones[key_j], "A%4");
    EXPECT_EQ(state().letters, U"QWERTYUIOPASDFGHJKLZXCVBNM");
    EXPECT_FALSE(screen.takeChange()) << "the first frame shows the state as made";
}

TEST_F(ScreenModelTest, AKeyShowsItsToneAndFrequencyAndLightsWhileHeld) {
    // Each change is reported once.
    struct Case {
        int key;
        bool raised;
        const char* tone;
        const char* frequency;
    };
    const Case cases[] = {
        {key_h, false, "A4", "440"},
        {key_h, true, "Out of scale", "466.164"},
        {key_j, false, "A%4", "479.82"},
        {key_q, false, "G2", "98"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tone);
        screen.takeChange();
        instrument.pressKey(c.key, c.raised);
        EXPECT_TRUE(screen.takeChange());
        EXPECT_FALSE(screen.takeChange());
        EXPECT_EQ(state().tone, c.tone);
        EXPECT_EQ(state().frequency, c.frequency);
        EXPECT_TRUE(state().keys.held(c.key));
        EXPECT_EQ(state().keys.raised(c.key), c.raised);

        instrument.releaseKey(c.key);
        EXPECT_TRUE(screen.takeChange()) << "the key goes dark";
        EXPECT_FALSE(state().keys.held(c.key));
        EXPECT_EQ(state().tone, c.tone) << "the readouts keep the last tone";
    }
}

TEST_F(ScreenModelTest, AHeldKeysRepeatIsNoChange) {
    // Auto-repeat strikes the held note again and again while the window
    // shows the same thing: no frame to draw for it. The same tone struck
    // from MIDI is none either; another tone is.
    instrument.pressKey(key_h, false);
    screen.takeChange();
    instrument.pressKey(key_h, false);
    instrument.pressKey(key_h, false);
    EXPECT_FALSE(screen.takeChange());
    instrument.midiNoteOn(0, 69, 100);
    EXPECT_FALSE(screen.takeChange()) << "A4 again, the key already lit";
    instrument.pressKey(key_j, false);
    EXPECT_TRUE(screen.takeChange());
    EXPECT_EQ(state().tone, "A%4");
}

TEST_F(ScreenModelTest, AMaqamChangeRewritesTheKeysAndKeepsTheHeldKeyLit) {
    instrument.pressKey(key_j, false);
    screen.takeChange();
    ASSERT_TRUE(instrument.selectMaqam("Ajam"));
    EXPECT_TRUE(screen.takeChange());
    EXPECT_EQ(state().maqam, "Ajam");
    EXPECT_EQ(state().tones[key_j], "A4");
    EXPECT_TRUE(state().keys.held(key_j));
    EXPECT_EQ(state().tone, "A%4") << "the tone readout changes with the next note";
}

TEST_F(ScreenModelTest, LettersAreAChangeOnlyWhenTheyDiffer) {
    screen.takeChange();
    screen.setLetters(U"QWERTYUIOPASDFGHJKLZXCVBNM");
    EXPECT_FALSE(screen.takeChange());
    const std::u32string arabic = U"ضصثقفغعهخحشسيبلاتنمئءؤرىةو";
    screen.setLetters(arabic);
    EXPECT_TRUE(screen.takeChange());
    EXPECT_EQ(state().letters, arabic);
}

TEST_F(ScreenModelTest, AMidiNoteShowsItsToneAndLightsTheKeyOfThatTone) {
    screen.takeChange();
    instrument.midiNoteOn(0, 69, 100);
    EXPECT_TRUE(screen.takeChange());
    EXPECT_EQ(state().tone, "A4");
    EXPECT_EQ(state().frequency, "440");
    for (int key = 0; key < 26; ++key) EXPECT_EQ(state().keys.held(key), key == key_h) << key;
    instrument.midiNoteOff(0, 69);
    EXPECT_TRUE(screen.takeChange());
    EXPECT_FALSE(state().keys.held(key_h));
}

TEST(ScreenModelVoice, ShownOnlyWhenNamedAndNoteWithoutAChange) {
    Instrument instrument;
    ScreenModel model(instrument);
    EXPECT_EQ(model.state().voice, "") << "the piano writes no voice line";
    model.takeChange();
    model.setVoice("Nylon String Guitar");
    EXPECT_TRUE(model.takeChange());
    EXPECT_EQ(model.state().voice, "Nylon String Guitar");
    ScreenState before = model.state();
    model.setVoice("Nylon String Guitar");
    EXPECT_FALSE(model.takeChange()) << "the same voice again changes nothing";
    model.setVoice("Reed Organ");
    EXPECT_NE(model.state(), before) << "states differ by their voice";
}
