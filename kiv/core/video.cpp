/*
 * Draws on the 80 x 25 screen in two ways: cursor moves, fills and scrolls go through BIOS calls,
 * while text, moves, saves and restores work directly on the cell array. Text, fills and line
 * clearing start at the BIOS cursor, so callers position it first. Cell copies take indexes
 * instead and are cut to the screen before they touch the array.
 */
#include "kiv/core/video.h"

#include "pc/video.h"

#include <algorithm>
#include <cstring>

VideoState& video_state() {
    static VideoState v;
    return v;
}

void vid_detect() {
    bool mono = (pc::bios_equipment() & 0x30) == 0x30;
    video_state().vid_segment = mono ? VID_SEGMENT_MONO : VID_SEGMENT_COLOUR;
}

void vid_goto(int pos) { pc::bios_set_cursor(pos >> 8, pos & 0xFF); }

int vid_where() {
    int row, col;
    pc::bios_get_cursor(row, col);
    return row * 256 + col;
}

namespace {

// A cell index, not a position as vid_where packs it: row 2, column 5 is cell 165 here but 517
// there.
int cursor_cell() {
    int row, col;
    pc::bios_get_cursor(row, col);
    return row * VID_COLS + col;
}

// Cuts [cell, cell + count) to the screen; returns the count left (0 when none).
int clip_range(int cell, int count) {
    if (cell < 0 || cell >= VID_CELLS || count <= 0) return 0;
    // A range of 20 from cell 1990 is cut to 10, as the last cell is 1999.
    return std::min(count, VID_CELLS - cell);
}

}  // namespace

void vid_puts_attr(const char* text, uint8_t attr) {
    auto& cells = pc::video().cells;
    int cell = cursor_cell();
    for (; *text && cell < VID_CELLS; text++, cell++)
        cells[static_cast<size_t>(cell)] = pc::Cell{static_cast<uint8_t>(*text), attr};
    // A write that reached the end of the screen leaves the cursor on its last cell.
    cell = std::min(cell, VID_CELLS - 1);
    pc::bios_set_cursor(cell / VID_COLS, cell % VID_COLS);
}

void vid_puts(const char* text) { vid_puts_attr(text, 7); }

void vid_fill(uint8_t ch, uint8_t attr, int count) {
    // vid_clear_lines can ask for zero or fewer cells: n = 0 at column 5 gives -5, and nothing is
    // drawn.
    if (count > 0) pc::bios_write_char_attr(ch, attr, count);
}

void vid_clear_lines(int n) {
    int row, col;
    pc::bios_get_cursor(row, col);
    vid_fill(' ', 7, VID_COLS - col + (n - 1) * VID_COLS);
}

void vid_scroll(int function, int rows, uint8_t attr, int top_left, int bottom_right) {
    int top = top_left >> 8, left = top_left & 0xFF;
    int bottom = bottom_right >> 8, right = bottom_right & 0xFF;
    // Any other function number leaves the screen alone.
    if (function == VID_SCROLL_UP)
        pc::bios_scroll_up(rows, attr, top, left, bottom, right);
    else if (function == VID_SCROLL_DOWN)
        pc::bios_scroll_down(rows, attr, top, left, bottom, right);
}

void vid_move(int source_cell, int count, int dest_cell) {
    // Both ends are cut and the shorter count wins: 80 cells from 1990 to 0 copy only 10.
    count = std::min(clip_range(source_cell, count), clip_range(dest_cell, count));
    if (count == 0) return;
    auto& cells = pc::video().cells;
    std::memmove(&cells[static_cast<size_t>(dest_cell)], &cells[static_cast<size_t>(source_cell)],
                 static_cast<size_t>(count) * sizeof(pc::Cell));
}

void vid_save(int cell, int count, uint8_t* buffer) {
    // When the range is cut, the rest of the buffer keeps its old contents.
    count = clip_range(cell, count);
    const auto& cells = pc::video().cells;
    for (int i = 0; i < count; i++) {
        buffer[2 * i] = cells[static_cast<size_t>(cell + i)].ch;
        buffer[2 * i + 1] = cells[static_cast<size_t>(cell + i)].attr;
    }
}

void vid_restore(int cell, int count, const uint8_t* buffer) {
    // The same cut as in vid_save, so the same cell and count read back just the bytes that were
    // saved.
    count = clip_range(cell, count);
    auto& cells = pc::video().cells;
    for (int i = 0; i < count; i++)
        cells[static_cast<size_t>(cell + i)] = pc::Cell{buffer[2 * i], buffer[2 * i + 1]};
}
