// The label font, compiled into the program so no font file is needed at run time.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The bytes of the embedded TrueType font (DejaVu Sans); valid for the whole run.
const unsigned char* embeddedFontData();
std::size_t embeddedFontSize();

// Whether the embedded font has a glyph of its own for this character (the
// window library draws an empty box for the others).
bool embeddedFontHas(char32_t character);

// The letters the note keys show: what the keyboard layout prints on each
// (`printed`, by key index), where this font can draw it; the key's US
// letter elsewhere (keyLetter).
std::u32string keyLettersFor(const std::vector<char32_t>& printed);
