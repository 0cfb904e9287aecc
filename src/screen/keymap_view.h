// Draws the key map (keymap.h) with SFML. All keys and their writing are kept
// in five vertex arrays (key faces, letters, tone labels, the ajnas's bands
// and marks, their names), so the whole map costs five draw calls a frame;
// labels and bands change with the maqam, colours with the keys held.
#pragma once

#include "screen/keymap.h"
#include "screen/screen_model.h"

#include <SFML/Graphics.hpp>

#include <string>
#include <vector>

class KeyMapView : public sf::Drawable {
public:
    // Blank keys until the first show(). The font must outlive the view.
    explicit KeyMapView(const sf::Font& font);

    // Writes the letters and tones of this state on the keys and lights its
    // keys; only what differs from the last state shown is laid out again.
    void show(const ScreenState& state);

private:
    // Writes each key's tone, by key index.
    void setTones(const std::vector<std::string>& tones);

    // Vertices [first, end) of one key's writing in a vertex array.
    struct Span {
        std::size_t first = 0, end = 0;
    };

    void draw(sf::RenderTarget& target, sf::RenderStates states) const override;
    void recolour();
    void writeLetters(const std::u32string& letters);
    void drawAjnas(const AjnasOnKeys& ajnas);

    const sf::Font& font_;
    ScreenState shown_;  // its readouts are not used here
    std::vector<bool> quarterTone_;
    sf::VertexArray faces_;    // per key a fill and four outline strips
    sf::VertexArray letters_;  // glyphs of the letters, size letter_size
    sf::VertexArray labels_;   // glyphs of the tone names, size label_size
    sf::VertexArray bands_;    // the ajnas's bands and the tonic's and ghammaz's marks, untextured
    sf::VertexArray names_;    // glyphs of the ajnas's names, size name_size
    std::vector<Span> letterSpans_, labelSpans_;
    float labelMiddle_ = 0;    // middle of a tone name's capitals below its top
    float nameMiddle_ = 0;     // the same for a jins's name
};
