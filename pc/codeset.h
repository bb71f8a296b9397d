// How the PC's characters reach a terminal whose locale is not UTF-8: the characters of
// the locale's own codeset where it has them, the lines and shades through the terminal's
// DEC special graphics set, and '?' for what neither can show.
#pragma once

#include <array>
#include <string>

namespace pc {

struct NarrowGlyph {
    std::string text;            // the bytes that show the character
    bool line_drawing = false;   // shown while G0 is the DEC special graphics set
};

using NarrowGlyphs = std::array<NarrowGlyph, 256>;

// Whether the codeset of the user's locale (LC_ALL, LC_CTYPE, LANG) is UTF-8.
bool locale_is_utf8();
// Every CP437 byte as a terminal in the locale `locale_name` ("" for the user's) shows it.
NarrowGlyphs narrow_glyphs(const char* locale_name);

}  // namespace pc
