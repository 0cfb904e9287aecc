// The built-in piano's own pitches: the tone table through its sample's
// single-precision pitch factor, as its readouts have always shown them, and
// no MIDI note above F7; the instrument's tuning itself is exact and reaches
// MIDI note 127.
#include "music/data.h"
#include "music/instrument.h"
#include "music/readout.h"
#include "music/tuning.h"
#include "sound/piano_tuning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

Tuning pianoTuned(const std::string& maqam, int transposition = 0, std::shared_ptr<const Intonation> intonation = {}) {
    TuningChoice choice(maqam);
    choice.transposition = transposition;
    choice.intonation = std::move(intonation);
    const auto tuning = Tuning::make(choice, piano_tones);
    EXPECT_TRUE(tuning) << maqam;
    return *tuning;
}

Tuning exactTuned(const std::string& maqam, int transposition = 0) {
    TuningChoice choice(maqam);
    choice.transposition = transposition;
    return *Tuning::make(choice);
}

const char* const all_maqamat[8] = {"Rast", "Ajam", "Sigah", "Bayat", "Kurd", "Hijaz", "Saba", "Nahawand"};

Note midiNote(int note) {
    Note played;
    played.source = NoteSource::Midi;
    played.id = note;
    return played;
}

}  // namespace

TEST(PianoTuning, EqualTemperamentIsTheToneTableAsAlwaysShown) {
    for (const char* maqam : all_maqamat) {
        const Tuning tuning = pianoTuned(maqam);
        ASSERT_EQ(tuning.keys().size(), static_cast<std::size_t>(number_of_keys));
        for (int k = 0; k < number_of_keys; ++k) {
            const std::string& name = maqams.at(maqam)[k];
            const KeyTuning& key = tuning.keys()[k];
            const float hz = tones.at(name);
            EXPECT_EQ(key.tone.name(), name);
            EXPECT_EQ(key.frequency, double{samplePitch(hz)} * double{sample_frequency}) << maqam << " " << name;
            EXPECT_EQ(frequencyText(key.frequency), frequencyText(hz)) << maqam << " " << name;
            EXPECT_NEAR(key.raisedFrequency / key.frequency, semitone_ratio, 1e-6) << maqam << " " << name;
        }
    }
    // The raised tone keeps the single-precision steps it always had.
    EXPECT_EQ(frequencyText(pianoTuned("Nahawand").keys()[15].raisedFrequency), "439.995");
    EXPECT_EQ(frequencyText(pianoTuned("Rast").keys()[15].raisedFrequency), "466.164");
    EXPECT_EQ(pianoTuned("Rast").keys()[13].frequency, double{sample_frequency});
    EXPECT_EQ(samplePitch(pianoTuned("Rast").keys()[13].frequency), 1.0f) << "F4 is the sample as recorded";
}

// Degrees an intonation does not give keep the piano's table tones.
TEST(PianoTuning, AnIntonationsMissingDegreesKeepTheTable) {
    auto arab = std::make_shared<Intonation>();
    arab->description = "test";
    arab->maqamat["Bayat"] = {143, 294, 1200};
    EXPECT_EQ(frequencyText(pianoTuned("Bayat", 0, arab).keys()[13].frequency), "392");  // G4
    EXPECT_EQ(frequencyText(pianoTuned("Kurd", 0, arab).keys()[11].frequency), "311.13");
    const double d4 = equalFrequency(4 * 24 + 4);
    EXPECT_NEAR(1200 * std::log2(pianoTuned("Bayat", 0, arab).keys()[11].frequency / d4), 143, 1e-9);
}

// The piano's sample reaches F7; the instrument's tuning, which a SoundFont
// voice and the MIDI outputs play, reaches MIDI note 127 (G9).
TEST(PianoTuning, ThePianoStopsAtF7AndTheTuningGoesOnTo127) {
    struct Case {
        const char* maqam;
        int transposition;
        int note;
        bool piano;  // whether the piano plays it
        double hz;   // what the tuning plays it at
    };
    const Case cases[] = {
        {"Kurd", 0, 101, true, 2793.826},   // F7, the piano's top
        {"Rast", 0, 102, false, 2959.955},  // F#7
        {"Rast", 1, 101, false, 2959.955},  // F7 moved a semitone up
        {"Rast", -12, 113, true, 2793.826},  // F8 moved an octave down
        {"Sigah", 12, 89, true, 2793.826},   // F6, Sigah's top key, moved to F7
        {"Sigah", 12, 90, false, 2959.955},  // F#6 moved to F#7
        {"Bayat", 0, 108, false, 4186.009},  // C8
        {"Kurd", 0, 127, false, 12543.854},  // G9, MIDI's last
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.maqam) + " " + std::to_string(c.transposition) + " " + std::to_string(c.note));
        const Tuning tuning = exactTuned(c.maqam, c.transposition);
        const MidiTuning& exact = tuning.midiNote(c.note);
        ASSERT_TRUE(exact.plays);
        EXPECT_NEAR(exact.frequency, c.hz, 0.001);
        EXPECT_EQ(pianoTuned(c.maqam, c.transposition).midiNote(c.note).plays, c.piano);
    }
}

// The piano follows the instrument's choice as it changes, and leaves a MIDI
// note above its reach to the other voices (shown at the tuning's frequency).
TEST(PianoTuning, FollowsTheInstrument) {
    Instrument instrument;
    PianoTuning piano(instrument);
    Note j;
    j.id = 16;  // J: A%4 in Rast
    EXPECT_EQ(frequencyText(piano.sounded(j)->frequency), "479.82");
    instrument.selectMaqam("Sigah");  // J: D5
    EXPECT_EQ(frequencyText(piano.sounded(j)->frequency), "587.33");
    instrument.setTransposition(-12);
    EXPECT_EQ(frequencyText(piano.sounded(j)->frequency), "293.665");
    j.raised = true;
    EXPECT_NEAR(piano.sounded(j)->frequency / 293.665, semitone_ratio, 1e-5);

    instrument.setTransposition(0);
    EXPECT_EQ(frequencyText(piano.sounded(midiNote(71))->frequency), "479.82");
    EXPECT_TRUE(piano.sounded(midiNote(101)));
    EXPECT_FALSE(piano.sounded(midiNote(102)));
    Note high = midiNote(102);
    high.frequency = instrument.tuning().midiNote(102).frequency;
    EXPECT_EQ(piano.shown(high), high.frequency);
    EXPECT_EQ(frequencyText(piano.shown(high)), "2959.96");
}
