// Stand-in until the other half of the core lands; removed at integration.
// The video layer, the emulation and the escape interpreter, in the shape they will have.
#pragma once

#include <cstdint>
#include <string>

// video.h
void vid_detect();
void vid_goto(int pos);
int vid_where();
void vid_puts_attr(const char* text, uint8_t attr);
void vid_puts(const char* text);
void vid_fill(uint8_t ch, uint8_t attr, int count);
void vid_clear_lines(int n);
void vid_scroll(int function, int rows, uint8_t attr, int top_left, int bottom_right);
void vid_move(int source_cell, int count, int dest_cell);
void vid_save(int cell, int count, uint8_t* buffer);
void vid_restore(int cell, int count, const uint8_t* buffer);

// emulator.h
constexpr int TERM_PC = 0, TERM_DEBUG = 1, TERM_VT100 = 2, TERM_VT52 = 3;
void term_set_type(int type);
int term_type();
void term_putc(int ch);
void term_reset();
void emu_erase_screen();
void emu_place_cursor();
void emu_goto(int row, int column);
std::string term_shown_form(int ch);

// escape.h
const char* vt_key_sequence(uint8_t code);
