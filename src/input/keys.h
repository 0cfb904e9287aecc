// The computer keyboard as an instrument: which keys are notes, which choose a maqam.
#pragma once

#include <SFML/Window/Keyboard.hpp>

#include <optional>
#include <string>

// Key index (0..25) of a note key: the letter rows Q..P, A..L, Z..M rise in
// pitch left to right, top row first. nullopt for any other key.
std::optional<int> noteKeyIndex(sf::Keyboard::Key key);

// Maqam chosen by a digit key 1..8 of the main row. nullopt for any other key.
std::optional<std::string> maqamForKey(sf::Keyboard::Key key);

// Keys by where they sit, whatever the layout prints on them. The X server
// names every physical key by its place on the keyboard (XKB key names):
// "AD01".."AD10" is the top letter row (Q..P on a US keyboard), "AC01".."AC09"
// the middle one (A..L), "AB01".."AB07" the bottom one (Z..M), and
// "AE01".."AE08" the digits 1..8 of the main row.

// Key index (0..25) of the note key at this position; nullopt elsewhere.
std::optional<int> noteKeyAt(const std::string& position);

// Maqam chosen by the digit key at this position; nullopt elsewhere.
std::optional<std::string> maqamKeyAt(const std::string& position);
