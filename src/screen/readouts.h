// The three readouts (maqam, last tone, its frequency), the credit line, and
// beside the key map's bottom row a short line on how the instrument is tuned
// when that is not the default, and below it the voice when it is not the piano.
#pragma once

#include "screen/screen_model.h"

#include <SFML/Graphics.hpp>

class Readouts : public sf::Drawable {
public:
    // The font must outlive the readouts.
    explicit Readouts(const sf::Font& font);

    // Writes the readouts of this state.
    void show(const ScreenState& state);

private:
    void draw(sf::RenderTarget& target, sf::RenderStates states) const override;

    sf::Text frequency_, maqam_, tone_, credit_, tuning_, voice_;
    std::string tuningShown_, voiceShown_;
};
