#include "input/keys.h"

#include "music/data.h"
#include "music/tuning.h"

#include <array>

namespace {

using Key = sf::Keyboard::Key;

// Note keys in key-index order: the three letter rows of a QWERTY keyboard.
constexpr std::array<Key, number_of_keys> note_keys = {
    Key::Q, Key::W, Key::E, Key::R, Key::T, Key::Y, Key::U, Key::I, Key::O, Key::P,
    Key::A, Key::S, Key::D, Key::F, Key::G, Key::H, Key::J, Key::K, Key::L,
    Key::Z, Key::X, Key::C, Key::V, Key::B, Key::N, Key::M,
};

constexpr char note_letters[] = "QWERTYUIOPASDFGHJKLZXCVBNM";

// A row of key positions: XKB names prefix + "01", "02", ... from the left.
struct PositionRow {
    const char* prefix;
    int keys;
    int firstIndex;  // key index (or maqam number) of its leftmost key
};

constexpr std::array<PositionRow, 3> note_rows = {{{"AD", 10, 0}, {"AC", 9, 10}, {"AB", 7, 19}}};
constexpr PositionRow digit_row = {"AE", 8, 0};

// The place of a position in its row, 0 for "..01"; nullopt for another row
// or a key beyond the row's note keys.
std::optional<int> placeInRow(const std::string& position, const PositionRow& row) {
    if (position.size() != 4 || position.compare(0, 2, row.prefix) != 0) return std::nullopt;
    const char tens = position[2], units = position[3];
    if (tens < '0' || tens > '9' || units < '0' || units > '9') return std::nullopt;
    const int place = (tens - '0') * 10 + (units - '0') - 1;
    if (place < 0 || place >= row.keys) return std::nullopt;
    return place;
}

}  // namespace

std::optional<int> noteKeyIndex(sf::Keyboard::Key key) {
    for (std::size_t i = 0; i < note_keys.size(); ++i)
        if (note_keys[i] == key) return static_cast<int>(i);
    return std::nullopt;
}

std::optional<std::string> maqamForKey(sf::Keyboard::Key key) {
    if (key < Key::Num1 || key > Key::Num8) return std::nullopt;
    return numberedMaqam(key - Key::Num1 + 1);
}

char noteKeyLetter(int keyIndex) {
    if (keyIndex < 0 || keyIndex >= static_cast<int>(note_keys.size())) return '?';
    return note_letters[keyIndex];
}

std::optional<int> noteKeyAt(const std::string& position) {
    for (const PositionRow& row : note_rows)
        if (const auto place = placeInRow(position, row)) return row.firstIndex + *place;
    return std::nullopt;
}

std::optional<std::string> maqamKeyAt(const std::string& position) {
    if (const auto place = placeInRow(position, digit_row)) return numberedMaqam(*place + 1);
    return std::nullopt;
}
