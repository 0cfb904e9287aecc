// The tuning of the instrument: from what the player chose (maqam,
// intonation, transposition, scale tune from MIDI) to the frequency of every
// letter key, plain and raised, and of every MIDI note. Built once per change,
// then only read. Pure: nothing here touches audio.
#pragma once

#include "music/intonation.h"
#include "music/tone.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One equal-tempered semitone, 2^(1/12).
constexpr double semitone_ratio = 1.0594630943592953;

// The transposition's range, in semitones either way.
constexpr int max_transposition = 12;

// The lowest MIDI note the instrument plays: C0 (16.35 Hz), so that every
// tone name keeps a single octave digit.
constexpr int lowest_midi_note = 12;

// A tone's frequency, and the frequency one equal-tempered semitone above it.
struct PlainAndRaised {
    double frequency;
    double raised;
};

// How a tuning sounds the equal-tempered tones and how high its MIDI notes
// reach. The instrument's own is exact (exact_tones): 24-tone equal
// temperament in double precision, up to G9, MIDI's note 127. A voice with
// limits of its own (the piano's sample) makes its own tuning with its own.
struct ToneSounding {
    PlainAndRaised (*equal)(int position);  // by tone position, quarter tones above C0
    double highest;                         // Hz; MIDI notes above it do not play
};

// Exact equal temperament, up to G9.
extern const ToneSounding exact_tones;

// The maqam digit key `number` holds: by default 1..8 are "Rast", "Ajam",
// "Sigah", "Bayat", "Kurd", "Hijaz", "Saba", "Nahawand" (see maqam.h for a
// player's choice). nullopt for any other number.
std::optional<std::string> numberedMaqam(int number);

// The maqam's tonic, as a position in the octave (quarter tones above C):
// Rast and Nahawand C, Ajam B flat ("A#"), Sigah E half-flat ("D%"), Bayat,
// Kurd, Hijaz and Saba D. nullopt for a maqam the catalogue does not know.
std::optional<int> maqamTonic(const std::string& maqam);

// What the player chose.
struct TuningChoice {
    TuningChoice() = default;
    // The maqam in equal temperament, untransposed.
    explicit TuningChoice(std::string maqamName) : maqam(std::move(maqamName)) {}

    std::string maqam = "Rast";
    // Null: 24-tone equal temperament, the tone table as it stands.
    std::shared_ptr<const Intonation> intonation;
    int transposition = 0;               // semitones, -12..+12
    std::array<double, 12> scaleTune{};  // cents added to the sounding pitch classes C..B

    // The same maqam, intonation (the same one, not an equal one), transposition and scale tune.
    bool operator==(const TuningChoice& other) const;
    bool operator!=(const TuningChoice& other) const { return !(*this == other); }
};

// What one note key plays.
struct KeyTuning {
    Tone tone;               // the tone it sounds, as the readouts name it
    double frequency;        // Hz
    double raisedFrequency;  // Hz, one equal-tempered semitone higher (Shift)
};

// What one MIDI note plays.
struct MidiTuning {
    bool plays = false;  // false: the instrument does not play this note
    Tone tone;
    double frequency = 0;  // Hz
    int keyIndex = -1;     // the letter key that plays the same tone, -1 if none
};

class Tuning {
public:
    // The tuning for a choice, its equal-tempered tones sounded as `sounding`
    // says; nullopt for an unknown maqam. A transposition outside -12..+12
    // is clamped.
    static std::optional<Tuning> make(TuningChoice choice, const ToneSounding& sounding = exact_tones);

    const TuningChoice& choice() const { return choice_; }
    // By key index, number_of_keys of them.
    const std::vector<KeyTuning>& keys() const { return keys_; }
    // What MIDI note 0..127 plays (60 is C4). The maqam's own tones are on
    // the keys of their nearest equal-tempered notes; a quarter tone takes
    // the key above it (E half-flat the E keys, as on an arranger keyboard).
    // Every other key plays its equal-tempered note. Notes below
    // lowest_midi_note or above the sounding's highest frequency, and
    // numbers outside 0..127, do not play.
    const MidiTuning& midiNote(int note) const;

private:
    Tuning() = default;

    TuningChoice choice_;
    std::vector<KeyTuning> keys_;
    std::vector<MidiTuning> midi_;
};

// One short line saying how the instrument is tuned when that is not the
// default: "on D" for a transposition of +2, the intonation's description,
// "scale tune" when MIDI retuned pitch classes, joined by " · ". Empty for
// the plain tuning.
std::string tuningSummary(const TuningChoice& choice);
