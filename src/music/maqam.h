// Ajnas and maqamat as the model holds them, and the catalogue of every
// maqam the instrument knows: the eight of the digit keys' table, the
// library read from files, and the choice the digit keys hold. Pure.
//
// Positions are quarter tones on the 24-step grid of tone.h.
#pragma once

#include "music/tone.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// A jins: a few tones, as steps of quarter tones from its root, and the
// root it usually stands on ("Rast": 4 3 3 on C).
struct Jins {
    std::string name;
    std::vector<int> steps;  // quarter tones between successive tones
    int usualRoot = 0;       // position in the octave, 0..23
};

// A jins where a maqam places it.
struct JinsPlace {
    std::string name;
    std::vector<int> steps;
    int root = 0;  // quarter tones above the maqam's tonic
};

struct Maqam {
    std::string name;    // as the readout shows it ("Rast", "Hijaz on G")
    std::string family;  // "Rast", "Nawa Athar"; empty for the table's eight without a library
    std::vector<std::string> aliases;
    std::string source;  // where the library entry's facts come from
    // The library entry whose intonation it takes: its own name, or for a
    // maqam moved to another tonic the entry it was moved from.
    std::string intonationName;
    int tonic = 0;                // position of the tonic, the tone of key index 10
    std::vector<JinsPlace> ajnas; // lower, upper, and a third where the source gives one
    std::vector<int> degrees;     // the octave's degrees above the tonic, 0 first, rising, below 24
    std::vector<int> above;       // tones the entry gives above its last degree, in place of the octave's repeat
    std::vector<int> keys;        // the tone position of every note key, lowest first
};

// The key index the tonic falls on (A).
constexpr int tonic_key = 10;

// How names are compared: lower case, without spaces, hyphens, apostrophes
// (' ’ ʿ ʾ) and brackets. "Hijaz Kar", "hijazkar" and "Hijaz-kar" are one name.
std::string nameKey(const std::string& name);

// The 26 key positions of a maqam whose octave has these degrees above the
// tonic (0 first, rising, below 24): the tonic on key 10, the degrees
// repeating at the octave, except that `above` (positions above the tonic,
// rising, all above the octave's last degree) takes the place of the
// octave's repeat one for one from the octave up (Saba's D-flat in place of
// its upper D).
std::vector<int> keyPositions(int tonic, const std::vector<int>& degrees, const std::vector<int>& above = {});

// The maqam moved to another tonic: every tone and jins moves with it, and it
// is named as players say it ("Hijaz on G").
Maqam onTonic(const Maqam& maqam, int tonic);

// A tonic as the command line and the library write it: a tone name with an
// octave ("G4", "D%4"), or without one ("G", "A%", "Bb") in the register
// from G3 up to F%4, or an Arabic note name ("Yakah", "Husayni").
std::optional<int> parseTonic(const std::string& text);

// A pitch class's name as the readouts write tones, without the octave ("A#").
std::string pitchClassName(int position);

// A maqam as the command line asks for it: "Hijaz" or "Hijaz@G".
struct MaqamRequest {
    std::string name;
    std::optional<int> tonic;  // the tonic position after "@"; nullopt: the maqam's own
};

// Reads NAME or NAME@TONIC; nullopt for an empty name or a tonic parseTonic refuses.
std::optional<MaqamRequest> parseMaqamRequest(const std::string& text);

class MaqamCatalogue;

// The maqamat the requests name, as the digit keys will hold them: library
// names in their exact spelling, and a maqam on another tonic moved there.
// nullopt for an unknown name, with `problem` naming the closest ones.
std::optional<std::vector<Maqam>> chooseMaqamat(const MaqamCatalogue& catalogue,
                                                const std::vector<std::string>& requests, std::string& problem);

// Every maqam the instrument knows, and the ones the digit keys hold.
class MaqamCatalogue {
public:
    // The eight of the digit keys' table, on digits 1 to 8.
    MaqamCatalogue();

    // Adds a maqam, or replaces the one of the same name (aliases included).
    void add(Maqam maqam);
    // The maqam of exactly this name; null if none.
    const Maqam* exact(const std::string& name) const;
    // The maqam a player's name means: any case, spacing or alias; null if none.
    const Maqam* find(const std::string& name) const;
    // Up to `count` names closest to `name`, closest first.
    std::vector<std::string> closest(const std::string& name, std::size_t count) const;
    // Every maqam, by family in the order families first appear, then in the
    // order added: the order --list-maqamat prints and program changes count.
    std::vector<const Maqam*> listed() const;

    // The library's maqamat that no digit holds, in the order listed() gives:
    // what MIDI programs 8 and up choose.
    std::vector<const Maqam*> programs() const;
    // The digit (1..8) holding the maqam of this name; 0 for none.
    int digitOf(const std::string& name) const;

    // The maqamat digits 1..8 hold (1 to 8 of them); those not in the
    // catalogue (a maqam on another tonic) are known by exact name only.
    void setDigits(std::vector<Maqam> maqamat);
    // The name digit `number` (1..8) holds; nullopt past the list.
    std::optional<std::string> digit(int number) const;
    std::size_t digitCount() const { return digits_.size(); }

private:
    std::vector<std::shared_ptr<const Maqam>> all_;
    std::vector<std::string> digits_;
    std::vector<std::shared_ptr<const Maqam>> moved_;  // digits' maqamat on another tonic
};

// The catalogue the instrument plays from. Set once at start, before any
// thread reads it.
const MaqamCatalogue& maqamCatalogue();
void setMaqamCatalogue(MaqamCatalogue catalogue);
