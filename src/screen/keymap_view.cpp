/*
 * Turns a screen state into triangles and draws them. The key faces are built once in the
 * constructor; show compares the new state with shown_ and rebuilds just the letters, labels or
 * bands that differ. Text goes through appendText, which adds glyph quads and returns the box of
 * their ink, so a caller can lay text out first and centre it afterwards. Letters and labels are
 * appended without a colour, with spans recording which key owns which vertices, and recolour then
 * paints them together with the faces. Bands and names get their colours as they are made.
 */
#include "screen/keymap_view.h"

#include "music/data.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int key_count = number_of_keys;
constexpr unsigned letter_size = 16;
constexpr unsigned label_size = 22;
constexpr unsigned name_size = 11;
constexpr float name_margin = 2;  // each side of a jins's name on its band
constexpr float outline_thickness = 2;
constexpr float letter_inset = 7;      // from the key's top-left corner
constexpr float label_centre = 0.64f;  // of the key's height, from its top
constexpr std::size_t face_vertices = 5 * 6;  // fill and four outline strips, two triangles each

sf::Color toSf(Rgb c) { return sf::Color(c.r, c.g, c.b); }

// Adds six vertices, two triangles sharing the diagonal between corners 1 and 2. tex is in texture
// pixels and stays empty for untextured shapes. The colour is left at SFML's default white until
// setColour changes it.
void appendQuad(sf::VertexArray& out, sf::FloatRect r, sf::FloatRect tex = {}) {
    const sf::Vector2f corners[] = {{r.left, r.top}, {r.left + r.width, r.top},
                                    {r.left, r.top + r.height}, {r.left + r.width, r.top + r.height}};
    const sf::Vector2f uv[] = {{tex.left, tex.top}, {tex.left + tex.width, tex.top},
                               {tex.left, tex.top + tex.height},
                               {tex.left + tex.width, tex.top + tex.height}};
    for (int i : {0, 1, 2, 2, 1, 3}) out.append(sf::Vertex(corners[i], uv[i]));
}

sf::FloatRect unite(sf::FloatRect a, sf::FloatRect b) {
    const float left = std::min(a.left, b.left), top = std::min(a.top, b.top);
    return {left, top, std::max(a.left + a.width, b.left + b.width) - left,
            std::max(a.top + a.height, b.top + b.height) - top};
}

// Appends the glyph quads of a one-line text whose top-left is at origin,
// laid out as sf::Text lays it out; returns the box its ink covers.
sf::FloatRect appendText(sf::VertexArray& out, const sf::Font& font, unsigned size,
                         const sf::String& text, sf::Vector2f origin) {
    constexpr float padding = 1;  // keeps the glyphs' anti-aliased edges
    float x = 0;
    // Glyph bounds are measured from the baseline, with negative tops above it; placing the
    // baseline one character size down makes origin the top-left of the line.
    const float baseline = static_cast<float>(size);
    sf::FloatRect ink;
    sf::Uint32 previous = 0;
    for (std::size_t i = 0; i < text.getSize(); ++i) {
        const sf::Uint32 c = text[i];
        x += font.getKerning(previous, c, size);
        previous = c;
        const sf::Glyph& glyph = font.getGlyph(c, size, false);
        const sf::FloatRect b(x + glyph.bounds.left, baseline + glyph.bounds.top,
                              glyph.bounds.width, glyph.bounds.height);
        const sf::IntRect t = glyph.textureRect;
        appendQuad(out,
                   {origin.x + b.left - padding, origin.y + b.top - padding,
                    b.width + 2 * padding, b.height + 2 * padding},
                   {t.left - padding, t.top - padding, t.width + 2 * padding, t.height + 2 * padding});
        // The first glyph's box replaces the empty one; uniting with that would stretch the ink
        // back to the origin. An empty text appends nothing and returns an empty box at origin.
        ink = i == 0 ? b : unite(ink, b);
        x += glyph.advance;
    }
    return {origin.x + ink.left, origin.y + ink.top, ink.width, ink.height};
}

void appendTriangle(sf::VertexArray& out, sf::Vector2f a, sf::Vector2f b, sf::Vector2f c, sf::Color colour) {
    for (sf::Vector2f corner : {a, b, c}) out.append(sf::Vertex(corner, colour));
}

// The name as it fits the width: whole, or cut short with a full stop.
sf::String fitted(const sf::Font& font, const std::string& name, float width) {
    std::string text = name;
    for (;;) {
        sf::VertexArray scratch;
        const sf::String shown = sf::String::fromUtf8(text.begin(), text.end());
        if (text.empty() || appendText(scratch, font, name_size, shown, {0, 0}).width <= width) return shown;
        // The full stop added in the round before goes first, so stops do not pile up. The loop
        // repeats while a space is left at the end, so the stop follows a letter and not a gap.
        do {  // drops the last character, a UTF-8 one whole
            if (text.back() == '.') text.pop_back();
            while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
            // The continuation bytes are gone by now; this removes the lead byte, or the single
            // byte of an ASCII character.
            if (!text.empty()) text.pop_back();
        } while (!text.empty() && text.back() == ' ');
        if (!text.empty()) text += '.';
    }
}

void setColour(sf::VertexArray& vertices, std::size_t first, std::size_t end, sf::Color colour) {
    for (std::size_t v = first; v < end; ++v) vertices[v].color = colour;
}

}  // namespace

KeyMapView::KeyMapView(const sf::Font& font)
    : font_(font), quarterTone_(key_count, false), faces_(sf::Triangles), letters_(sf::Triangles),
      labels_(sf::Triangles), bands_(sf::Triangles), names_(sf::Triangles), letterSpans_(key_count),
      labelSpans_(key_count) {
    for (int i = 0; i < key_count; ++i) {
        const KeyRect r = keyRect(i);
        const float t = outline_thickness;
        // The fill must come first and the strips after it, because recolour finds them by their
        // position within the key's 30 vertices.
        appendQuad(faces_, {r.x + t, r.y + t, r.width - 2 * t, r.height - 2 * t});
        appendQuad(faces_, {r.x, r.y, r.width, t});                         // top
        appendQuad(faces_, {r.x, r.y + r.height - t, r.width, t});          // bottom
        appendQuad(faces_, {r.x, r.y + t, t, r.height - 2 * t});            // left
        appendQuad(faces_, {r.x + r.width - t, r.y + t, t, r.height - 2 * t});  // right
    }
    sf::VertexArray scratch;
    // Measured once from a sample text, so that labels are placed by a fixed middle and not by
    // their own ink, whose height varies with the accidental.
    const sf::FloatRect caps = appendText(scratch, font_, label_size, "A4", {0, 0});
    labelMiddle_ = caps.top + caps.height / 2;
    const sf::FloatRect nameCaps = appendText(scratch, font_, name_size, "H", {0, 0});
    nameMiddle_ = nameCaps.top + nameCaps.height / 2;
    // Gives the faces their idle colours; the letter and label spans are still empty, so nothing
    // else is touched.
    recolour();
}

void KeyMapView::show(const ScreenState& state) {
    // The differences are taken before shown_ is overwritten below; afterwards there would be
    // nothing to compare with.
    const bool letters = state.letters != shown_.letters;
    const bool tones = state.tones != shown_.tones;
    const bool keys = !(state.keys == shown_.keys);
    if (state.ajnas != shown_.ajnas) drawAjnas(state.ajnas);
    shown_.letters = state.letters;
    shown_.tones = state.tones;
    // recolour reads the held keys from shown_, so this copy has to be made before it runs.
    shown_.keys = state.keys;
    shown_.ajnas = state.ajnas;
    if (letters) writeLetters(shown_.letters);
    if (tones) setTones(shown_.tones);
    // New letters are still white at this point, so a change of letters needs this as much as a
    // change of keys does.
    if (letters || tones || keys) recolour();
}

void KeyMapView::writeLetters(const std::u32string& letters) {
    letters_.clear();
    for (int i = 0; i < key_count; ++i) {
        const KeyRect r = keyRect(i);
        // Every key gets a fresh span, empty when letters has no entry for it. A span left from an
        // earlier layout could point past the end of the rebuilt array.
        letterSpans_[i].first = letters_.getVertexCount();
        if (i < static_cast<int>(letters.size()))
            appendText(letters_, font_, letter_size, sf::String(static_cast<sf::Uint32>(letters[i])),
                       {std::round(r.x + letter_inset), std::round(r.y + letter_inset / 2)});
        letterSpans_[i].end = letters_.getVertexCount();
    }
}

// Lays each label out at the origin, since centring needs its ink width, then shifts its vertices
// into place. With the key at x = 23 and ink starting at 1 and 28 wide, the shift is 23 + (70 -
// 28) / 2 - 1 = 43. Shifts are rounded to whole units so that glyphs keep to the pixel grid when
// the view is unscaled.
void KeyMapView::setTones(const std::vector<std::string>& tones) {
    labels_.clear();
    for (int i = 0; i < key_count; ++i) {
        const KeyFace face = keyFace(i, i < static_cast<int>(tones.size()) ? tones[i] : std::string());
        // Kept for recolour, which has no access to the tones' parsed form.
        quarterTone_[i] = face.quarterTone;
        Span& span = labelSpans_[i];
        span.first = labels_.getVertexCount();
        const sf::FloatRect ink = appendText(labels_, font_, label_size, face.label, {0, 0});
        span.end = labels_.getVertexCount();
        // Centred across the key; every label on one line, whatever its accidental.
        const sf::Vector2f offset(
            std::round(face.rect.x + (face.rect.width - ink.width) / 2 - ink.left),
            std::round(face.rect.y + face.rect.height * label_centre - labelMiddle_));
        for (std::size_t v = span.first; v < span.end; ++v) labels_[v].position += offset;
    }
    recolour();
}

// Bands and marks share one array, with the marks appended last so that they would lie on top.
// Both are coloured here, because recolour does not touch them: a change of held keys leaves them
// as they are.
void KeyMapView::drawAjnas(const AjnasOnKeys& ajnas) {
    bands_.clear();
    names_.clear();
    const JinsBands bands = jinsBands(ajnas);
    for (const BandPiece& piece : bands.pieces) {
        const std::size_t first = bands_.getVertexCount();
        appendQuad(bands_, {piece.rect.x, piece.rect.y, piece.rect.width, piece.rect.height});
        setColour(bands_, first, bands_.getVertexCount(), toSf(bandColours(piece.upper).band));
    }
    // A triangle in the corner: the tonic's in the lower jins's colour, the ghammaz's in the upper's.
    const auto mark = [&](int key, bool upper) {
        const KeyRect c = markCorner(key);
        // The corners are top left, top right and bottom right, so the triangle fills the half of
        // the square nearest the key's own corner.
        appendTriangle(bands_, {c.x, c.y}, {c.x + c.width, c.y}, {c.x + c.width, c.y + c.height},
                       toSf(bandColours(upper).band));
    };
    for (int key : ajnas.tonics) mark(key, false);
    for (int key : ajnas.ghammaz) mark(key, true);
    for (const BandName& name : bands.names) {
        const std::size_t first = names_.getVertexCount();
        // Names sit on whole pieces only, 66 wide, which leaves 66 - 2 * 2 = 62 for the text.
        const sf::String text = fitted(font_, name.name, name.rect.width - 2 * name_margin);
        const sf::FloatRect ink = appendText(names_, font_, name_size, text, {0, 0});
        const sf::Vector2f offset(std::round(name.rect.x + (name.rect.width - ink.width) / 2 - ink.left),
                                  std::round(name.rect.y + name.rect.height / 2 - nameMiddle_));
        for (std::size_t v = first; v < names_.getVertexCount(); ++v) names_[v].position += offset;
        setColour(names_, first, names_.getVertexCount(), toSf(bandColours(name.upper).text));
    }
}

void KeyMapView::recolour() {
    for (int i = 0; i < key_count; ++i) {
        const KeyColours c = keyColours(quarterTone_[i], shown_.keys.held(i), shown_.keys.raised(i));
        // Key 2, for example, starts at vertex 60: its fill is 60 to 65 and its outline 66 to 89.
        const std::size_t face = i * face_vertices;
        setColour(faces_, face, face + 6, toSf(c.fill));
        setColour(faces_, face + 6, face + face_vertices, toSf(c.outline));
        setColour(letters_, letterSpans_[i].first, letterSpans_[i].end, toSf(c.text));
        setColour(labels_, labelSpans_[i].first, labelSpans_[i].end, toSf(c.text));
    }
}

void KeyMapView::draw(sf::RenderTarget& target, sf::RenderStates states) const {
    // The faces and bands are opaque: drawn without blending they come out
    // the same, and a software renderer need not read back what lies under them.
    sf::RenderStates opaque = states;
    // Set on a copy, since the glyphs drawn below need the caller's blending: their edges are
    // partly transparent.
    opaque.blendMode = sf::BlendNone;
    target.draw(faces_, opaque);
    target.draw(bands_, opaque);
    // sf::Font keeps a separate texture for each character size, so every text array must be drawn
    // with the texture of the size it was laid out in; another would show the wrong pixels.
    states.texture = &font_.getTexture(letter_size);
    target.draw(letters_, states);
    states.texture = &font_.getTexture(label_size);
    target.draw(labels_, states);
    states.texture = &font_.getTexture(name_size);
    // Names come after the bands because they are written on them.
    target.draw(names_, states);
}
