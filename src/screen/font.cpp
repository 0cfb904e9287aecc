#include "font.h"

// MAQAM_FONT_FILE is the absolute path of the font, set by the build.
__asm__(".pushsection .rodata\n"
        ".balign 16\n"
        "maqam_font_begin:\n"
        ".incbin \"" MAQAM_FONT_FILE "\"\n"
        "maqam_font_end:\n"
        ".popsection\n");

extern "C" const unsigned char maqam_font_begin[];
extern "C" const unsigned char maqam_font_end[];

const unsigned char* embeddedFontData() { return maqam_font_begin; }

std::size_t embeddedFontSize() {
    return static_cast<std::size_t>(maqam_font_end - maqam_font_begin);
}
