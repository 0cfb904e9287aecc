// What the window shows, as the loop hands it to the painter: the readouts
// and the key map follow the instrument, and a change is reported once.
#include "music/instrument.h"
#include "screen/screen_model.h"
#include "sound/piano_tuning.h"

#include <gtest/gtest.h>

namespace {

constexpr int key_h = 15, key_j = 16, key_q = 0;

// The window as the program makes it with the built-in piano: the readout
// shows what the piano sounds.
struct ScreenModelTest : ::testing::Test {
    Instrument instrument;
    PianoTuning piano{instrument};
    ScreenModel screen{instrument};
    ScreenModelTest() {
        screen.setShownFrequency([this](const Note& note) { return piano.shown(note); });
        instrument.addListener(screen);
    }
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

// The piano's readouts are the tone table's values through its sample's
// pitch factor, also when transposed; any other voice shows the tuning's
// exact frequency, and MIDI notes above the piano's F7.
TEST(ScreenModelVoice, TheReadoutShowsWhatThePianoOrAnotherVoiceSounds) {
    struct Case {
        int transposition;
        int key;           // a letter key, or -1 for the MIDI note
        int midiNote;
        const char* piano;  // the readout with the piano
        const char* other;  // with a SoundFont voice
    };
    const Case cases[] = {
        {0, key_j, 0, "479.82", "479.823"},     // A%4, cut to 0.01 Hz in the table
        {0, key_q, 0, "98", "97.9989"},         // G2
        {2, key_h, 0, "493.883", "493.883"},    // A4 moved to B4
        {0, -1, 71, "479.82", "479.823"},       // MIDI B4 plays A%4 in Rast
        {12, -1, 90, "2959.96", "2959.96"},     // F#6 moved to F#7: above the piano, shown as tuned
        {0, -1, 108, "4186.01", "4186.01"},     // C8
    };
    for (const Case& c : cases) {
        for (const bool withPiano : {true, false}) {
            SCOPED_TRACE(std::to_string(c.key) + " " + std::to_string(c.midiNote) + (withPiano ? " piano" : " other"));
            Instrument instrument;
            PianoTuning piano(instrument);
            ScreenModel screen(instrument);
            if (withPiano) screen.setShownFrequency([&piano](const Note& note) { return piano.shown(note); });
            instrument.addListener(screen);
            instrument.setTransposition(c.transposition);
            if (c.key >= 0) instrument.pressKey(c.key, false);
            else instrument.midiNoteOn(0, c.midiNote, 100);
            EXPECT_EQ(screen.state().frequency, withPiano ? c.piano : c.other);
            instrument.removeListener(screen);
        }
    }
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

TEST(ScreenModel, TheRecordingLine) {
    const std::pair<long, const char*> cases[] = {
        {0, "REC 00:00"}, {59, "REC 00:59"}, {102, "REC 01:42"}, {3599, "REC 59:59"},
        {3600, "REC 1:00:00"}, {36000 + 62, "REC 10:01:02"}, {-5, "REC 00:00"}};
    for (const auto& [seconds, line] : cases) EXPECT_EQ(recordingLine(seconds), line) << seconds;

    Instrument instrument;
    ScreenModel screen(instrument);
    screen.takeChange();
    screen.setRecording("REC 00:01");
    EXPECT_TRUE(screen.takeChange());
    EXPECT_EQ(screen.state().recording, "REC 00:01");
    screen.setRecording("REC 00:01");
    EXPECT_FALSE(screen.takeChange()) << "the same line is no change";
}
