// The on-screen key map: the three letter rows drawn as keys, each with its
// letter and the tone it plays. Layout, labels and colours only; no drawing.
#pragma once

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
