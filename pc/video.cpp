/*
 * Holds the process's one Video and carries out the BIOS text services on it: cursor, scrolling,
 * character output and mode queries. The services change the cells in place and leave the drawing
 * to the host. A scroll clips its window, moves the rows that survive, blanks the ones set free
 * and then notes the move as a hint for the host; teletype output joins that path when it runs off
 * the bottom row. video_reset replaces the whole instance, so earlier cells, cursor settings and
 * noted scrolls are lost.
 */
#include "pc/video.h"

#include "pc/machine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace pc {

Video& video() {
    static Video v;
    return v;
}

void video_reset(bool user_terminal) {
    Video& v = video();
    v = Video{};
    const char* mode = std::getenv("PC_VIDEO");
    const char* no_color = std::getenv("NO_COLOR");
    bool mono = mode ? std::strcmp(mode, "mono") == 0 : user_terminal && no_color && *no_color;
    v.mode = mono ? 7 : 3;
    // Monochrome characters are 14 scan lines high, so the underline cursor sits at 12 and 13
    // instead of the default 6 and 7.
    if (v.mode == 7) {
        v.cursor_start = 12;
        v.cursor_end = 13;
    }
}

void bios_set_cursor(int row, int col) {
    Video& v = video();
    v.cursor_row = std::clamp(row, 0, SCREEN_ROWS - 1);
    v.cursor_col = std::clamp(col, 0, SCREEN_COLS - 1);
}

void bios_get_cursor(int& row, int& col) {
    row = video().cursor_row;
    col = video().cursor_col;
}

void bios_set_cursor_shape(uint8_t start, uint8_t end) {
    video().cursor_start = start;
    video().cursor_end = end;
}

void bios_get_cursor_shape(uint8_t& start, uint8_t& end) {
    start = video().cursor_start;
    end = video().cursor_end;
}

namespace {

struct Window {
    int top, left, bottom, right;
};

// Each edge is clamped by itself, so an inverted window (top 10, bottom 5) stays inverted and
// callers must test for it.
Window clip(int top, int left, int bottom, int right) {
    return {std::clamp(top, 0, SCREEN_ROWS - 1), std::clamp(left, 0, SCREEN_COLS - 1),
            std::clamp(bottom, 0, SCREEN_ROWS - 1), std::clamp(right, 0, SCREEN_COLS - 1)};
}

void blank_rows(Video& v, int first, int last, const Window& w, uint8_t attr) {
    for (int r = first; r <= last; r++)
        std::fill(&v.at(r, w.left), &v.at(r, w.right) + 1, Cell{' ', attr});
}

// Moves rows [from, from + count) of the window to start at row `to`: one block move when
// the window is as wide as the screen, else one move a row.
void move_rows(Video& v, int to, int from, int count, const Window& w) {
    if (count <= 0) return;
    if (w.left == 0 && w.right == SCREEN_COLS - 1) {
        std::memmove(&v.at(to, 0), &v.at(from, 0), sizeof(Cell) * static_cast<size_t>(count * SCREEN_COLS));
        return;
    }
    size_t width = sizeof(Cell) * static_cast<size_t>(w.right - w.left + 1);
    // Rows moving up are copied from the top and rows moving down from the bottom, so no source
    // row is overwritten before it has been copied.
    if (to < from)
        for (int i = 0; i < count; i++) std::memmove(&v.at(to + i, w.left), &v.at(from + i, w.left), width);
    else
        for (int i = count - 1; i >= 0; i--) std::memmove(&v.at(to + i, w.left), &v.at(from + i, w.left), width);
}

// Notes a scroll of whole rows for the host; one that continues the last in the same
// window and direction adds to it.
void note_scroll(Video& v, const Window& w, int lines) {
    if (w.left != 0 || w.right != SCREEN_COLS - 1) return;
    int height = w.bottom - w.top + 1;
    if (v.scroll_count > 0) {
        RowScroll& last = v.scrolls[static_cast<size_t>(v.scroll_count - 1)];
        // Opposite directions must not be summed: up 1 then down 1 has lost a row, while a sum of
        // 0 would say nothing moved.
        if (last.top == w.top && last.bottom == w.bottom && (last.lines > 0) == (lines > 0)) {
            // Once a window has scrolled by its full height nothing of it is left, so 20 + 10
            // lines in 25 rows is kept as 25.
            last.lines = std::clamp(last.lines + lines, -height, height);
            return;
        }
    }
    if (v.scroll_count < SCROLLS_KEPT) v.scrolls[static_cast<size_t>(v.scroll_count++)] = RowScroll{w.top, w.bottom, lines};
}

}  // namespace

// Changes no cell; moving the rows is up to the caller.
void video_note_scroll(int top, int bottom, int lines) {
    Window w = clip(top, 0, bottom, SCREEN_COLS - 1);
    if (w.top <= w.bottom && lines != 0) note_scroll(video(), w, lines);
}

void bios_scroll_up(int lines, uint8_t attr, int top, int left, int bottom, int right) {
    Video& v = video();
    Window w = clip(top, left, bottom, right);
    if (w.top > w.bottom || w.left > w.right) return;
    int height = w.bottom - w.top + 1;
    if (lines <= 0 || lines >= height) lines = height;
    // Rows 5 to 10 scrolled by 2: four rows move from 7 to 5, then 9 and 10 are blanked. When
    // lines equals the height, no row moves and the blanking covers the window.
    move_rows(v, w.top, w.top + lines, height - lines, w);
    blank_rows(v, w.bottom - lines + 1, w.bottom, w, attr);
    note_scroll(v, w, lines);
}

void bios_scroll_down(int lines, uint8_t attr, int top, int left, int bottom, int right) {
    Video& v = video();
    Window w = clip(top, left, bottom, right);
    if (w.top > w.bottom || w.left > w.right) return;
    int height = w.bottom - w.top + 1;
    if (lines <= 0 || lines >= height) lines = height;
    move_rows(v, w.top + lines, w.top, height - lines, w);
    blank_rows(v, w.top, w.top + lines - 1, w, attr);
    // Negative means down, the sign by which note_scroll tells directions apart.
    note_scroll(v, w, -lines);
}

void bios_write_char_attr(uint8_t ch, uint8_t attr, int count) {
    Video& v = video();
    int index = v.cursor_row * SCREEN_COLS + v.cursor_col;
    // A long count runs on into the following rows and stops at the last cell of the screen,
    // without scrolling.
    for (int i = 0; i < count && index < SCREEN_ROWS * SCREEN_COLS; i++, index++)
        v.cells[index] = Cell{ch, attr};
}

void bios_teletype(uint8_t ch) {
    Video& v = video();
    switch (ch) {
    case 7:
        console().bell();
        return;
    case 8:
        if (v.cursor_col > 0) v.cursor_col--;
        return;
    case 13:
        v.cursor_col = 0;
        return;
    // A line feed keeps the column; only a carriage return or a wrap sets it to 0.
    case 10:
        break;
    default:
        v.at(v.cursor_row, v.cursor_col).ch = ch;
        if (++v.cursor_col < SCREEN_COLS) return;
        v.cursor_col = 0;
        break;
    }
    // Line feed, or a wrap past column 80.
    if (v.cursor_row < SCREEN_ROWS - 1) {
        v.cursor_row++;
    } else {
        // The new bottom row takes its attribute from the old one's first cell, which has to be
        // read before the scroll moves it.
        uint8_t attr = v.at(SCREEN_ROWS - 1, 0).attr;
        bios_scroll_up(1, attr, 0, 0, SCREEN_ROWS - 1, SCREEN_COLS - 1);
    }
}

int bios_video_mode() { return video().mode; }

uint16_t bios_equipment() {
    // Two diskette drives, 80 x 25 colour (10b) or monochrome (11b) in bits 4-5.
    uint16_t video_bits = video().mode == 7 ? 0x30 : 0x20;
    // Bit 0 says diskette drives exist and bits 6-7 hold their number less one, so the result is
    // 0x61 on colour and 0x71 on monochrome.
    return static_cast<uint16_t>(0x0041 | video_bits);
}

}  // namespace pc
