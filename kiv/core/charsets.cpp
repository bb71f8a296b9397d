/*
 * Turns a character code into the code page 437 character to draw, by table or single
 * substitution, keeping no state between calls.
 */
#include "kiv/core/charsets.h"

#include <array>
#include <cstddef>

namespace {

// DEC special graphics, codes 95 to 126, as the nearest code page 437 characters.
constexpr int DEC_GRAPHICS_FIRST = 95;
constexpr std::array<uint8_t, 32> DEC_GRAPHICS = {
    32,  4,   177, 16,  21,  27,  20,  248, 241, 31,  23,  217, 191, 218, 192, 197,
    95,  196, 196, 196, 45,  195, 180, 193, 194, 179, 243, 242, 227, 216, 156, 250,
};

}  // namespace

uint8_t charset_translate(uint8_t designator, uint8_t ch) {
    switch (designator) {
    case CHARSET_DEC_GRAPHICS:
        // Code 97 takes index 2 and gives 177; codes below 95 or from 127 up pass through
        // unchanged.
        if (ch >= DEC_GRAPHICS_FIRST && ch < DEC_GRAPHICS_FIRST + static_cast<int>(DEC_GRAPHICS.size()))
            return DEC_GRAPHICS[static_cast<std::size_t>(ch - DEC_GRAPHICS_FIRST)];
        return ch;
    case CHARSET_UK:
        return ch == '#' ? CP437_POUND : ch;
    default:
        return ch;
    }
}
