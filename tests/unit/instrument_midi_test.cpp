// The instrument played from MIDI: notes, velocity, the sustain pedal, the
// channel-wide stops, program changes, and retuning with the maqam.
#include "music/instrument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes down every call the instrument makes, one line each.
class Log : public InstrumentListener {
public:
    // Calls pile up here in the order they were made, so comparing the whole list checks the order
    // as well as the content.
    std::vector<std::string> lines;

    // The maqam line comes from tuningChanged. A maqamSelected call is not overridden here and
    // leaves no line.
    void tuningChanged(const Instrument& instrument) override { lines.push_back("maqam " + instrument.maqam()); }
    void noteStarted(const Note& note, Strike strike) override {
        // Again is a note-on for a note that still sounds, and the other strikes fall through to
        // "start" or "repeat".
        lines.push_back((strike == Strike::Again ? "again " : strike == Strike::Repeat ? "repeat " : "start ") + describe(note));
    }
    void noteRetuned(const Note& note) override { lines.push_back("retune " + describe(note)); }
    void noteEnded(const Note& note) override { lines.push_back("end " + describe(note)); }
    void noteCut(const Note& note) override { lines.push_back("cut " + describe(note)); }

    // Hands over the lines and leaves the list empty, so a check sees just the calls made since
    // the last take().
    std::vector<std::string> take() { return std::exchange(lines, {}); }

private:
    static std::string describe(const Note& note) {
        // The id of a MIDI note is channel * 128 + note, so note 59 on channel 2 gives 2 * 128 +
        // 59 = 315. A letter key's id is its key index, and such a note gets no velocity in its
        // line.
        std::string text = std::to_string(note.id) + " " + note.tone.name();
        if (note.source == NoteSource::Midi) text += " v" + std::to_string(note.velocity);
        return text;
    }
};

using Lines = std::vector<std::string>;

struct MidiTest : ::testing::Test {
    Instrument instrument;
    Log log;
    MidiTest() { instrument.addListener(log); }
    // The log unregisters before the members are destroyed. It is declared after the instrument
    // and so goes first, and the instrument must not be left pointing to it.
    ~MidiTest() override { instrument.removeListener(log); }
};

}  // namespace

TEST_F(MidiTest, NoteOnPlaysTheMaqamsToneAndNoteOffEndsIt) {
    instrument.midiNoteOn(0, 64, 90);
    instrument.midiNoteOn(2, 59, 30);
    EXPECT_EQ(log.take(), (Lines{"start 64 D%4 v90", "start 315 A%3 v30"}));
    ASSERT_TRUE(instrument.lastNote());
    EXPECT_EQ(instrument.lastNote()->tone.name(), "A%3");
    // B3 is 246.9417 Hz, and a quarter tone lower (times 2^(-0.5/12)) gives 239.9117 Hz. The tone
    // called A%3 is thus the maqam's own and not the equal-tempered note 59.
    EXPECT_NEAR(instrument.lastNote()->frequency, 239.9117, 1e-4);
    ASSERT_EQ(instrument.sounding().size(), 2u);
    EXPECT_EQ(instrument.sounding()[0].source, NoteSource::Midi);
    EXPECT_EQ(instrument.sounding()[0].velocity, 90);

    instrument.midiNoteOff(0, 64);
    instrument.midiNoteOn(2, 59, 0);  // velocity 0 is a note-off
    // An ended note still carries the velocity it was struck with: the second line says v30, not
    // the 0 that ended it.
    EXPECT_EQ(log.take(), (Lines{"end 64 D%4 v90", "end 315 A%3 v30"}));
    EXPECT_TRUE(instrument.sounding().empty());
}

TEST_F(MidiTest, WhatIsIgnored) {
    struct Case {
        int channel, note, velocity;
    };
    // Each case breaks one limit: channels run 0 to 15, notes and velocities end at 127. Note 11
    // is a valid MIDI number, but with 60 as C4 it lies just below C0 (12) and is not played
    // either.
    const Case cases[] = {{16, 60, 100}, {-1, 60, 100}, {0, 128, 100}, {0, -1, 100},
                          {0, 60, 128},  {0, 11, 100}};
    for (const Case& c : cases) instrument.midiNoteOn(c.channel, c.note, c.velocity);
    instrument.midiNoteOff(0, 60);  // never struck
    instrument.midiSustain(16, true);
    instrument.midiAllSoundOff(16);
    instrument.midiAllNotesOff(-1);
    // Programs 0 to 7 choose a maqam; the numbers on either side leave Rast in place.
    instrument.midiProgram(8);
    instrument.midiProgram(-1);
    EXPECT_EQ(log.take(), Lines{});
    EXPECT_EQ(instrument.maqam(), "Rast");
    // A refused note-on must not become the last note either.
    EXPECT_FALSE(instrument.lastNote());
    // MIDI's last note, G9, moved above it.
    instrument.setTransposition(1);
    // Drops whatever the transposition itself reported, so the next check sees the note-on alone.
    log.take();
    instrument.midiNoteOn(0, 127, 100);
    EXPECT_EQ(log.take(), Lines{});
    instrument.midiNoteOn(0, 126, 100);
    // Note 126 sounds a semitone up as 127, G9, but keeps the id of the key that was struck, so
    // its note-off still finds it.
    EXPECT_EQ(log.take(), Lines{"start 126 G9 v100"});
}

TEST_F(MidiTest, TheSameNoteOnTwoChannelsIsTwoNotes) {
    instrument.midiNoteOn(0, 69, 100);
    instrument.midiNoteOn(1, 69, 100);
    // The channel is part of the id, so this ends 69 and leaves 197 (128 + 69) sounding.
    instrument.midiNoteOff(0, 69);
    EXPECT_EQ(log.take(), (Lines{"start 69 A4 v100", "start 197 A4 v100", "end 69 A4 v100"}));
}

TEST_F(MidiTest, ANoteStruckWhileItSoundsIsStruckAgain) {
    instrument.midiNoteOn(0, 60, 40);
    instrument.midiNoteOn(0, 60, 110);
    EXPECT_EQ(log.take(), (Lines{"start 60 C4 v40", "again 60 C4 v110"}));
    // The second strike updates the entry in place. A second entry would need a second note-off to
    // end it.
    ASSERT_EQ(instrument.sounding().size(), 1u);
    EXPECT_EQ(instrument.sounding()[0].velocity, 110);
}

TEST_F(MidiTest, MidiAndLetterKeysAreApart) {
    instrument.pressKey(15, false);  // H: A4
    instrument.midiNoteOn(0, 69, 100);
    // Both notes are A4, so only their source tells them apart here, and the letter key's note has
    // to survive.
    instrument.releaseAll(NoteSource::Midi);
    EXPECT_EQ(log.take(), (Lines{"start 15 A4", "start 69 A4 v100", "end 69 A4 v100"}));
    ASSERT_EQ(instrument.sounding().size(), 1u);
    EXPECT_EQ(instrument.sounding()[0].source, NoteSource::Keyboard);
}

TEST_F(MidiTest, TheKeyOfTheSameToneLights) {
    struct Case {
        const char* maqam;
        int note;
        int keyIndex;
    };
    // The key is found by the tone the note has in the current maqam, not by its MIDI number. Note
    // 64 is key 12 in Rast, key 10 in Sigah and no key in Kurd, where it sounds as E4. A tone
    // without a key gives -1.
    const Case cases[] = {
        {"Rast", 64, 12},   // D%4 is A
        {"Rast", 69, 15},   // A4 is H
        {"Rast", 61, -1},   // C#4 is no key of Rast
        {"Rast", 40, -1},   // D%2: below the letter keys
        {"Sigah", 64, 10},  // D%4 is A in Sigah
        {"Kurd", 64, -1},   // E4 is no key of Kurd
        {"Kurd", 63, 11},   // D#4 is S
        {"Ajam", 41, 0},    // F2 is Q
    };
    for (const Case& c : cases) {
        instrument.selectMaqam(c.maqam);
        instrument.midiNoteOn(0, c.note, 100);
        ASSERT_TRUE(instrument.lastNote());
        EXPECT_EQ(instrument.lastNote()->keyIndex, c.keyIndex) << c.maqam << " " << c.note;
        // Ends the note so that the next case's maqam change has nothing to retune.
        instrument.midiNoteOff(0, c.note);
    }
}

TEST_F(MidiTest, TheSustainPedalHoldsReleasedNotesOfItsChannel) {
    instrument.midiNoteOn(0, 60, 100);
    instrument.midiNoteOn(1, 62, 100);
    instrument.midiSustain(0, true);
    instrument.midiNoteOff(0, 60);
    instrument.midiNoteOff(1, 62);  // no pedal on channel 1
    instrument.midiNoteOn(0, 64, 100);  // struck and let go while the pedal is down
    instrument.midiNoteOff(0, 64);
    instrument.midiNoteOn(0, 67, 100);  // still held by its key when the pedal goes up
    EXPECT_EQ(log.take(), (Lines{"start 60 C4 v100", "start 190 D4 v100", "end 190 D4 v100",
                                 "start 64 D%4 v100", "start 67 G4 v100"}));
    // Pedal up ends just the notes whose keys are already up, the newest first: 64, then 60. Note
    // 67 is still held by its key.
    instrument.midiSustain(0, false);
    EXPECT_EQ(log.take(), (Lines{"end 64 D%4 v100", "end 60 C4 v100"}));
    ASSERT_EQ(instrument.sounding().size(), 1u);
    EXPECT_EQ(instrument.sounding()[0].id, 67);
    instrument.midiNoteOff(0, 67);
    EXPECT_EQ(log.take(), (Lines{"end 67 G4 v100"}));
}

TEST_F(MidiTest, ANoteStruckAgainUnderThePedalIsHeldByItsKeyAgain) {
    instrument.midiSustain(0, true);
    instrument.midiNoteOn(0, 60, 100);
    instrument.midiNoteOff(0, 60);
    // The new strike has to clear the mark that only the pedal holds this note. Otherwise the
    // pedal going up would end it under a pressed key.
    instrument.midiNoteOn(0, 60, 80);
    instrument.midiSustain(0, false);  // the key is down again: the note sounds on
    EXPECT_EQ(log.take(), (Lines{"start 60 C4 v100", "again 60 C4 v80"}));
    instrument.midiNoteOff(0, 60);
    EXPECT_EQ(log.take(), (Lines{"end 60 C4 v80"}));
}

TEST_F(MidiTest, AllNotesOffLetsGoOfTheChannelsKeysAndThePedalStillHolds) {
    instrument.midiNoteOn(0, 60, 100);
    instrument.midiNoteOn(0, 62, 100);
    instrument.midiNoteOn(3, 65, 100);
    log.take();
    // The keys are let go in the order they were struck, and note 65 on channel 3 stays.
    instrument.midiAllNotesOff(0);
    EXPECT_EQ(log.take(), (Lines{"end 60 C4 v100", "end 62 D4 v100"}));
    EXPECT_EQ(instrument.sounding().size(), 1u);

    instrument.midiSustain(3, true);
    // This counts as lifting the keys: with the pedal down the note sounds on, and ends at pedal
    // up. Its id is 3 * 128 + 65 = 449.
    instrument.midiAllNotesOff(3);
    EXPECT_EQ(log.take(), Lines{});
    instrument.midiSustain(3, false);
    EXPECT_EQ(log.take(), (Lines{"end 449 F4 v100"}));
}

TEST_F(MidiTest, AllSoundOffCutsTheChannelsNotesPedalOrNot) {
    instrument.midiNoteOn(0, 60, 100);
    instrument.midiNoteOn(0, 62, 100);
    instrument.midiNoteOn(1, 65, 100);
    instrument.midiSustain(0, true);
    instrument.midiNoteOff(0, 60);
    log.take();
    instrument.midiAllSoundOff(0);
    // Each note is cut and then also ended, newest first, so a listener that follows only
    // noteEnded still sees it go. Note 62 was held by its key and 60 by the pedal alone; both
    // stop.
    EXPECT_EQ(log.take(), (Lines{"cut 62 D4 v100", "end 62 D4 v100", "cut 60 C4 v100", "end 60 C4 v100"}));
    instrument.midiSustain(0, false);  // nothing left for it to end
    EXPECT_EQ(log.take(), Lines{});
    EXPECT_EQ(instrument.sounding().size(), 1u);
}

TEST_F(MidiTest, ProgramChangesChooseTheMaqamAsTheDigitKeys) {
    const char* const expected[] = {"Rast", "Ajam", "Sigah", "Bayat", "Kurd", "Hijaz", "Saba", "Nahawand"};
    // Counting down leaves Rast for last. The instrument starts in Rast, so counting up would not
    // show that program 0 does anything.
    for (int program = 7; program >= 0; --program) {
        instrument.midiProgram(program);
        EXPECT_EQ(instrument.maqam(), expected[program]);
    }
}

TEST_F(MidiTest, SoundingNotesRetuneWithTheMaqam) {
    instrument.midiNoteOn(0, 64, 70);   // D%4 in Rast
    instrument.midiNoteOn(0, 71, 100);  // A%4 in Rast
    instrument.pressKey(12, false);     // A: D%4 in Rast
    log.take();
    instrument.midiProgram(4);  // Kurd
    // Held notes are retuned in the order they were struck, before the maqam is announced. A MIDI
    // note keeps its number, so 64 moves from D%4 to E4. A letter key keeps its place in the
    // scale, so key 12 moves from D%4 to F4.
    EXPECT_EQ(log.take(), (Lines{"retune 64 E4 v70", "retune 71 B4 v100", "retune 12 F4", "maqam Kurd"}));
    const Note& e = instrument.sounding()[0];
    EXPECT_NEAR(e.frequency, 329.6276, 1e-4);
    EXPECT_EQ(e.keyIndex, -1);
    // Kurd has neither E4 nor B4 on its letter keys, so both notes lose the key they lit in Rast.
    EXPECT_EQ(instrument.sounding()[1].keyIndex, -1);
    instrument.midiProgram(3);  // Bayat: E is D% again, B stays B
    EXPECT_EQ(instrument.sounding()[0].tone.name(), "D%4");
    // D%4 is back on a letter key, now key 11 where Rast had it on 12, so the index is looked up
    // anew at each retune.
    EXPECT_EQ(instrument.sounding()[0].keyIndex, 11);
    EXPECT_EQ(instrument.sounding()[1].tone.name(), "B4");
}
