// Draws the key map (keymap.h) with SFML. All keys and their writing are kept
// in three vertex arrays (key faces, letters, tone labels), so the whole map
// costs three draw calls a frame; labels change with the maqam, colours with
// the keys held.
#pragma once

#include "instrument.h"
#include "keymap.h"

#include <SFML/Graphics.hpp>

#include <string>
#include <vector>

class KeyMapView : public sf::Drawable, public InstrumentListener {
public:
    // Writes each key's tone in the instrument's maqam. The font and the
    // instrument must outlive the view.
    KeyMapView(const sf::Font& font, const Instrument& instrument);

    void maqamSelected(const Instrument& instrument) override;
    void noteStarted(const Note& note, bool restruck) override;
    void noteRetuned(const Note& note) override;
    void noteEnded(const Note& note) override;

    // Writes on each key the character its keyboard layout prints there, by
    // key index (the US letters until this is called).
    void setLetters(const std::vector<sf::String>& letters);

private:
    // Writes each key's tone, by key index.
    void setTones(const std::vector<KeyTuning>& tuning);
    // Lights the keys of the notes sounding now.
    void followNotes();

    // Vertices [first, end) of one key's writing in a vertex array.
    struct Span {
        std::size_t first = 0, end = 0;
    };

    void draw(sf::RenderTarget& target, sf::RenderStates states) const override;
    void recolour();
    void writeLetters(const std::vector<sf::String>& letters);

    const sf::Font& font_;
    const Instrument& instrument_;
    KeyMapState state_;
    std::vector<bool> quarterTone_;
    sf::VertexArray faces_;    // per key a fill and four outline strips
    sf::VertexArray letters_;  // glyphs of the letters, size letter_size
    sf::VertexArray labels_;   // glyphs of the tone names, size label_size
    std::vector<Span> letterSpans_, labelSpans_;
    float labelMiddle_ = 0;    // middle of a tone name's capitals below its top
};
