// The PC's text video memory and the BIOS video services that work on it.
//
// The cell array *is* video memory: program code reads and writes it directly, as the
// originals wrote segment B800h. The host (terminal or headless) only looks at it.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLS = 80;

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 7;
    bool operator==(const Cell&) const = default;
};

// A scroll of whole rows (columns 1 to 80) by the BIOS: rows top..bottom (0-based) moved
// up by `lines` (down when negative).
struct RowScroll {
    int top = 0, bottom = 0, lines = 0;
};
constexpr int SCROLLS_KEPT = 8;

struct Video {
    std::array<Cell, SCREEN_ROWS * SCREEN_COLS> cells{};
    // The row scrolls since the host last showed the screen, so that it can scroll the
    // terminal in the same way instead of drawing the moved rows again. Only a hint: the
    // host still compares every cell. Scrolls past SCROLLS_KEPT are not kept.
    std::array<RowScroll, SCROLLS_KEPT> scrolls{};
    int scroll_count = 0;
    int cursor_row = 0;           // 0-based
    int cursor_col = 0;           // 0-based
    uint8_t cursor_start = 6;     // scan lines of the cursor shape
    uint8_t cursor_end = 7;
    int mode = 3;                 // 3 colour text, 7 monochrome

    Cell& at(int row, int col) { return cells[row * SCREEN_COLS + col]; }
    const Cell& at(int row, int col) const { return cells[row * SCREEN_COLS + col]; }
    // A start line with bit 5 or 6 set hides the cursor, as on the PC adapters.
    bool cursor_visible() const { return (cursor_start & 0x60) == 0; }
};

// The one video memory of the process.
Video& video();

// Resets video memory to what the BIOS leaves at boot: blanks in attribute 7, cursor at
// the top left, the mode from PC_VIDEO (mono gives 7, anything else 3). On the user's
// terminal NO_COLOR, when PC_VIDEO is not set and it is not empty, gives 7 as well.
void video_reset(bool user_terminal = false);

// BIOS interrupt 10h, page 0. Rows and columns are 0-based, as the BIOS counts.
void bios_set_cursor(int row, int col);
void bios_get_cursor(int& row, int& col);
void bios_set_cursor_shape(uint8_t start, uint8_t end);
void bios_get_cursor_shape(uint8_t& start, uint8_t& end);
// Notes a scroll of whole rows made without the BIOS, for the host (Video::scrolls).
void video_note_scroll(int top, int bottom, int lines);
// Scrolls the window up (or down) by `lines`, filling with blanks in `attr`; 0 lines, or
// more than the window holds, blanks the whole window.
void bios_scroll_up(int lines, uint8_t attr, int top, int left, int bottom, int right);
void bios_scroll_down(int lines, uint8_t attr, int top, int left, int bottom, int right);
// Function 9: `count` copies of ch/attr from the cursor on, the cursor not moved.
void bios_write_char_attr(uint8_t ch, uint8_t attr, int count);
// Function 0Eh: BEL, BS, CR and LF act; other bytes are written keeping the cell's
// attribute; past column 80 the cursor wraps, past row 25 the screen scrolls.
void bios_teletype(uint8_t ch);
int bios_video_mode();
// Interrupt 11h: bits 4-5 are 11b on a monochrome adapter, 10b on colour 80 x 25.
uint16_t bios_equipment();

}  // namespace pc
