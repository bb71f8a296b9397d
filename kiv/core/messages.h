// Messages and positioned output for every part of kiv.
#pragma once

#include <cstdint>

// Errors and warnings (quiet 0: with a bell) and hints (quiet 1: shown only in command mode).
void show_message(int quiet, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void screen_clear_row(int row);
// Row 1..25: the text at column 1 and the rest of the row blanked; row 0: at the cursor.
void screen_print_at(int row, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Shown through the emulation exactly like received text.
void term_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A received (or locally echoed) character: shown, and captured while logging.
void display_rx_char(int ch);
// A character a UTF-8 host sent beyond ASCII (UTF8_MALFORMED for a broken byte): shown
// as the nearest PC character, and captured as the host's own UTF-8.
void display_rx_code_point(uint32_t code_point);
void draw_rule();
void newline_rule();
