// Draws the key map (keymap.h) with SFML. All keys and their writing are kept
// in three vertex arrays (key faces, letters, tone labels), so the whole map
// costs three draw calls a frame; labels change with the maqam, colours with
// the keys held.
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
    // Vertices [first, end) of one key's writing in a vertex array.
    struct Span {
        std::size_t first = 0, end = 0;
    };

    void draw(sf::RenderTarget& target, sf::RenderStates states) const override;
    void recolour();

    const sf::Font& font_;
    KeyMapState state_;
    std::vector<bool> quarterTone_;
    sf::VertexArray faces_;    // per key a fill and four outline strips
    sf::VertexArray letters_;  // glyphs of the letters, size letter_size
    sf::VertexArray labels_;   // glyphs of the tone names, size label_size
    std::vector<Span> letterSpans_, labelSpans_;
    float labelMiddle_ = 0;    // middle of a tone name's capitals below its top
};
