// The tuning: equal temperament from the tone positions, moved by the
// transposition, shaped by an intonation, and nudged by scale tune.
#include "music/data.h"
#include "music/readout.h"
#include "music/tuning.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

Tuning tuned(const std::string& maqam, int transposition = 0, std::shared_ptr<const Intonation> intonation = {}) {
    TuningChoice choice;
    choice.maqam = maqam;
    choice.transposition = transposition;
    choice.intonation = std::move(intonation);
    const auto tuning = Tuning::make(choice);
    EXPECT_TRUE(tuning) << maqam;
    return *tuning;
}

double cents(double from, double to) { return 1200 * std::log2(to / from); }

const char* const all_maqamat[8] = {"Rast", "Ajam", "Sigah", "Bayat", "Kurd", "Hijaz", "Saba", "Nahawand"};

}  // namespace

// Exact 24-tone equal temperament from the tone positions, in double
// precision: the tone table's tones to within its rounding to 0.01 Hz (the
// piano's own rounding is in piano_tuning_test).
TEST(Tuning, EqualTemperamentIsExactFromTheTonePositions) {
    for (const char* maqam : all_maqamat) {
        const Tuning tuning = tuned(maqam);
        ASSERT_EQ(tuning.keys().size(), static_cast<std::size_t>(number_of_keys));
        for (int k = 0; k < number_of_keys; ++k) {
            const std::string& name = maqams.at(maqam)[k];
            const KeyTuning& key = tuning.keys()[k];
            EXPECT_EQ(key.tone.name(), name);
            EXPECT_DOUBLE_EQ(key.frequency, equalFrequency(key.tone.position())) << maqam << " " << name;
            EXPECT_DOUBLE_EQ(key.raisedFrequency, equalFrequency(key.tone.position() + 2)) << maqam << " " << name;
            EXPECT_NEAR(key.frequency, tones.at(name), 0.0101) << maqam << " " << name;
        }
    }
    EXPECT_EQ(frequencyText(tuned("Rast").keys()[16].frequency), "479.823") << "A%4, not the table's 479.82";
    EXPECT_EQ(frequencyText(tuned("Nahawand").keys()[15].raisedFrequency), "440");
}

TEST(Tuning, TranspositionMovesEveryKeyOfEveryMaqam) {
    for (const char* maqam : all_maqamat) {
        const Tuning plain = tuned(maqam);
        for (int semitones = -12; semitones <= 12; ++semitones) {
            const Tuning moved = tuned(maqam, semitones);
            const double ratio = std::pow(2.0, semitones / 12.0);
            for (int k = 0; k < number_of_keys; ++k) {
                const KeyTuning& before = plain.keys()[k];
                const KeyTuning& after = moved.keys()[k];
                EXPECT_NEAR(after.frequency / before.frequency, ratio, 1e-12) << maqam << " " << semitones << " " << k;
                EXPECT_NEAR(after.raisedFrequency / before.raisedFrequency, ratio, 1e-12);
                EXPECT_EQ(after.tone.position(), before.tone.position() + 2 * semitones);
            }
        }
    }
    EXPECT_EQ(tuned("Rast", 13).choice().transposition, 12);
    EXPECT_EQ(tuned("Rast", -40).choice().transposition, -12);
}

TEST(Tuning, TransposedMaqamatAreSpelledWithTheirOwnLetters) {
    struct Case {
        const char* maqam;
        int semitones;
        const char* firstOctave;  // keys from the tonic up, seven of them
        int tonicKey;
    };
    const Case cases[] = {
        {"Rast", 2, "D4 E4 F+4 G4 A4 B4 C+5", 10},
        {"Rast", 7, "G4 A4 A%4 C5 D5 E5 F+5", 10},  // B half-flat is A%, as in the tone table
        {"Rast", -1, "B3 C#4 D+4 E4 F#4 G#4 A+4", 10},
        {"Bayat", 2, "E4 F+4 G4 A4 B4 C5 D5", 10},
        {"Sigah", 2, "F+4 G4 A4 B4 C+5 D5 E5", 10},
        {"Nahawand", 1, "C#4 D#4 E4 F#4 G#4 A4 B4", 10},
    };
    for (const Case& c : cases) {
        const Tuning tuning = tuned(c.maqam, c.semitones);
        std::string names;
        for (int k = c.tonicKey; k < c.tonicKey + 7; ++k)
            names += (names.empty() ? "" : " ") + tuning.keys()[k].tone.name();
        EXPECT_EQ(names, c.firstOctave) << c.maqam << " " << c.semitones;
    }
}

TEST(Tuning, AnIntonationTunesTheDegreesFromTheTonic) {
    auto arab = std::make_shared<Intonation>();
    arab->description = "test";
    arab->maqamat["Rast"] = {204, 342, 498, 702, 906, 1056, 1200};
    arab->maqamat["Bayat"] = {143, 294, 1200};  // only two degrees given, then the octave
    const Tuning rast = tuned("Rast", 0, arab);
    const double c4 = equalFrequency(96);
    // Rast keys A..L from C4: C D D% F G A A% C5 D5.
    const double expected[] = {0, 204, 342, 498, 702, 906, 1056, 1200, 1404};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(cents(c4, rast.keys()[10 + i].frequency), expected[i], 1e-9) << i;
    // An octave lower, and raised a semitone.
    EXPECT_NEAR(cents(c4, rast.keys()[3].frequency), -1200, 1e-9);
    EXPECT_NEAR(cents(c4, rast.keys()[12].raisedFrequency), 442, 1e-9);
    EXPECT_EQ(rast.keys()[12].tone.name(), "D%4");

    // Degrees a scale does not give keep equal temperament; so does a maqam without one.
    const Tuning bayat = tuned("Bayat", 0, arab);
    const double d4 = equalFrequency(4 * 24 + 4);
    EXPECT_NEAR(cents(d4, bayat.keys()[11].frequency), 143, 1e-9);  // D%4
    EXPECT_NEAR(cents(d4, bayat.keys()[12].frequency), 294, 1e-9);  // F4
    EXPECT_DOUBLE_EQ(bayat.keys()[13].frequency, equalFrequency(4 * 24 + 14));           // G4
    EXPECT_DOUBLE_EQ(tuned("Kurd", 0, arab).keys()[11].frequency, equalFrequency(4 * 24 + 6));  // D#4

    // The transposition moves the intoned tones too.
    EXPECT_NEAR(cents(c4, tuned("Rast", 2, arab).keys()[12].frequency), 542, 1e-9);
}

// A reference pitch's shift moves the scale's every tone, its tonic
// included, in every octave and on the MIDI notes, where the maqam is read
// from the tonic the shift was found for; the transposition moves it too.
// Keys outside the maqam keep equal temperament.
TEST(Tuning, AReferencePitchShiftsTheScaleFromItsTonic) {
    auto shifted = std::make_shared<Intonation>();
    shifted->description = "shifted";
    shifted->maqamat["Rast"] = {204, 342, 498, 702, 906, 1056, 1200};
    shifted->maqamat["Bayat"] = {143, 294, 498, 707, 792, 996, 1200};
    shifted->tonicShifts["Rast"] = {0, 20};
    shifted->tonicShifts["Bayat"] = {6, -20};  // found for a tonic Bayat is not read from here
    const double c4 = equalFrequency(96);
    const struct {
        int transposition;
        double moved;  // cents
    } cases[] = {{0, 0}, {2, 200}, {-12, -1200}};
    for (const auto& c : cases) {
        const Tuning rast = tuned("Rast", c.transposition, shifted);
        const double expected[] = {-1200, 0, 204, 342, 498, 702, 906, 1056, 1200, 1404};
        const int keys[] = {3, 10, 11, 12, 13, 14, 15, 16, 17, 18};
        for (int i = 0; i < 10; ++i)
            EXPECT_NEAR(cents(c4, rast.keys()[keys[i]].frequency), c.moved + 20 + expected[i], 1e-9)
                << c.transposition << " key " << keys[i];
        EXPECT_NEAR(cents(c4, rast.midiNote(60).frequency), c.moved + 20, 1e-9) << "MIDI C4";
        EXPECT_NEAR(cents(c4, rast.midiNote(61).frequency), c.moved + 100, 1e-9) << "C#4 is not Rast's";
    }
    const Tuning bayat = tuned("Bayat", 0, shifted);
    EXPECT_DOUBLE_EQ(bayat.keys()[10].frequency, equalFrequency(100)) << "D4 unshifted";
}

TEST(Tuning, AGamutsReferenceShiftsEveryTone) {
    auto gamut = std::make_shared<Intonation>();
    gamut->description = "gamut";
    for (int q = 1; q <= 24; ++q) gamut->gamut.push_back(q * 50);
    gamut->gamutShift = -15;
    const Tuning sigah = tuned("Sigah", 0, gamut);
    for (const KeyTuning& key : sigah.keys())
        EXPECT_NEAR(cents(equalFrequency(key.tone.position()), key.frequency), -15, 1e-9) << key.tone.name();
}

TEST(Tuning, AScaleRepeatsAtItsPeriod) {
    auto stretched = std::make_shared<Intonation>();
    stretched->description = "stretched";
    stretched->maqamat["Rast"] = {200, 350, 500, 700, 900, 1050, 1210};
    const Tuning rast = tuned("Rast", 0, stretched);
    const double c4 = equalFrequency(96);
    EXPECT_NEAR(cents(c4, rast.keys()[17].frequency), 1210, 1e-9);        // C5
    EXPECT_NEAR(cents(c4, rast.keys()[18].frequency), 1410, 1e-9);        // D5
    EXPECT_NEAR(cents(c4, rast.keys()[3].frequency), -1210, 1e-9);        // C3
}

TEST(Tuning, AGamutTunesEveryMaqamFromC) {
    auto gamut = std::make_shared<Intonation>();
    gamut->description = "gamut";
    for (int q = 1; q <= 24; ++q) gamut->gamut.push_back(q * 50 + (q == 7 ? -8 : 0) + (q == 24 ? 0 : 0));
    const double c4 = equalFrequency(96);
    for (const char* maqam : {"Rast", "Bayat", "Sigah"}) {
        const Tuning tuning = tuned(maqam, 0, gamut);
        for (const KeyTuning& key : tuning.keys()) {
            const int above = key.tone.position() - 96;
            EXPECT_NEAR(cents(c4, key.frequency), above * 50 - (key.tone.positionInOctave() == 7 ? 8 : 0), 1e-9)
                << maqam << " " << key.tone.name();
        }
    }
}

TEST(Tuning, ScaleTuneMovesPitchClassesAsTheySound) {
    TuningChoice choice;
    choice.scaleTune[4] = -20;  // E, and so E half-flat, played on the E keys
    choice.scaleTune[0] = 10;   // C
    const Tuning tuning = *Tuning::make(choice);
    const Tuning plain = tuned("Rast");
    for (int k = 0; k < number_of_keys; ++k) {
        const int position = plain.keys()[k].tone.positionInOctave();
        const double expected = position == 7 ? -20 : position == 0 ? 10 : 0;
        EXPECT_NEAR(cents(plain.keys()[k].frequency, tuning.keys()[k].frequency), expected, 1e-9) << k;
        EXPECT_NEAR(cents(plain.keys()[k].raisedFrequency, tuning.keys()[k].raisedFrequency), expected, 1e-9);
    }
    // Transposed a tone up, D%'s tones sound as F+ and take F's tune.
    choice.transposition = 2;
    choice.scaleTune = {};
    choice.scaleTune[6] = 30;  // F#: F+ is played on the F# keys
    const Tuning moved = *Tuning::make(choice);
    EXPECT_EQ(moved.keys()[12].tone.name(), "F+4");
    EXPECT_NEAR(cents(tuned("Rast", 2).keys()[12].frequency, moved.keys()[12].frequency), 30, 1e-9);
}

TEST(Tuning, MidiNotesFollowTheTranspositionAndTheIntonation) {
    auto arab = std::make_shared<Intonation>();
    arab->description = "arab";
    arab->maqamat["Rast"] = {204, 342, 498, 702, 906, 1056, 1200};
    const Tuning plain = tuned("Rast");
    const Tuning moved = tuned("Rast", 7, arab);
    const double c4 = equalFrequency(96);
    // E4 plays the maqam's third, B3 its seventh, C#4 (no tone of Rast) its equal pitch.
    EXPECT_NEAR(cents(c4, moved.midiNote(64).frequency), 342 + 700, 1e-9);
    EXPECT_EQ(moved.midiNote(64).tone.name(), "A%4");
    EXPECT_EQ(moved.midiNote(64).keyIndex, 12);
    EXPECT_NEAR(cents(c4, moved.midiNote(59).frequency), 1056 - 1200 + 700, 1e-9);
    EXPECT_NEAR(moved.midiNote(61).frequency / plain.midiNote(61).frequency, std::pow(2.0, 7 / 12.0), 1e-12);
    EXPECT_EQ(moved.midiNote(61).keyIndex, -1);
    // Notes pushed above G9, MIDI's last note, do not play.
    EXPECT_TRUE(plain.midiNote(127).plays);
    EXPECT_TRUE(tuned("Rast", 1).midiNote(126).plays);
    EXPECT_FALSE(tuned("Rast", 1).midiNote(127).plays);
    EXPECT_TRUE(tuned("Rast", 12).midiNote(115).plays);
    EXPECT_FALSE(tuned("Rast", 12).midiNote(116).plays);
    EXPECT_TRUE(tuned("Rast", -12).midiNote(127).plays);
}

TEST(Tuning, TheSummarySaysWhatIsNotTheDefault) {
    auto arab = std::make_shared<Intonation>();
    arab->description = "arab";
    struct Case {
        const char* maqam;
        int transposition;
        bool intonation;
        bool scaleTune;
        const char* line;
    };
    const Case cases[] = {
        {"Rast", 0, false, false, ""},
        {"Rast", 2, true, false, "on D \xC2\xB7 arab"},
        {"Bayat", 2, false, false, "on E"},
        {"Sigah", -1, false, false, "on D+"},
        {"Ajam", 2, false, false, "on C"},
        {"Rast", 0, true, true, "arab \xC2\xB7 scale tune"},
    };
    for (const Case& c : cases) {
        TuningChoice choice;
        choice.maqam = c.maqam;
        choice.transposition = c.transposition;
        if (c.intonation) choice.intonation = arab;
        if (c.scaleTune) choice.scaleTune[3] = 5;
        EXPECT_EQ(tuningSummary(choice), c.line) << c.maqam << " " << c.transposition;
    }
}

TEST(Tuning, UnknownMaqamatAreRejected) {
    for (const char* name : {"rast", "", "Hijazkar"}) EXPECT_FALSE(Tuning::make(TuningChoice{name})) << name;
    for (int number : {0, 9, -1}) EXPECT_FALSE(numberedMaqam(number));
    EXPECT_EQ(numberedMaqam(8), "Nahawand");
    EXPECT_EQ(maqamTonic("Sigah"), 7);
    EXPECT_FALSE(maqamTonic("Maqam"));
}
