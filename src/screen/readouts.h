// The three readouts (maqam, last tone, its frequency) and the credit line,
// following the instrument.
#pragma once

#include "instrument.h"

#include <SFML/Graphics.hpp>

class Readouts : public InstrumentListener, public sf::Drawable {
public:
    // The font must outlive the readouts. Shows the instrument's maqam and
    // "Tone" and "Frequency" until the first note.
    Readouts(const sf::Font& font, const Instrument& instrument);

    void maqamSelected(const Instrument& instrument) override;
    void noteStarted(const Note& note, bool restruck) override;

private:
    void draw(sf::RenderTarget& target, sf::RenderStates states) const override;

    sf::Text frequency_, maqam_, tone_, credit_;
};
