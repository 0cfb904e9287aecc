// Draws what the window showed before it had a key map: the maqam, tone and
// frequency readouts (size 50, white, at x 0 and y 0, 100, 200) and the credit
// line (size 10 at 640, 580), in the program's font on black. Saves the
// 800 x 600 picture as PNG, for comparison with the program's window.
//
// Usage: readout_reference OUT.png MAQAM TONE FREQUENCY CREDIT

#include "screen/font.h"

#include <SFML/Graphics.hpp>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s OUT.png MAQAM TONE FREQUENCY CREDIT\n", argv[0]);
        return 2;
    }
    sf::Font font;
    font.loadFromMemory(embeddedFontData(), embeddedFontSize());
    sf::RenderTexture picture;
    if (!picture.create(800, 600)) return 1;

    const struct {
        const char* text;
        unsigned size;
        float x, y;
    } labels[] = {{argv[4], 50, 0, 200}, {argv[2], 50, 0, 0}, {argv[3], 50, 0, 100},
                  {argv[5], 10, 640, 580}};

    picture.clear(sf::Color::Black);
    for (const auto& label : labels) {
        sf::Text text(label.text, font, label.size);  // the readouts are ASCII
        text.setPosition(label.x, label.y);
        picture.draw(text);
    }
    picture.display();
    return picture.getTexture().copyToImage().saveToFile(argv[1]) ? 0 : 1;
}
