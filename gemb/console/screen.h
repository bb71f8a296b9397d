// Positioned screen output straight into video memory, cursor placement and shape, and
// reading text back off the screen. Rows and columns count from 1.
#pragma once

#include <cstdint>
#include <string>

constexpr uint8_t ATTR_NORMAL = 7;
constexpr uint8_t ATTR_BRIGHT = 15;
constexpr uint8_t ATTR_FIELD = 112;
constexpr uint8_t ATTR_BUSY = 240;
constexpr uint8_t ATTR_TITLE = 1;
constexpr uint8_t ATTR_BLINK_BRIGHT = 143;

// Blanks the whole screen with ATTR_NORMAL; the cursor stays where it is.
int scr_clear();
// Blanks the rectangle (both corners included) with `attr`.
int scr_clear_box(int top, int left, int bottom, int right, uint8_t attr);
int scr_goto(int row, int col);
int scr_where(int& row, int& col);
// Writes text from (row, col) with `attr`; past column 80 it goes on at the next row.
int scr_puts(int row, int col, uint8_t attr, const std::string& text);
// As scr_puts, but each cell keeps its attribute.
int scr_puts_text(int row, int col, const std::string& text);
// Sets the attribute of `count` cells from (row, col) on.
int scr_attr(int row, int col, uint8_t attr, int count);
// `length` characters from (row, col), trailing blanks cut off.
std::string scr_gets(int row, int col, int length);
int cursor_hide();
int cursor_show();
