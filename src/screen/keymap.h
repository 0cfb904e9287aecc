// The on-screen key map: the three letter rows drawn as keys, each with its
// letter and the tone it plays. Layout, labels and colours only; no drawing.
#pragma once

#include "music/ajnas_keys.h"
#include "music/data.h"
#include "music/instrument.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A rectangle in the 800 x 600 drawing space (origin top-left).
struct KeyRect {
    float x = 0, y = 0, width = 0, height = 0;
};

// The band the map may use: below the three readouts, above the credit line.
constexpr float keymap_top = 300;
constexpr float keymap_bottom = 570;

// Where the note key with this index sits: rows Q..P, A..L, Z..M, top row
// first, staggered as on a real keyboard. An empty rectangle outside 0..25.
KeyRect keyRect(int keyIndex);

// A tone that lies a quarter tone off the semitone grid ("A%4", "D%3").
bool isQuarterTone(const std::string& tone);

// Everything written on one key.
struct KeyFace {
    KeyRect rect;
    char letter;        // '?' outside 0..25
    std::string label;  // the tone name as the tone readout writes it
    bool quarterTone;
};

// The key with this index when it plays the given tone.
KeyFace keyFace(int keyIndex, const std::string& tone);

// The character written on a note key: the one the keyboard layout prints on
// it (upper case where the script has case), or the key's US letter where
// the layout prints nothing there (0, a control character) or the font cannot
// draw what it prints (`drawable` false).
char32_t keyLetter(int keyIndex, char32_t printed, bool drawable);

struct Rgb {
    std::uint8_t r, g, b;
};
inline bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
inline bool operator!=(Rgb a, Rgb b) { return !(a == b); }

struct KeyColours {
    Rgb fill, outline, text;
};

// Colours of a key: idle keys are dark, quarter tones amber; a held key lights
// up green, or magenta while Shift is held (the raised voice sounds then).
// The amber outline keeps a quarter tone visible while its key is held.
KeyColours keyColours(bool quarterTone, bool held, bool raised);

// The ajnas drawn on the map: a band along the foot of each jins's keys,
// below the tone names, with the jins's name written on one of them, and a
// corner mark on the keys of the tonic and of the ghammaz. Nothing is drawn
// between keys, so each key stays a block of its own.
struct BandPiece {
    KeyRect rect;  // the foot of one key, or half of it on a key two ajnas share
    bool upper;    // of the upper jins
};

struct BandName {
    KeyRect rect;  // the band piece it is written on, centred
    std::string name;
    bool upper;
};

struct JinsBands {
    std::vector<BandPiece> pieces;
    std::vector<BandName> names;
};

// The band's top below a key's top, and its height: under the tone name.
constexpr float band_top = 60;
constexpr float band_height = 14;

// The bands of these ajnas. Where two ajnas share keys (the lower ending on
// the ghammaz, or the upper starting inside the lower), the lower's band
// ends in the middle of the upper's first key and the upper's starts there.
// Each jins's name is written on its whole piece nearest the band's middle
// (none when every piece is a half).
JinsBands jinsBands(const AjnasOnKeys& ajnas);

// The corner of a key where the tonic's or the ghammaz's mark sits (top
// right, clear of the letter): a triangle filling half of this square.
KeyRect markCorner(int keyIndex);

struct BandColours {
    Rgb band, text;
};
// The lower jins's band and the tonic's mark in one colour, the upper's and
// the ghammaz's in another, each unlike every key colour.
BandColours bandColours(bool upper);

// Which keys are lit: a key is lit while a note it plays sounds, and shows
// the raised colour while that note is raised (Shift was down when the key
// went down).
class KeyMapState {
public:
    // Lights the keys of the sounding notes (their key index; notes with none
    // light nothing). Returns true when the map looks different afterwards.
    bool follow(const std::vector<Note>& sounding);

    bool held(int keyIndex) const;
    bool raised(int keyIndex) const;

    bool operator==(const KeyMapState& other) const {
        return held_ == other.held_ && raised_ == other.raised_;
    }

private:
    std::array<bool, number_of_keys> held_{};
    std::array<bool, number_of_keys> raised_{};
};
