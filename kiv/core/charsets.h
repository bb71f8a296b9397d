// The character sets a VT100 can designate into G0 and G1, drawn with code page 437.
#pragma once

#include <cstdint>

constexpr uint8_t CHARSET_US = 'B', CHARSET_UK = 'A', CHARSET_DEC_GRAPHICS = '0';
constexpr uint8_t CP437_POUND = 156;

// The PC character for `ch` in the set named by `designator`; any designator other than
// UK or DEC graphics means plain ASCII.
uint8_t charset_translate(uint8_t designator, uint8_t ch);
