/*
 * Hands out the embedded font's bytes and uses FreeType to tell which characters the font can
 * draw, which in turn decides the letters shown on the keys.
 */
#include "screen/font.h"

#include "screen/keymap.h"

#include <ft2build.h>
#include FT_FREETYPE_H

// The font's bytes, generated into a source file by the build (cmake/EmbedFile.cmake).
extern const unsigned char maqam_font[];
extern const std::size_t maqam_font_size;

const unsigned char* embeddedFontData() { return maqam_font; }

std::size_t embeddedFontSize() { return maqam_font_size; }

namespace {

// The font's character map, read once with FreeType and kept for the run.
class FontCharacters {
public:
    FontCharacters() {
        if (FT_Init_FreeType(&library_) != 0) return;
        // FreeType reads the array in place, so it must outlast the face. On failure the face
        // stays null and has() answers false for every character.
        if (FT_New_Memory_Face(library_, maqam_font, static_cast<FT_Long>(maqam_font_size), 0, &face_) != 0)
            face_ = nullptr;
    }
    ~FontCharacters() {
        // The face goes first, since closing the library frees its faces too.
        if (face_) FT_Done_Face(face_);
        if (library_) FT_Done_FreeType(library_);
    }
    FontCharacters(const FontCharacters&) = delete;
    FontCharacters& operator=(const FontCharacters&) = delete;

    // Glyph index 0 means the font lacks the character.
    bool has(char32_t character) const { return face_ && FT_Get_Char_Index(face_, character) != 0; }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

}  // namespace

bool embeddedFontHas(char32_t character) {
    // Built on the first call, then reused.
    static const FontCharacters characters;
    return characters.has(character);
}

std::u32string keyLettersFor(const std::vector<char32_t>& printed) {
    std::u32string letters;
    for (int key = 0; key < static_cast<int>(printed.size()); ++key)
        letters.push_back(keyLetter(key, printed[key], embeddedFontHas(printed[key])));
    return letters;
}
