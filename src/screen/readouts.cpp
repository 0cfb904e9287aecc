#include "screen/readouts.h"

namespace {

// The lines beside the key map: right of its bottom row, up to the window's edge.
constexpr unsigned side_text_size = 18;
constexpr float side_left = 622;
constexpr float side_width = 800 - side_left - 4;

// Writes a line, cut short with an ellipsis where it would not fit.
void writeFitting(sf::Text& text, const std::string& utf8, float width) {
    sf::String line = sf::String::fromUtf8(utf8.begin(), utf8.end());
    text.setString(line);
    while (!line.isEmpty() && text.getLocalBounds().width > width) {
        line.erase(line.getSize() - 1);
        text.setString(line + sf::String(L"\u2026"));
    }
}

}  // namespace

Readouts::Readouts(const sf::Font& font)
    : frequency_("Frequency", font, 50), maqam_("Maqam", font, 50), tone_("Tone", font, 50),
      credit_("Maqam - made with SFML", font, 10), tuning_("", font, side_text_size),
      voice_("", font, side_text_size) {
    frequency_.setPosition(0, 200);
    maqam_.setPosition(0, 0);
    tone_.setPosition(0, 100);
    credit_.setPosition(640, 580);
    tuning_.setPosition(side_left, 490);
    voice_.setPosition(side_left, 520);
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
    if (state.tuning != tuningShown_) {
        tuningShown_ = state.tuning;
        writeFitting(tuning_, state.tuning, side_width);
    }
    if (state.voice != voiceShown_) {
        voiceShown_ = state.voice;
        writeFitting(voice_, state.voice, side_width);
    }
}

void Readouts::draw(sf::RenderTarget& target, sf::RenderStates states) const {
    target.draw(frequency_, states);
    target.draw(maqam_, states);
    target.draw(tone_, states);
    target.draw(credit_, states);
    target.draw(tuning_, states);
    target.draw(voice_, states);
}
