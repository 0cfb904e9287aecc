// Draws characters in the program's font, one per 40 x 40 cell in a row,
// white on black, each at (8, 8) of its cell, laid out as a one-line sf::Text
// places them. Saves the picture as PNG: the reference a screenshot's key
// letters are compared with.
//
// Usage: glyph_reference OUT.png SIZE TEXT... (each TEXT one character, UTF-8)

#include "screen/font.h"

#include <SFML/Graphics.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s OUT.png SIZE TEXT...\n", argv[0]);
        return 2;
    }
    constexpr unsigned cell = 40;
    const unsigned size = static_cast<unsigned>(std::atoi(argv[2]));
    const int count = argc - 3;
    sf::Font font;
    font.loadFromMemory(embeddedFontData(), embeddedFontSize());
    sf::RenderTexture picture;
    if (!picture.create(cell * count, cell)) return 1;
    picture.clear(sf::Color::Black);
    for (int i = 0; i < count; ++i) {
        const char* text = argv[3 + i];
        sf::Text glyph(sf::String::fromUtf8(text, text + std::strlen(text)), font, size);
        glyph.setPosition(static_cast<float>(cell * i + 8), 8);
        picture.draw(glyph);
    }
    picture.display();
    return picture.getTexture().copyToImage().saveToFile(argv[1]) ? 0 : 1;
}
