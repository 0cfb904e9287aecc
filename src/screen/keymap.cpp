/*
 * Computes where keys, bands and marks go and what colours they take, as plain values for a caller
 * to draw. keyRect is the base of the geometry: footOf and markCorner both start from its
 * rectangle, and jinsBands builds its pieces from footOf. KeyMapState is the one part that keeps
 * state, a held and a raised flag per key, replaced as a whole by each follow.
 */
#include "screen/keymap.h"

#include "music/data.h"
#include "music/key_letters.h"
#include "music/readout.h"

#include <algorithm>
#include <cmath>

namespace {

// Three rows of 10, 9 and 7 keys. Each row starts a fraction of a key further
// right than the one above, as the rows of a computer keyboard do.
struct Row {
    int firstKey;
    int count;
    float offset;  // in key pitches
};
constexpr Row rows[] = {{0, 10, 0.0f}, {10, 9, 0.3f}, {19, 7, 0.8f}};

constexpr float key_width = 70;
constexpr float key_height = 76;
constexpr float key_gap = 6;
constexpr float row_gap = 10;
constexpr float key_pitch = key_width + key_gap;
constexpr float row_pitch = key_height + row_gap;

// The widest row (Q..P) is centred in the 800-wide space.
constexpr float left = (800 - (10 * key_pitch - key_gap)) / 2;
// The rows are centred in the band.
constexpr float top = keymap_top + (keymap_bottom - keymap_top - (3 * row_pitch - row_gap)) / 2;

constexpr Rgb light_text{240, 240, 240};
constexpr Rgb dark_text{0, 0, 0};
constexpr Rgb idle_fill{38, 42, 52};
constexpr Rgb idle_outline{120, 128, 145};
constexpr Rgb quarter_fill{120, 72, 0};
constexpr Rgb quarter_outline{255, 176, 40};
constexpr Rgb held_fill{70, 205, 120};
constexpr Rgb held_outline{255, 255, 255};
constexpr Rgb raised_fill{240, 100, 210};

constexpr Rgb lower_band{96, 176, 240};
constexpr Rgb upper_band{200, 160, 255};
constexpr Rgb band_text{12, 12, 20};
constexpr float outline_inset = 2;  // the band stays inside the key's outline
constexpr float mark_size = 14;

bool validKey(int keyIndex) { return keyIndex >= 0 && keyIndex < number_of_keys; }

}  // namespace

// Finds the row whose range holds the index, then steps by pitch from its staggered start. Index
// 12 is column 2 of the second row: x = 23 + 2.3 * 76 = 197.8, y = 311 + 86 = 397.
KeyRect keyRect(int keyIndex) {
    for (int r = 0; r < 3; ++r) {
        const Row& row = rows[r];
        const int column = keyIndex - row.firstKey;
        if (column >= 0 && column < row.count)
            return {left + (row.offset + column) * key_pitch, top + r * row_pitch, key_width,
                    key_height};
    }
    return {};
}

bool isQuarterTone(const std::string& tone) {
    const auto parsed = Tone::parse(tone);
    return parsed && parsed->isQuarterTone();
}

KeyFace keyFace(int keyIndex, const std::string& tone) {
    return {keyRect(keyIndex), noteKeyLetter(keyIndex), toneText(tone, false),
            isQuarterTone(tone)};
}

KeyColours keyColours(bool quarterTone, bool held, bool raised) {
    const Rgb outline = quarterTone ? quarter_outline : held ? held_outline : idle_outline;
    // raised counts only here: a key that is not held takes its idle or quarter-tone colours
    // whatever the flag says.
    if (held) return {raised ? raised_fill : held_fill, outline, dark_text};
    return {quarterTone ? quarter_fill : idle_fill, outline, light_text};
}

// Both arrays are built afresh from the notes given, so a key goes dark simply because no note
// names it any longer. Where several notes share a key, one raised note is enough to mark it
// raised.
bool KeyMapState::follow(const std::vector<Note>& sounding) {
    std::array<bool, number_of_keys> held{}, raised{};
    for (const Note& note : sounding) {
        if (!validKey(note.keyIndex)) continue;
        held[note.keyIndex] = true;
        raised[note.keyIndex] = raised[note.keyIndex] || note.raised;
    }
    const bool changed = held != held_ || raised != raised_;
    held_ = held;
    raised_ = raised;
    return changed;
}

bool KeyMapState::held(int keyIndex) const { return validKey(keyIndex) && held_[keyIndex]; }

bool KeyMapState::raised(int keyIndex) const { return validKey(keyIndex) && raised_[keyIndex]; }

char32_t keyLetter(int keyIndex, char32_t printed, bool drawable) {
    const bool control = printed < 0x20 || (printed >= 0x7f && printed < 0xa0);
    // Values past U+10FFFF and the surrogates U+D800 to U+DFFF are not characters of their own, so
    // they fall back to the US letter too.
    const bool character = printed <= 0x10ffff && !(printed >= 0xd800 && printed < 0xe000);
    if (drawable && !control && character) return printed;
    // Through unsigned char, so that a char with its top bit set could not widen to a huge code
    // point where char is signed.
    return static_cast<unsigned char>(noteKeyLetter(keyIndex));
}

namespace {

// The foot of a key: its left half, right half or the whole of it.
enum class Part { Whole, Left, Right };

// On a key 70 wide the whole foot runs from 2 to 68; each half is 33 wide, the left from 2 to 35
// and the right from 35 to 68, so they meet exactly in the key's middle.
KeyRect footOf(int keyIndex, Part part) {
    const KeyRect key = keyRect(keyIndex);
    KeyRect foot{key.x + outline_inset, key.y + band_top, key.width - 2 * outline_inset, band_height};
    const float half = key.width / 2 - outline_inset;
    if (part == Part::Left) foot.width = half;
    if (part == Part::Right) {
        foot.x += half;
        foot.width -= half;
    }
    return foot;
}

}  // namespace

// Each jins is compared only with its direct neighbours in the list. With a lower jins on keys 0
// to 4 and an upper on 4 to 7, the lower gets whole pieces on 0 to 3 and the left half of 4, the
// upper the right half of 4 and whole pieces on 5 to 7.
JinsBands jinsBands(const AjnasOnKeys& ajnas) {
    JinsBands bands;
    const auto& all = ajnas.ajnas;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const JinsOnKeys& jins = all[i];
        const bool sharesFirst = i > 0 && all[i - 1].lastKey >= jins.firstKey;
        const bool next = i + 1 < all.size() && all[i + 1].firstKey <= jins.lastKey;
        // An overlap cuts this jins off at the next one's first key, even when its own keys go on
        // further.
        const int last = next ? all[i + 1].firstKey : jins.lastKey;
        const double middle = (jins.firstKey + last) / 2.0;
        int nameKey = -1;
        // Keys off the map are skipped here, but the middle above is still that of the unclipped
        // span.
        for (int key = std::max(jins.firstKey, 0); key <= last && key < number_of_keys; ++key) {
            const bool sharedBelow = key == jins.firstKey && sharesFirst;
            const bool sharedAbove = key == last && next;
            if (sharedBelow && sharedAbove) continue;  // both halves belong to its neighbours
            const Part part = sharedBelow ? Part::Right : sharedAbove ? Part::Left : Part::Whole;
            bands.pieces.push_back({footOf(key, part), jins.upper});
            // The strict comparison gives a tie to the lower key: for keys 4 to 7 the middle is
            // 5.5, 5 and 6 are equally near, and the name goes on 5.
            if (part == Part::Whole && (nameKey < 0 || std::abs(key - middle) < std::abs(nameKey - middle)))
                nameKey = key;
        }
        if (nameKey >= 0) bands.names.push_back({footOf(nameKey, Part::Whole), jins.name, jins.upper});
    }
    return bands;
}

// An index off the map gives an empty square, so a mark drawn in it covers nothing.
KeyRect markCorner(int keyIndex) {
    if (!validKey(keyIndex)) return {};
    const KeyRect key = keyRect(keyIndex);
    return {key.x + key.width - outline_inset - mark_size, key.y + outline_inset, mark_size, mark_size};
}

BandColours bandColours(bool upper) { return {upper ? upper_band : lower_band, band_text}; }
