// What a MIDI keyboard plays in each maqam: the keys of the natural a quarter
// tone above each of the maqam's "%" tones play that quarter tone, all
// others their equal-tempered tone.
#include "music/data.h"
#include "music/tuning.h"
#include "sound/piano_tuning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

const char* const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

Tuning tuned(const std::string& maqam, int transposition = 0, const ToneSounding& sounding = exact_tones) {
    TuningChoice choice;
    choice.maqam = maqam;
    choice.transposition = transposition;
    return *Tuning::make(choice, sounding);
}

// What the note plays in the maqam; nullopt when it does not play.
std::optional<MidiTuning> chromaticTone(const std::string& maqam, int note,
                                        const ToneSounding& sounding = exact_tones) {
    if (!Tuning::make(TuningChoice{maqam})) return std::nullopt;
    const Tuning tuning = tuned(maqam, 0, sounding);
    const MidiTuning& played = tuning.midiNote(note);
    if (!played.plays) return std::nullopt;
    return played;
}

// The frequency the tone table's pitch sounds at on the piano.
double tableHz(float hz) { return double{samplePitch(hz)} * double{sample_frequency}; }

// Each maqam, the pitch classes its keys play a quarter tone low.
struct MaqamCase {
    const char* maqam;
    std::set<int> lowered;  // 4 = E (plays "D%"), 11 = B (plays "A%")
};

const MaqamCase maqam_cases[] = {
    {"Rast", {4, 11}}, {"Ajam", {}},  {"Sigah", {4, 11}}, {"Bayat", {4}},
    {"Kurd", {}},      {"Hijaz", {}}, {"Saba", {4}},      {"Nahawand", {}},
};

}  // namespace

TEST(Chromatic, TheCasesCoverEveryMaqam) {
    std::set<std::string> covered;
    for (const MaqamCase& c : maqam_cases) covered.insert(c.maqam);
    std::set<std::string> all;
    for (const auto& entry : maqams) all.insert(entry.first);
    EXPECT_EQ(covered, all);
}

TEST(Chromatic, LoweredPitchClassesComeFromTheMaqamsQuarterTones) {
    for (const MaqamCase& c : maqam_cases) {
        const Tuning tuning = tuned(c.maqam);
        for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
            EXPECT_EQ(tuning.midiNote(60 + pitchClass).tone.isQuarterTone(), c.lowered.count(pitchClass) == 1)
                << c.maqam << " " << names[pitchClass];
    }
    EXPECT_FALSE(Tuning::make(TuningChoice{"Rast "}));
    EXPECT_FALSE(Tuning::make(TuningChoice{""}));
}

// Every note of every maqam: its name, and a frequency that is equal-tempered;
// on the piano, the tone table's inside the table, and nothing above F7.
TEST(Chromatic, EveryNoteOfEveryMaqam) {
    struct Sounding {
        const char* name;
        const ToneSounding& sounding;
        double highest;
    };
    for (const Sounding& s : {Sounding{"exact", exact_tones, 12543.86}, Sounding{"piano", piano_tones, 2793.84}})
    for (const MaqamCase& c : maqam_cases) {
        SCOPED_TRACE(s.name);
        const bool piano = &s.sounding == &piano_tones;
        const Tuning all = tuned(c.maqam, 0, s.sounding);
        for (int note = 0; note < 128; ++note) {
            const auto tone = chromaticTone(c.maqam, note, s.sounding);
            const MidiTuning& fromAll = all.midiNote(note);
            const bool lowered = c.lowered.count(note % 12) == 1;
            const double semitones = note - 69 - (lowered ? 0.5 : 0.0);
            const double tempered = 440 * std::pow(2.0, semitones / 12);
            if (note < lowest_midi_note || tempered > s.highest) {
                EXPECT_FALSE(tone) << c.maqam << " " << note;
                EXPECT_FALSE(fromAll.plays) << c.maqam << " " << note;
                continue;
            }
            ASSERT_TRUE(tone) << c.maqam << " " << note;
            EXPECT_EQ(tone->tone, fromAll.tone);
            EXPECT_EQ(tone->frequency, fromAll.frequency);
            const int pitchClass = note % 12;
            const std::string expected = (lowered ? std::string(names[pitchClass - 2]) + "%"
                                                  : std::string(names[pitchClass])) +
                                         std::to_string(note / 12 - 1);
            EXPECT_EQ(tone->tone.name(), expected) << c.maqam << " " << note;
            const auto listed = piano ? tones.find(expected) : tones.end();
            if (listed != tones.end()) {
                EXPECT_EQ(tone->frequency, tableHz(listed->second)) << expected;
            }
            // The table rounds (cuts, for quarter tones) to two decimals.
            EXPECT_NEAR(tone->frequency, tempered, listed != tones.end() ? 0.0101 : tempered * 1e-12) << expected;
        }
    }
}

TEST(Chromatic, NotesAPlayerChecks) {
    struct Case {
        const char* maqam;
        int note;
        const char* tone;
        double hz;
    };
    const Case cases[] = {
        {"Rast", 64, "D%4", 320.24},   {"Rast", 59, "A%3", 239.91},  {"Rast", 69, "A4", 440.0},
        {"Rast", 65, "F4", 349.23},    {"Rast", 63, "D#4", 311.13},  {"Sigah", 64, "D%4", 320.24},
        {"Sigah", 71, "A%4", 479.82},  {"Kurd", 64, "E4", 329.63},   {"Bayat", 64, "D%4", 320.24},
        {"Bayat", 71, "B4", 493.88},   {"Saba", 52, "D%3", 160.12},  {"Ajam", 71, "B4", 493.88},
        {"Hijaz", 64, "E4", 329.63},   {"Nahawand", 59, "B3", 246.94},
        // Outside the table: C2..B6, and the quarter tones it lacks.
        {"Rast", 40, "D%2", 80.06},    {"Rast", 95, "A%6", 1919.294}, {"Rast", 96, "C7", 2093.005},
        {"Ajam", 36, "C2", 65.41},     {"Ajam", 35, "B1", 61.735},    {"Rast", 12, "C0", 16.352},
        {"Kurd", 101, "F7", 2793.826},  {"Rast", 100, "D%7", 2561.95}, {"Rast", 99, "D#7", 2489.016},
    };
    for (const Case& c : cases) {
        const auto tone = chromaticTone(c.maqam, c.note);
        ASSERT_TRUE(tone) << c.maqam << " " << c.note;
        EXPECT_EQ(tone->tone.name(), c.tone) << c.maqam << " " << c.note;
        EXPECT_NEAR(tone->frequency, c.hz, 0.006) << c.maqam << " " << c.note;
    }
}

TEST(Chromatic, NotesTheInstrumentDoesNotPlay) {
    struct Case {
        const char* maqam;
        int note;
    };
    const Case cases[] = {
        {"Rast", 11}, {"Rast", 0}, {"Rast", -1}, {"Kurd", 128}, {"rast", 64},
    };
    for (const Case& c : cases) EXPECT_FALSE(chromaticTone(c.maqam, c.note)) << c.maqam << " " << c.note;
    // The piano, beyond its sample's F7.
    EXPECT_FALSE(chromaticTone("Rast", 102, piano_tones));
    EXPECT_FALSE(chromaticTone("Kurd", 127, piano_tones));
    EXPECT_TRUE(chromaticTone("Kurd", 127));
    EXPECT_FALSE(Tuning::make(TuningChoice{"Maqam"}));
}

// A MIDI keyboard reaches every tone of the maqam, at the pitch of the letter key.
TEST(Chromatic, EveryToneOfTheMaqamHasAKey) {
    for (const MaqamCase& c : maqam_cases) {
        const Tuning tuning = tuned(c.maqam);
        for (int k = 0; k < number_of_keys; ++k) {
            const KeyTuning& key = tuning.keys()[k];
            int found = 0;
            for (int n = 0; n < 128; ++n) {
                const MidiTuning& note = tuning.midiNote(n);
                if (!note.plays || note.tone != key.tone) continue;
                ++found;
                EXPECT_EQ(note.frequency, key.frequency) << c.maqam << " " << key.tone.name();
                EXPECT_EQ(note.keyIndex, k) << c.maqam << " " << key.tone.name();
            }
            EXPECT_EQ(found, 1) << c.maqam << " " << key.tone.name();
        }
    }
}
