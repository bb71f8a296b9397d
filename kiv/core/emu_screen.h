// The emulated VT100/VT52 screen: its state and the operations the control characters
// and escape sequences use, drawn into the cells of video memory (video.h). Rows and
// columns of the emulated screen count from 1.
#pragma once

#include <array>
#include <cstdint>

constexpr int TERM_PC = 0, TERM_DEBUG = 1, TERM_VT100 = 2, TERM_VT52 = 3;

constexpr uint8_t ATTR_NORMAL = 7, ATTR_REVERSE = 112, ATTR_UNDERLINE = 1;
constexpr uint8_t ATTR_BOLD = 8, ATTR_BLINK = 128;

// Rendition bits of emu_set_rendition.
constexpr int REND_BOLD = 1, REND_UNDERLINE = 2, REND_BLINK = 4, REND_REVERSE = 8;

// Line sizes: one per row.
constexpr uint8_t LINE_SINGLE = 0, LINE_DOUBLE_TOP = 1, LINE_DOUBLE_BOTTOM = 2, LINE_DOUBLE_WIDTH = 4;

constexpr int EMU_COLS = 80;
constexpr int EMU_MAX_ROWS = 25;

struct EmuScreen {
    int type = TERM_VT100;
    int rows = 24;                 // 24 for the emulations, 25 for PC and Debug
    int top = 1, bottom = 24;      // the scroll region
    bool absolute = true;          // false in origin mode: rows count from the top margin
    int row = 1, column = 1;
    int screen_column = 0;         // 0-based video column of the cursor
    int last_column = EMU_COLS;    // 40 on a double-size line
    bool auto_wrap = true;
    bool wrap_pending = false;     // the last column was written; the next character wraps
    uint8_t attr = ATTR_NORMAL;    // for characters
    uint8_t base_attr = ATTR_NORMAL;   // for erasing, and the start of every rendition
    int shift = 0;                 // 0: G0 in use, 1: G1
    std::array<uint8_t, 2> charset = {'B', '0'};   // G0, G1 designators
    bool insert_mode = false;
    bool newline_mode = false;     // LF, VT and FF also return to column 1
    std::array<uint8_t, EMU_MAX_ROWS + 1> line_size{};   // by row, 1..25
    uint8_t current_line_size = LINE_SINGLE;
    std::array<bool, EMU_COLS + 1> tab_stop{};           // by column, 1..80

    struct Saved {
        int row = 1, column = 1;
        uint8_t attr = ATTR_NORMAL;
        int shift = 0;
    } saved;

    std::array<uint8_t, EMU_COLS * 2> row_buffer{};   // one row of cells, two bytes each
    bool defer_scrolls = false;    // line feeds at the bottom may wait (emu_defer_scrolls)
};
EmuScreen& emu();

// The type's rows and modes: what term_set_type does to the screen, the escape
// interpreter's state apart.
void emu_set_type(int type);
// Margins, modes of the screen, attributes, character sets, tab stops and line sizes back
// to their start; the cursor stays where it is.
void term_reset();

// While on, line feeds at the bottom of the scroll region move the region's rows only once
// it is turned off or anything but text on the bottom row happens (the main loop turns it
// on while it shows a piece of received text). Video memory is whole again after
// emu_flush_scrolls, and whenever it is off.
void emu_defer_scrolls(bool on);
void emu_flush_scrolls();

// Screen operations; each leaves the BIOS cursor on the emulated cursor.
void emu_erase_screen();
void emu_place_cursor();
void emu_put_char(int ch);
// How many printable characters emu_put_text can draw from the cursor on: the room before
// the last column of a single-size row outside insert mode, else 0.
int emu_text_room();
// emu_put_char for each of `n` printable characters (n at most emu_text_room()), in one go.
void emu_put_text(const uint8_t* text, int n);
void emu_goto(int row, int column);
void emu_cup(int row, int column);
void emu_move_rows(int n);
void emu_move_cols(int n);
void emu_index();
void emu_newline();
void emu_reverse_index();
void emu_tab();
void emu_set_tab();
void emu_clear_tab();
void emu_clear_all_tabs();
// Corners in screen columns 1-80; the cursor does not move.
void emu_erase(int row1, int column1, int row2, int column2);
void emu_insert_lines(int n);
void emu_delete_lines(int n);
void emu_delete_chars(int n);
void emu_set_margins(int top, int bottom);
void emu_set_base_attr(uint8_t attr);
void emu_set_rendition(int bits);
void emu_line_size(int size);
void emu_save_cursor();
void emu_restore_cursor();
