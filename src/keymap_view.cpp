/*
 * Lays out a rectangle, a letter and a label per key once; later calls change only label text,
 * label position and colours. Key changes go through state_, and recolour turns that state and the
 * quarter-tone flags into the colours that draw then uses as they stand.
 */
#include "keymap_view.h"

#include "keys.h"

#include <cmath>

namespace {

constexpr int key_count = 26;
constexpr unsigned letter_size = 16;
constexpr unsigned label_size = 22;
constexpr float outline_thickness = 2;
constexpr float letter_inset = 7;   // from the key's top-left corner
constexpr float label_centre = 0.64f;  // of the key's height, from its top

sf::Color toSf(Rgb c) { return sf::Color(c.r, c.g, c.b); }

// Whole pixels keep the glyphs sharp.
sf::Vector2f snapped(float x, float y) { return {std::round(x), std::round(y)}; }

}  // namespace

KeyMapView::KeyMapView(const sf::Font& font)
    : quarterTone_(key_count, false), keys_(key_count), letters_(key_count), labels_(key_count) {
    for (int i = 0; i < key_count; ++i) {
        const KeyRect r = keyRect(i);
        keys_[i].setPosition(r.x, r.y);
        keys_[i].setSize({r.width, r.height});
        keys_[i].setOutlineThickness(-outline_thickness);  // inside the rectangle
        letters_[i] = sf::Text(std::string(1, noteKeyLetter(i)), font, letter_size);
        letters_[i].setPosition(snapped(r.x + letter_inset, r.y + letter_inset / 2));
        labels_[i] = sf::Text("", font, label_size);
    }
    // Middle of a plain tone name's capitals, below the text's origin.
    const sf::FloatRect caps = sf::Text("A4", font, label_size).getLocalBounds();
    // Bounds are measured from the text's origin: a top of 5 and a height of 16 put the middle 13
    // below it, which setTones subtracts.
    labelMiddle_ = caps.top + caps.height / 2;
    recolour();
}

void KeyMapView::setTones(const std::vector<std::string>& toneNames) {
    // With fewer names than keys the remaining labels keep their old text; surplus names are
    // ignored.
    for (int i = 0; i < key_count && i < static_cast<int>(toneNames.size()); ++i) {
        const KeyFace face = keyFace(i, toneNames[i]);
        quarterTone_[i] = face.quarterTone;
        sf::Text& label = labels_[i];
        label.setString(face.label);
        // The ink need not start at the origin: in a key 40 wide, ink 20 wide with left 2 puts the
        // origin at 8, so the ink runs from 10 to 30.
        const sf::FloatRect ink = label.getLocalBounds();
        // Centred across; every label on one line, whatever its accidental.
        label.setPosition(snapped(face.rect.x + (face.rect.width - ink.width) / 2 - ink.left,
                                  face.rect.y + face.rect.height * label_centre - labelMiddle_));
    }
    recolour();
}

bool KeyMapView::onKey(sf::Keyboard::Key code, bool pressed, bool shiftHeld) {
    bool changed = state_.setRaised(shiftHeld);
    // This runs even if Shift already changed the map, since |= does not short-circuit.
    if (const auto key = noteKeyIndex(code)) changed |= pressed ? state_.press(*key) : state_.release(*key);
    if (changed) recolour();
    return changed;
}

bool KeyMapView::releaseAll() {
    const bool changed = state_.releaseAll();
    if (changed) recolour();
    return changed;
}

// Must follow any change to state_ or quarterTone_. The raised flag enters each key's colours, so
// all keys are redone.
void KeyMapView::recolour() {
    for (int i = 0; i < key_count; ++i) {
        const KeyColours c = keyColours(quarterTone_[i], state_.held(i), state_.raised());
        keys_[i].setFillColor(toSf(c.fill));
        keys_[i].setOutlineColor(toSf(c.outline));
        letters_[i].setFillColor(toSf(c.text));
        labels_[i].setFillColor(toSf(c.text));
    }
}

void KeyMapView::draw(sf::RenderTarget& target, sf::RenderStates states) const {
    for (int i = 0; i < key_count; ++i) {
        target.draw(keys_[i], states);
        target.draw(letters_[i], states);
        target.draw(labels_[i], states);
    }
}
