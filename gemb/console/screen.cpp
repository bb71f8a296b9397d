#include "gemb/console/screen.h"

#include "pc/video.h"

namespace {

// The byte offset of (row, col) in screen memory, for a row of `row_bytes` bytes.
int offset(int row, int col, int row_bytes) { return (row - 1) * row_bytes + (col - 1) * 2; }

// The row length of the positioned writes: twice the BIOS's column count.
constexpr int ROW_BYTES = 2 * pc::SCREEN_COLS;
constexpr int SCREEN_BYTES = pc::SCREEN_ROWS * pc::SCREEN_COLS * 2;

// Screen memory ends at row 25, column 80; what a write would put beyond it lands in the
// next display page on a PC, which nobody sees, so it is dropped here.
pc::Cell* cell_at(int byte_offset) {
    if (byte_offset < 0 || byte_offset >= SCREEN_BYTES) return nullptr;
    return &pc::video().cells[byte_offset / 2];
}

}  // namespace

int scr_clear() {
    pc::bios_scroll_up(0, ATTR_NORMAL, 0, 0, pc::SCREEN_ROWS - 1, pc::SCREEN_COLS - 1);
    return 0;
}

int scr_clear_box(int top, int left, int bottom, int right, uint8_t attr) {
    pc::bios_scroll_up(0, attr, top - 1, left - 1, bottom - 1, right - 1);
    return 0;
}

int scr_goto(int row, int col) {
    pc::bios_set_cursor(row - 1, col - 1);
    return 0;
}

int scr_where(int& row, int& col) {
    pc::bios_get_cursor(row, col);
    row++;
    col++;
    return 0;
}

int scr_puts(int row, int col, uint8_t attr, const std::string& text) {
    int at = offset(row, col, ROW_BYTES);
    for (char c : text) {
        if (pc::Cell* cell = cell_at(at)) *cell = pc::Cell{static_cast<uint8_t>(c), attr};
        at += 2;
    }
    return 0;
}

int scr_puts_text(int row, int col, const std::string& text) {
    int at = offset(row, col, ROW_BYTES);
    for (char c : text) {
        if (pc::Cell* cell = cell_at(at)) cell->ch = static_cast<uint8_t>(c);
        at += 2;
    }
    return 0;
}

int scr_attr(int row, int col, uint8_t attr, int count) {
    int at = offset(row, col, ROW_BYTES);
    for (int i = 0; i < count; i++, at += 2)
        if (pc::Cell* cell = cell_at(at)) cell->attr = attr;
    return 0;
}

std::string scr_gets(int row, int col, int length) {
    std::string text;
    int at = offset(row, col, 160);
    for (int i = 0; i < length; i++, at += 2) {
        pc::Cell* cell = cell_at(at);
        text += cell ? static_cast<char>(cell->ch) : ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

int cursor_hide() {
    uint8_t start = 0, end = 0;
    pc::bios_get_cursor_shape(start, end);
    pc::bios_set_cursor_shape(static_cast<uint8_t>(start | 0x40), end);
    return 0;
}

int cursor_show() {
    uint8_t line = pc::bios_video_mode() == 7 ? 13 : 7;
    pc::bios_set_cursor_shape(line, line);
    return 0;
}
