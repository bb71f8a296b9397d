// The terminal types and the byte entry of the emulated screen.
//
// Bytes go one way: term_putc -> control handling or the escape interpreter (escape.h)
// -> the emu_* screen operations (emu_screen.h) -> the cells of video memory (video.h).
#pragma once

#include "kiv/core/emu_screen.h"

#include <string>

// Terminal types and the byte entry.
void term_set_type(int type);
int term_type();
void term_putc(int ch);
// One character of code page 437 drawn as it is, whatever its code (a bullet is 7): a
// character a UTF-8 host sent. Inside a control string it is part of the string; inside
// any other sequence it ends the sequence.
void term_put_glyph(uint8_t glyph);
// What term_putc shows for ch: ch itself, or in Debug its name (plus LF after a LF).
std::string term_shown_form(int ch);
