#include "keys.h"

#include "tuning.h"

#include <array>

namespace {

using Key = sf::Keyboard::Key;

// Note keys in key-index order: the three letter rows of a QWERTY keyboard.
constexpr std::array<Key, 26> note_keys = {
    Key::Q, Key::W, Key::E, Key::R, Key::T, Key::Y, Key::U, Key::I, Key::O, Key::P,
    Key::A, Key::S, Key::D, Key::F, Key::G, Key::H, Key::J, Key::K, Key::L,
    Key::Z, Key::X, Key::C, Key::V, Key::B, Key::N, Key::M,
};

constexpr char note_letters[] = "QWERTYUIOPASDFGHJKLZXCVBNM";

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
