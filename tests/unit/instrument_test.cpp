// The instrument model: what the letter keys and a maqam change do to the
// sounding notes, and what its listeners are told, in order.
#include "music/data.h"
#include "music/instrument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes down every call as one line, e.g. "start A4 raised restruck".
struct Recorder : InstrumentListener {
    // Holds the calls in the order they came; take() empties it.
    std::vector<std::string> calls;

    static std::string describe(const Note& note) {
        // The name is that of the key's own tone even with Shift, so the suffix is what tells a
        // raised note from a plain one.
        return note.tone.name() + (note.raised ? " raised" : "");
    }
    // This is called for each successful choice of a maqam, even the one already set, which the
    // test of the same maqam relies on.
    void maqamSelected(const Instrument& instrument) override { calls.push_back("maqam " + instrument.maqam()); }
    void noteStarted(const Note& note, Strike strike) override {
        // Repeat is a held letter key striking its note again without a release in between.
        calls.push_back("start " + describe(note) + (strike == Strike::Repeat ? " restruck" : strike == Strike::Again ? " again" : ""));
    }
    void noteRetuned(const Note& note) override { calls.push_back("retune " + describe(note)); }
    void noteEnded(const Note& note) override { calls.push_back("end " + describe(note)); }
};

class InstrumentTest : public ::testing::Test {
protected:
    // Registered before each test body, so the first press is already recorded.
    void SetUp() override { instrument.addListener(recorder); }

    std::vector<std::string> take() {
        std::vector<std::string> calls;
        // The swap leaves the recorder empty, so each check covers only the calls since the one
        // before.
        calls.swap(recorder.calls);
        return calls;
    }

    Instrument instrument;
    Recorder recorder;
};

using Calls = std::vector<std::string>;

}  // namespace

TEST_F(InstrumentTest, StartsInRastWithNothingSounding) {
    EXPECT_EQ(instrument.maqam(), "Rast");
    // Stops the test if the size is wrong, since the next line indexes into the keys.
    ASSERT_EQ(instrument.keys().size(), static_cast<std::size_t>(number_of_keys));
    EXPECT_EQ(instrument.keys()[13].tone.name(), "F4");
    EXPECT_TRUE(instrument.sounding().empty());
    EXPECT_FALSE(instrument.lastNote());
}

TEST_F(InstrumentTest, AKeyPlaysItsToneAndShiftTheSemitoneAbove) {
    instrument.pressKey(15, false);  // H
    ASSERT_TRUE(instrument.lastNote());
    // A copy, because the next press replaces the last note.
    const Note h = *instrument.lastNote();
    EXPECT_EQ(h.tone.name(), "A4");
    EXPECT_FALSE(h.raised);
    // Compared exactly, as the note takes its frequency straight from the key table. The 440 Hz
    // below is a computed pitch and gets a tolerance.
    EXPECT_EQ(h.frequency, instrument.keys()[15].frequency);
    EXPECT_NEAR(h.frequency, 440.0, 1e-4);
    EXPECT_EQ(h.keyIndex, 15);
    // A letter key has no velocity of its own, so its note carries 100.
    EXPECT_EQ(h.velocity, 100);

    instrument.pressKey(16, true);  // Shift+J
    const Note j = *instrument.lastNote();
    // Shift changes the frequency and the raised flag but not the tone: the note is still named
    // A%4, after the key.
    EXPECT_EQ(j.tone.name(), "A%4");
    EXPECT_TRUE(j.raised);
    EXPECT_EQ(j.frequency, instrument.keys()[16].raisedFrequency);
    EXPECT_EQ(instrument.sounding().size(), 2u);
    EXPECT_EQ(take(), (Calls{"start A4", "start A%4 raised"}));
}

TEST_F(InstrumentTest, RepeatsStrikeTheHeldNoteAndShiftChangesItsNote) {
    const struct {
        const char* what;
        void (*act)(Instrument&);
        Calls calls;
        // The steps run on one instrument and build on each other, so their order matters. A
        // repeat with the same Shift state strikes the held note again. A changed Shift state
        // makes it a different note, so the old one ends before the new one starts. Either way one
        // note sounds per key, and key indexes out of range do nothing.
        std::size_t sounding;
    } steps[] = {
        {"Q down", [](Instrument& i) { i.pressKey(0, false); }, {"start G2"}, 1},
        {"Q repeats", [](Instrument& i) { i.pressKey(0, false); }, {"start G2 restruck"}, 1},
        {"Q repeats with Shift", [](Instrument& i) { i.pressKey(0, true); },
         {"end G2", "start G2 raised"}, 1},
        {"Q repeats with Shift again", [](Instrument& i) { i.pressKey(0, true); },
         {"start G2 raised restruck"}, 1},
        {"Shift up, Q repeats", [](Instrument& i) { i.pressKey(0, false); },
         {"end G2 raised", "start G2"}, 1},
        {"Q up", [](Instrument& i) { i.releaseKey(0); }, {"end G2"}, 0},
        {"Q up again", [](Instrument& i) { i.releaseKey(0); }, {}, 0},
        {"no such keys", [](Instrument& i) { i.pressKey(26, false); i.pressKey(-1, true); i.releaseKey(40); },
         {}, 0},
    };
    for (const auto& step : steps) {
        step.act(instrument);
        EXPECT_EQ(take(), step.calls) << step.what;
        EXPECT_EQ(instrument.sounding().size(), step.sounding) << step.what;
    }
}

TEST_F(InstrumentTest, AMaqamChangeRetunesTheHeldNotesThenTellsOfTheMaqam) {
    instrument.pressKey(15, false);  // H: A4 in Rast
    instrument.pressKey(0, true);    // Shift+Q: raised G2
    take();
    ASSERT_TRUE(instrument.selectMaqam("Ajam"));
    // Each note follows its key, not its pitch: key 15 goes from A4 to G4 and key 0 from G2 to F2,
    // still raised. By the time the maqam is announced, the held notes already have their new
    // pitches.
    EXPECT_EQ(take(), (Calls{"retune G4", "retune F2 raised", "maqam Ajam"}));
    const std::vector<Note>& notes = instrument.sounding();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].frequency, instrument.keys()[15].frequency);
    EXPECT_EQ(notes[1].frequency, instrument.keys()[0].raisedFrequency);
    // The readouts keep showing the note struck last, as it was struck.
    EXPECT_EQ(instrument.lastNote()->tone.name(), "G2");
}

TEST_F(InstrumentTest, TheSameMaqamAgainRetunesNothing) {
    instrument.pressKey(15, false);  // H: A4 in Rast
    instrument.pressKey(4, true);    // Shift+T: raised D3
    ASSERT_TRUE(instrument.selectMaqam("Bayat"));
    take();
    ASSERT_TRUE(instrument.selectMaqam("Bayat"));  // a held digit key repeats
    // The choice is still announced, but no retune is sent because no held tone changed.
    EXPECT_EQ(take(), (Calls{"maqam Bayat"}));
    // Bayat and Kurd share key 15 (A#4) but not key 4 (D%3, D#3): only T moves.
    ASSERT_TRUE(instrument.selectMaqam("Kurd"));
    // Notes are compared one by one, so the A#4 that both maqams share gets no call.
    EXPECT_EQ(take(), (Calls{"retune D#3 raised", "maqam Kurd"}));
}

TEST_F(InstrumentTest, AnUnknownMaqamChangesNothing) {
    instrument.pressKey(3, false);
    take();
    // Names must match exactly: a lower-case letter, a trailing space, an empty name and an
    // unknown word all fail.
    for (const char* name : {"rast", "Hijaz ", "", "Maqam"}) {
        EXPECT_FALSE(instrument.selectMaqam(name)) << name;
        EXPECT_EQ(instrument.maqam(), "Rast");
    }
    // A refused name is not announced, and the held note keeps its Rast tone.
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(instrument.sounding()[0].tone.name(), "C3");
}

TEST_F(InstrumentTest, ReleasingAllEndsEveryKeyboardNote) {
    for (int key : {1, 2, 3}) instrument.pressKey(key, key == 2);
    take();
    instrument.releaseAll(NoteSource::Keyboard);
    // The notes end in the reverse of the order they were struck: keys 3, 2, 1.
    EXPECT_EQ(take(), (Calls{"end C3", "end A%2 raised", "end A2"}));
    EXPECT_TRUE(instrument.sounding().empty());
    // With nothing left to release, a second call reports nothing.
    instrument.releaseAll(NoteSource::Keyboard);
    EXPECT_TRUE(take().empty());
}

TEST_F(InstrumentTest, ARemovedListenerHearsNothingMore) {
    // Undoes the registration made in SetUp, so neither the key press nor the maqam change below
    // may reach the recorder.
    instrument.removeListener(recorder);
    instrument.pressKey(0, false);
    instrument.selectMaqam("Kurd");
    EXPECT_TRUE(take().empty());
}
