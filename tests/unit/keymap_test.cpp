// The key map's layout, labels, colours and held keys.
#include "music/data.h"
#include "screen/font.h"
#include "screen/keymap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int rows[3][2] = {{0, 10}, {10, 19}, {19, 26}};  // key index ranges Q..P, A..L, Z..M

bool overlap(const KeyRect& a, const KeyRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

// Relative luminance and contrast ratio as defined for accessible web colours.
double luminance(Rgb c) {
    auto channel = [](std::uint8_t v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

double contrast(Rgb a, Rgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double distance(Rgb a, Rgb b) {
    return std::hypot(a.r - b.r, a.g - b.g, a.b - b.b);
}

constexpr Rgb black{0, 0, 0};

// The key a band piece lies on, and which part of its foot: "13L" its left
// half, "13R" its right half, "13" all of it; "^" before an upper jins's.
std::string pieceAt(const BandPiece& piece) {
    for (int key = 0; key < number_of_keys; ++key) {
        const KeyRect r = keyRect(key);
        if (piece.rect.x < r.x || piece.rect.x >= r.x + r.width) continue;
        if (piece.rect.y < r.y || piece.rect.y >= r.y + r.height) continue;
        const float middle = r.x + r.width / 2;
        const bool left = piece.rect.x < middle, right = piece.rect.x + piece.rect.width > middle;
        return (piece.upper ? "^" : "") + std::to_string(key) + (left && right ? "" : left ? "L" : "R");
    }
    return "nowhere";
}

std::string described(const JinsBands& bands) {
    std::string text;
    for (const BandPiece& piece : bands.pieces) text += (text.empty() ? "" : " ") + pieceAt(piece);
    for (const BandName& name : bands.names)
        text += " | " + std::string(name.upper ? "^" : "") + name.name + "@" + pieceAt({name.rect, false});
    return text;
}

}  // namespace

TEST(KeyMapLayout, RowsAreStaggeredLikeAKeyboard) {
    for (int r = 0; r < 3; ++r) {
        const KeyRect first = keyRect(rows[r][0]);
        for (int i = rows[r][0] + 1; i < rows[r][1]; ++i) {
            const KeyRect key = keyRect(i), left = keyRect(i - 1);
            EXPECT_EQ(key.y, first.y) << i;
            EXPECT_EQ(key.width, first.width) << i;
            EXPECT_EQ(key.height, first.height) << i;
            EXPECT_GT(key.x, left.x + left.width) << "a gap between " << i - 1 << " and " << i;
        }
        if (r == 0) continue;
        const KeyRect above = keyRect(rows[r - 1][0]);
        EXPECT_GT(first.y, above.y + above.height) << "row " << r << " lies below row " << r - 1;
        // Shifted right, but by less than a key: Z sits between A and S, A between Q and W.
        EXPECT_GT(first.x, above.x) << "row " << r;
        EXPECT_LT(first.x, above.x + above.width) << "row " << r;
    }
}

TEST(KeyMapLayout, KeysFillTheFreeBandWithoutOverlap) {
    const KeyRect credit{640, 578, 160, 22};  // the credit line, size 10 at (640, 580)
    for (int i = 0; i < 26; ++i) {
        const KeyRect key = keyRect(i);
        EXPECT_GE(key.width, 60) << i;  // room for "A%4" and the letter
        EXPECT_GE(key.height, 60) << i;
        EXPECT_GE(key.x, 0) << i;
        EXPECT_LE(key.x + key.width, 800) << i;
        EXPECT_GE(key.y, keymap_top) << i;
        EXPECT_LE(key.y + key.height, keymap_bottom) << i;
        EXPECT_FALSE(overlap(key, credit)) << i;
        for (int j = i + 1; j < 26; ++j) EXPECT_FALSE(overlap(key, keyRect(j))) << i << " " << j;
    }
    EXPECT_GE(keymap_top, 300);  // below the frequency readout
    EXPECT_LE(keymap_bottom, 578);
}

TEST(KeyMapLayout, NoKeyOutsideTheLetterRows) {
    for (int i : {-1, 26, 100}) {
        const KeyRect r = keyRect(i);
        EXPECT_EQ(r.width, 0) << i;
        EXPECT_EQ(r.height, 0) << i;
        EXPECT_EQ(keyFace(i, "C4").letter, '?');
    }
}

TEST(KeyMapFaces, EachKeyShowsItsLetterAndTone) {
    struct Case {
        const char* maqam;
        int key;
        char letter;
        const char* label;
        bool quarterTone;
    };
    const Case cases[] = {
        {"Rast", 0, 'Q', "G2", false},    {"Rast", 2, 'E', "A%2", true},
        {"Rast", 15, 'H', "A4", false},   {"Rast", 16, 'J', "A%4", true},
        {"Sigah", 0, 'Q', "A%2", true},   {"Sigah", 25, 'M', "F6", false},
        {"Ajam", 3, 'R', "A#2", false},   {"Bayat", 25, 'M', "D%6", true},
        {"Hijaz", 12, 'D', "F#4", false}, {"Saba", 11, 'S', "D%4", true},
    };
    for (const Case& c : cases) {
        const KeyFace face = keyFace(c.key, maqams.at(c.maqam)[c.key]);
        EXPECT_EQ(face.letter, c.letter) << c.maqam << " " << c.key;
        EXPECT_EQ(face.label, c.label) << c.maqam << " " << c.key;
        EXPECT_EQ(face.quarterTone, c.quarterTone) << c.maqam << " " << c.key;
        EXPECT_EQ(face.rect.x, keyRect(c.key).x);
    }
}

TEST(KeyMapFaces, OnlyHalfFlatTonesAreQuarterTones) {
    // Of every pitch in the tone table, only the half-flat E ("D%") and B ("A%") are.
    int quarterTones = 0;
    for (const auto& [tone, hz] : tones) {
        const bool halfFlat = tone.compare(0, 2, "D%") == 0 || tone.compare(0, 2, "A%") == 0;
        EXPECT_EQ(isQuarterTone(tone), halfFlat) << tone;
        quarterTones += halfFlat;
    }
    EXPECT_EQ(quarterTones, 8);  // D%3..D%6 and A%2..A%5
    EXPECT_FALSE(isQuarterTone(""));
}

TEST(KeyMapColours, TextIsReadableOnEveryKey) {
    for (bool quarter : {false, true})
        for (bool held : {false, true})
            for (bool raised : {false, true}) {
                const KeyColours c = keyColours(quarter, held, raised);
                EXPECT_GE(contrast(c.text, c.fill), 4.5)
                    << "quarter " << quarter << " held " << held << " raised " << raised;
                // The key's edge shows on the black window.
                EXPECT_GE(contrast(c.outline, black), 3.0)
                    << "quarter " << quarter << " held " << held << " raised " << raised;
            }
}

TEST(KeyMapColours, StatesAreTellableApart) {
    const Rgb plain = keyColours(false, false, false).fill;
    const Rgb quarter = keyColours(true, false, false).fill;
    const Rgb held = keyColours(false, true, false).fill;
    const Rgb raised = keyColours(false, true, true).fill;
    const Rgb fills[] = {plain, quarter, held, raised};
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) EXPECT_GE(distance(fills[i], fills[j]), 100) << i << " " << j;
    // A held key lights up: brighter than any idle key.
    EXPECT_GT(luminance(held), 3 * luminance(quarter));
    EXPECT_GT(luminance(raised), 3 * luminance(quarter));
    // A quarter tone stays marked while held.
    EXPECT_NE(keyColours(true, true, false).outline, keyColours(false, true, false).outline);
    EXPECT_NE(keyColours(true, true, true).outline, keyColours(false, true, true).outline);
    // Shift alone lights nothing.
    EXPECT_EQ(keyColours(false, false, true).fill, plain);
    EXPECT_EQ(keyColours(true, false, true).fill, quarter);
}

// The map follows the instrument's sounding notes; each key shows the Shift
// state its own press carried.
TEST(KeyMapState, FollowsTheSoundingNotes) {
    Instrument instrument;
    KeyMapState state;
    struct Step {
        const char* what;
        void (*act)(Instrument&);
        bool changed;
    };
    const Step steps[] = {
        {"press Q", [](Instrument& i) { i.pressKey(0, false); }, true},
        {"Q repeats", [](Instrument& i) { i.pressKey(0, false); }, false},
        {"press M with Shift", [](Instrument& i) { i.pressKey(25, true); }, true},
        {"a maqam change", [](Instrument& i) { i.selectMaqam("Saba"); }, false},
        {"Q repeats with Shift", [](Instrument& i) { i.pressKey(0, true); }, true},
        {"release Q", [](Instrument& i) { i.releaseKey(0); }, true},
        {"release Q again", [](Instrument& i) { i.releaseKey(0); }, false},
        {"no such key", [](Instrument& i) { i.pressKey(26, false); i.releaseKey(-1); }, false},
        {"focus lost", [](Instrument& i) { i.releaseAll(NoteSource::Keyboard); }, true},
        {"focus lost again", [](Instrument& i) { i.releaseAll(NoteSource::Keyboard); }, false},
    };
    for (const Step& step : steps) {
        step.act(instrument);
        EXPECT_EQ(state.follow(instrument.sounding()), step.changed) << step.what;
    }
    for (int i = 0; i < 26; ++i) EXPECT_FALSE(state.held(i)) << i;
}

TEST(KeyMapState, LitKeysAreExactlyTheSoundingOnesEachWithItsOwnShift) {
    Instrument instrument;
    for (int i : {3, 4, 15, 25}) instrument.pressKey(i, i == 15);
    instrument.releaseKey(4);
    instrument.releaseKey(7);
    KeyMapState state;
    state.follow(instrument.sounding());
    for (int i = -1; i <= 26; ++i) {
        EXPECT_EQ(state.held(i), i == 3 || i == 15 || i == 25) << i;
        EXPECT_EQ(state.raised(i), i == 15) << i;
    }
}

TEST(KeyMapState, NotesWithoutALetterKeyLightNothing) {
    Note note;
    note.keyIndex = -1;
    KeyMapState state;
    EXPECT_FALSE(state.follow({note}));
    for (int i = 0; i < 26; ++i) EXPECT_FALSE(state.held(i)) << i;
}

// The character on each key: the layout's, or the US letter where the layout
// prints nothing the font can draw.
TEST(KeyMapLetters, LayoutCharacterOrUsLetter) {
    const struct {
        int keyIndex;
        char32_t printed;
        bool drawable;
        char32_t shown;
    } cases[] = {
        {0, U'Q', true, U'Q'},            // US: Q
        {0, U'A', true, U'A'},            // French: A on the top-left key
        {10, U'Q', true, U'Q'},           // French: Q where US has A
        {0, U'\u0636', true, U'\u0636'},  // Arabic dad on the top-left key
        {25, U'\u0629', true, U'\u0629'}, // Arabic teh marbuta where US has M
        {5, U'\u0416', true, U'\u0416'},  // Cyrillic Zhe
        {0, U'\u0636', false, U'Q'},      // a letter the font has no glyph for
        {18, 0, true, U'L'},              // nothing printed
        {19, U'\n', true, U'Z'},          // control characters
        {20, 0x7f, true, U'X'},
        {21, 0x9b, true, U'C'},
        {22, 0xd800, true, U'V'},         // not a character
        {23, 0x110000, true, U'B'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keyLetter(c.keyIndex, c.printed, c.drawable), c.shown)
            << "key " << c.keyIndex << " printing U+" << std::hex << static_cast<unsigned>(c.printed);
}

// The letters of all the note keys at once: a character the label font lacks
// (CJK) gives way to the key's US letter, as nothing printed does.
TEST(KeyMapLetters, WholeLayoutShownWithTheEmbeddedFont) {
    ASSERT_FALSE(embeddedFontHas(U'\u4E2D'));
    ASSERT_TRUE(embeddedFontHas(U'\u0636'));
    EXPECT_EQ(keyLettersFor({U'A', U'\u4E2D', 0, U'\u0636'}), U"AWE\u0636");
    EXPECT_EQ(keyLettersFor({}), U"");
}

TEST(KeyMapBands, EachJinsABandAlongItsKeysNamedNearItsMiddle) {
    struct Case {
        const char* what;
        std::vector<JinsOnKeys> ajnas;
        const char* bands;
    };
    const Case cases[] = {
        {"Rast: the upper jins a key above the lower",
         {{"Rast", false, 10, 13}, {"Rast", true, 14, 17}},
         "10 11 12 13 ^14 ^15 ^16 ^17 | Rast@11 | ^Rast@15"},
        {"Bayat: the ghammaz and the upper tonic shared, half and half",
         {{"Bayati", false, 10, 13}, {"Nahawand", true, 13, 17}, {"Bayati", false, 17, 20}},
         "10 11 12 13L ^13R ^14 ^15 ^16 ^17L 17R 18 19 20 | Bayati@11 | ^Nahawand@15 | Bayati@18"},
        {"Saba: the upper jins two keys inside the lower, split at its first",
         {{"Saba", false, 3, 6}, {"Hijaz", true, 5, 8}},
         "3 4 5L ^5R ^6 ^7 ^8 | Saba@4 | ^Hijaz@6"},
        {"across the end of a row (P to A), cut off at the map's end",
         {{"Rast", true, 7, 10}, {"Rast", false, 24, 25}},
         "^7 ^8 ^9 ^10 24 25 | ^Rast@8 | Rast@24"},
        {"a jins one key long between two others keeps neither half, nor a name",
         {{"A", false, 0, 2}, {"B", true, 2, 2}, {"C", false, 2, 4}},
         "0 1 2L 2R 3 4 | A@1 | C@3"},
        {"no ajnas", {}, ""},
    };
    for (const Case& c : cases) {
        AjnasOnKeys ajnas;
        ajnas.ajnas = c.ajnas;
        EXPECT_EQ(described(jinsBands(ajnas)), c.bands) << c.what;
    }
}

TEST(KeyMapBands, BandsAndMarksStayOnTheirKeysClearOfTheWriting) {
    AjnasOnKeys ajnas;
    ajnas.ajnas = {{"Hijaz", true, 0, 1}, {"Saba", false, 3, 6}, {"Hijaz", true, 5, 8}, {"Saba", false, 10, 13},
                   {"Hijaz", true, 12, 15}, {"Saba", false, 17, 20}, {"Hijaz", true, 19, 22}, {"Saba", false, 24, 25}};
    const JinsBands bands = jinsBands(ajnas);
    ASSERT_EQ(bands.pieces.size(), 26u - 4u + 3u);  // C lies in no jins; F, B and Z are halved
    for (const BandPiece& piece : bands.pieces) {
        const std::string key = pieceAt(piece);
        const KeyRect r = keyRect(std::stoi(key.substr(key[0] == '^')));
        // Inside the key's outline: nothing drawn between keys, which stay blocks of their own.
        EXPECT_GT(piece.rect.x, r.x) << key;
        EXPECT_LT(piece.rect.x + piece.rect.width, r.x + r.width) << key;
        EXPECT_LT(piece.rect.y + piece.rect.height, r.y + r.height) << key;
        // Below the tone's name, centred at 64 % of the key's height with capitals 16 px tall.
        EXPECT_GE(piece.rect.y, r.y + 0.64f * r.height + 9) << key;
        for (const BandPiece& other : bands.pieces) {
            if (&other == &piece) continue;
            EXPECT_FALSE(overlap(piece.rect, other.rect)) << key << " " << pieceAt(other);
        }
    }
    for (int key = 0; key < number_of_keys; ++key) {
        const KeyRect r = keyRect(key), mark = markCorner(key);
        // In the top right corner: right of the letter, above the tone and the band.
        EXPECT_GE(mark.x, r.x + r.width / 2) << key;
        EXPECT_LT(mark.x + mark.width, r.x + r.width) << key;
        EXPECT_GT(mark.y, r.y) << key;
        EXPECT_LE(mark.y + mark.height, r.y + r.height * 0.3f) << key;
    }
    EXPECT_EQ(markCorner(26).width, 0);
}

TEST(KeyMapBands, TheTwoAjnasTellableApartFromEachOtherAndTheKeys) {
    const BandColours lower = bandColours(false), upper = bandColours(true);
    EXPECT_GE(distance(lower.band, upper.band), 100);
    for (const BandColours& band : {lower, upper}) {
        EXPECT_GE(contrast(band.text, band.band), 7.0);
        for (bool quarter : {false, true})
            for (bool held : {false, true})
                for (bool raised : {false, true}) {
                    const KeyColours key = keyColours(quarter, held, raised);
                    EXPECT_GE(distance(band.band, key.fill), 80) << quarter << held << raised;
                    // The tonic's and ghammaz's marks show on an idle key.
                    if (!held) {
                        EXPECT_GE(contrast(band.band, key.fill), 3.0) << quarter;
                    }
                }
    }
}
