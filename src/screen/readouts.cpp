#include "readouts.h"

Readouts::Readouts(const sf::Font& font)
    : frequency_("Frequency", font, 50), maqam_("Maqam", font, 50), tone_("Tone", font, 50),
      credit_("Maqam - made with SFML", font, 10) {
    frequency_.setPosition(0, 200);
    maqam_.setPosition(0, 0);
    tone_.setPosition(0, 100);
    credit_.setPosition(640, 580);
}

namespace {

// Lays the text out again only when it changed.
void write(sf::Text& text, const std::string& value) {
    if (text.getString() != value) text.setString(value);
}

}  // namespace

void Readouts::show(const ScreenState& state) {
    write(maqam_, state.maqam);
    write(tone_, state.tone);
    write(frequency_, state.frequency);
}

void Readouts::draw(sf::RenderTarget& target, sf::RenderStates states) const {
    target.draw(frequency_, states);
    target.draw(maqam_, states);
    target.draw(tone_, states);
    target.draw(credit_, states);
}
