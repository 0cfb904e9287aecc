// Draws the key map (keymap.h) with SFML: one rectangle and two texts per
// key, built once; labels change with the maqam, colours with the keys held.
#pragma once

#include "keymap.h"

#include <SFML/Graphics.hpp>

#include <string>
#include <vector>

class KeyMapView : public sf::Drawable {
public:
    // The font must outlive the view.
    explicit KeyMapView(const sf::Font& font);

    // Writes each key's tone in the current maqam, by key index.
    void setTones(const std::vector<std::string>& toneNames);

    // A key went down or up; shiftHeld is the Shift state at that moment.
    // Returns true when the map looks different afterwards.
    bool onKey(sf::Keyboard::Key code, bool pressed, bool shiftHeld);

    // The window lost the keyboard: no release will come for the keys down.
    bool releaseAll();

private:
    void draw(sf::RenderTarget& target, sf::RenderStates states) const override;
    void recolour();

    KeyMapState state_;
    std::vector<bool> quarterTone_;
    std::vector<sf::RectangleShape> keys_;
    std::vector<sf::Text> letters_;
    std::vector<sf::Text> labels_;
    float labelMiddle_ = 0;
};
