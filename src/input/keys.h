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

// Letter printed on the note key with this index; '?' outside 0..25.
char noteKeyLetter(int keyIndex);
