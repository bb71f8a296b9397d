// Stand-in until the other half of the core lands; removed at integration.
// A plain dumb terminal: enough to show a host's text while the emulation is built elsewhere.
#include "kiv/core/standin_for_screen.h"

#include "kiv/core/console_io.h"
#include "kiv/core/keys.h"
#include "pc/video.h"

#include <cstring>

namespace {

// Kept between calls because a host's sequence can arrive one character at a time. column runs
// from 1 to 81: 81 means that the 80th cell is filled and the wrap is still owed.
struct StandinScreen {
    int type = TERM_VT100;
    int row = 1, column = 1;   // 1-based emulated cursor
    int escape = 0;            // 0 none, 1 after ESC, 2 in a CSI
};
StandinScreen& standin() {
    static StandinScreen s;
    return s;
}

// VT100 and VT52 leave the 25th row out of scrolling and erasing. The comparison relies on these
// two having the highest type numbers.
int rows() { return standin().type >= TERM_VT100 ? 24 : 25; }

}  // namespace

void vid_detect() {}
// The position packs row and column into one int: 24 * 256 + 3 = 6147 splits back into row 24,
// column 3.
void vid_goto(int pos) { pc::bios_set_cursor(pos >> 8, pos & 0xFF); }
int vid_where() {
    int r, c;
    pc::bios_get_cursor(r, c);
    return r * 256 + c;
}
void vid_puts_attr(const char* text, uint8_t attr) {
    pc::Video& v = pc::video();
    int cell = v.cursor_row * pc::SCREEN_COLS + v.cursor_col;
    for (; *text && cell < pc::SCREEN_ROWS * pc::SCREEN_COLS; text++, cell++)
        v.cells[cell] = pc::Cell{static_cast<uint8_t>(*text), attr};
    // Text that fills the last cell stops at 2000, which would be row 25 of rows 0 to 24; 1999
    // gives row 24, column 79.
    if (cell >= pc::SCREEN_ROWS * pc::SCREEN_COLS) cell = pc::SCREEN_ROWS * pc::SCREEN_COLS - 1;
    pc::bios_set_cursor(cell / pc::SCREEN_COLS, cell % pc::SCREEN_COLS);
}
void vid_puts(const char* text) { vid_puts_attr(text, 7); }
void vid_fill(uint8_t ch, uint8_t attr, int count) { pc::bios_write_char_attr(ch, attr, count); }
void vid_clear_lines(int n) {
    int r, c;
    pc::bios_get_cursor(r, c);
    // The rest of the current row, then whole rows: from column 70 with n = 2 this is 10 + 80 = 90
    // cells.
    vid_fill(' ', 7, pc::SCREEN_COLS - c + (n - 1) * pc::SCREEN_COLS);
}
void vid_scroll(int function, int rows_, uint8_t attr, int top_left, int bottom_right) {
    if (function == 6)
        pc::bios_scroll_up(rows_, attr, top_left >> 8, top_left & 0xFF, bottom_right >> 8, bottom_right & 0xFF);
    else
        pc::bios_scroll_down(rows_, attr, top_left >> 8, top_left & 0xFF, bottom_right >> 8, bottom_right & 0xFF);
}
void vid_move(int source_cell, int count, int dest_cell) {
    auto& cells = pc::video().cells;
    // memmove, because source and destination may overlap when rows shift by less than the block's
    // height.
    std::memmove(&cells[dest_cell], &cells[source_cell], count * sizeof(pc::Cell));
}
// The buffer must hold 2 * count bytes, and cell + count must stay within the screen's cells.
void vid_save(int cell, int count, uint8_t* buffer) {
    for (int i = 0; i < count; i++) {
        buffer[2 * i] = pc::video().cells[cell + i].ch;
        buffer[2 * i + 1] = pc::video().cells[cell + i].attr;
    }
}
void vid_restore(int cell, int count, const uint8_t* buffer) {
    for (int i = 0; i < count; i++) pc::video().cells[cell + i] = pc::Cell{buffer[2 * i], buffer[2 * i + 1]};
}

void term_set_type(int type) {
    standin().type = type;
    // A half-read sequence is dropped, or the first characters under the new type would be
    // swallowed as its remainder.
    standin().escape = 0;
}
int term_type() { return standin().type; }
void term_reset() {}

void emu_place_cursor() { pc::bios_set_cursor(standin().row - 1, standin().column - 1); }
void emu_goto(int row, int column) {
    standin().row = row;
    standin().column = column;
    emu_place_cursor();
}
void emu_erase_screen() {
    // The window ends at rows() - 1, so the status row survives an erase under VT100 and VT52.
    pc::bios_scroll_up(0, 7, 0, 0, rows() - 1, pc::SCREEN_COLS - 1);
    emu_goto(1, 1);
}

void term_putc(int ch) {
    StandinScreen& s = standin();
    if (s.type == TERM_PC) {
        con_putc(ch);
        return;
    }
    if (s.type == TERM_DEBUG) {
        vid_puts(key_name(static_cast<uint8_t>(ch)));
        return;
    }
    // Escape sequences are skipped whole: ESC, an optional [ and its parameters, a final.
    if (s.escape == 1) {
        // Without a [ the character after ESC is itself the final, so it is swallowed and normal
        // text resumes.
        s.escape = ch == '[' ? 2 : 0;
        return;
    }
    if (s.escape == 2) {
        // Parameters such as digits and ; lie below 0x40. In ESC [ 1 ; 3 1 m, only the m (0x6D)
        // ends the skipping.
        if (ch >= 0x40 && ch <= 0x7E) s.escape = 0;
        return;
    }
    switch (ch) {
    case 27: s.escape = 1; return;
    case 13: s.column = 1; break;
    case 8: if (s.column > 1) s.column--; break;
    case 7: con_putc(7); return;
    case 10:
        if (s.row < rows()) s.row++;
        else pc::bios_scroll_up(1, 7, 0, 0, rows() - 1, pc::SCREEN_COLS - 1);
        break;
    default:
        if (ch < 32 || ch == 127) return;
        // The wrap waits for the next printable character, so a carriage return after column 80
        // stays on the same row. Feeding 10 back in reuses the line feed's choice between moving
        // down and scrolling.
        if (s.column > 80) {
            s.column = 1;
            term_putc(10);
        }
        pc::video().at(s.row - 1, s.column - 1) = pc::Cell{static_cast<uint8_t>(ch), 7};
        s.column++;
        break;
    }
    // While a wrap is owed, column 81 has no cell, so the cursor rests on the last one, 79 counted
    // from 0.
    pc::bios_set_cursor(s.row - 1, s.column > 80 ? 79 : s.column - 1);
}

std::string term_shown_form(int ch) {
    if (standin().type != TERM_DEBUG) return std::string(1, static_cast<char>(ch));
    std::string s = key_name(static_cast<uint8_t>(ch));
    // The line feed shows as ^J and still breaks the line, which keeps debug output readable.
    if (ch == 10) s += '\n';
    return s;
}

const char* vt_key_sequence(uint8_t code) {
    // The normal cursor keys of each terminal; the full tables come with the emulation.
    static const char* const vt100[] = {"\x1b[A", "\x1b[D", "\x1b[C", "\x1b[B"};
    // Each literal is split because a hex escape takes every hex digit that follows: A to D would
    // otherwise become part of \x1b.
    static const char* const vt52[] = {"\x1b" "A", "\x1b" "D", "\x1b" "C", "\x1b" "B"};
    // The index follows the tables' order, finals A, D, C, B. Other codes, and types without a
    // table, yield nullptr.
    int i = code == 200 ? 0 : code == 203 ? 1 : code == 205 ? 2 : code == 208 ? 3 : -1;
    if (i < 0) return nullptr;
    if (standin().type == TERM_VT100) return vt100[i];
    if (standin().type == TERM_VT52) return vt52[i];
    return nullptr;
}
