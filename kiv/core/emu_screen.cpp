// The emulated screen's operations, drawn into video memory through the video layer.
#include "kiv/core/emu_screen.h"

#include "kiv/core/charsets.h"
#include "kiv/core/video.h"
#include "pc/video.h"

#include <algorithm>
#include <array>
#include <cstring>

EmuScreen& emu() {
    static EmuScreen s;
    return s;
}

namespace {

constexpr int TAB_WIDTH = 8;

bool is_double(uint8_t size) { return size != LINE_SINGLE; }

int cell_of(int row, int screen_column) { return (row - 1) * EMU_COLS + screen_column; }

// Line feeds at the bottom of the scroll region while received text streams: rather than
// moving the region's rows for every line, each line that leaves the bottom row is kept
// here and the bottom row blanked; the rows move once, when anything else happens. Only a
// region of single-size rows is scrolled so, and only while the main loop asks for it.
struct DeferredScrolls {
    int count = 0;   // line feeds not yet applied to the rows above the bottom one
    int top = 0, bottom = 0;
    std::array<std::array<pc::Cell, EMU_COLS>, EMU_MAX_ROWS> rows{};   // a ring of height - 1
};
DeferredScrolls& deferred() {
    static DeferredScrolls d;
    return d;
}

bool region_single_size(int top, int bottom) {
    const EmuScreen& s = emu();
    for (int r = top; r <= bottom; r++)
        if (s.line_size[static_cast<size_t>(r)] != LINE_SINGLE) return false;
    return true;
}

// Keeps the bottom row's line and blanks the row for the next one; false when the line
// feed must scroll at once.
bool defer_scroll() {
    EmuScreen& s = emu();
    DeferredScrolls& d = deferred();
    if (!s.defer_scrolls) return false;
    if (d.count > 0 && (d.top != s.top || d.bottom != s.bottom)) return false;
    if (d.count == 0 && !region_single_size(s.top, s.bottom)) return false;
    d.top = s.top;
    d.bottom = s.bottom;
    int ring = s.bottom - s.top;
    pc::Cell* bottom = &pc::video().cells[static_cast<size_t>(cell_of(s.bottom, 0))];
    std::copy(bottom, bottom + EMU_COLS, d.rows[static_cast<size_t>(d.count % ring)].begin());
    std::fill(bottom, bottom + EMU_COLS, pc::Cell{' ', s.base_attr});
    d.count++;
    return true;
}

}  // namespace

void emu_flush_scrolls() {
    DeferredScrolls& d = deferred();
    if (d.count == 0) return;
    int k = d.count;
    d.count = 0;
    int ring = d.bottom - d.top;   // the rows above the bottom one
    auto& cells = pc::video().cells;
    // Rows that stay in the region move up by k; the lines kept go in under them.
    int staying = std::max(0, ring - k);
    if (staying > 0)
        std::memmove(&cells[static_cast<size_t>(cell_of(d.top, 0))], &cells[static_cast<size_t>(cell_of(d.top + k, 0))],
                     sizeof(pc::Cell) * static_cast<size_t>(staying * EMU_COLS));
    int kept = std::min(k, ring);
    for (int j = 0; j < kept; j++) {
        const auto& line = d.rows[static_cast<size_t>((k - kept + j) % ring)];
        std::copy(line.begin(), line.end(), &cells[static_cast<size_t>(cell_of(d.bottom - kept + j, 0))]);
    }
    pc::video_note_scroll(d.top - 1, d.bottom - 1, std::min(k, ring + 1));
}

void emu_defer_scrolls(bool on) {
    if (!on) emu_flush_scrolls();
    emu().defer_scrolls = on;
}

namespace {

void reset_tab_stops() {
    EmuScreen& s = emu();
    for (int c = 1; c <= EMU_COLS; c++) s.tab_stop[static_cast<size_t>(c)] = (c - 1) % TAB_WIDTH == 0;
}

// The row's line size becomes the current one; the column stays on the row, which a
// double-size line makes 40 wide.
void set_row(int row) {
    EmuScreen& s = emu();
    if (row != s.row) emu_flush_scrolls();
    s.row = std::clamp(row, 1, s.rows);
    s.current_line_size = s.line_size[static_cast<size_t>(s.row)];
    s.last_column = is_double(s.current_line_size) ? EMU_COLS / 2 : EMU_COLS;
    s.column = std::min(s.column, s.last_column);
    s.wrap_pending = false;
    emu_place_cursor();
}

// Only a column that really changes clears wrap pending: the advance after a character in
// the last column must keep it, a backspace or carriage return from there must not.
void set_column(int column) {
    EmuScreen& s = emu();
    int to = std::clamp(column, 1, s.last_column);
    if (to != s.column) s.wrap_pending = false;
    s.column = to;
    emu_place_cursor();
}

// Scrolls rows top..bottom by n lines, new lines in the base attribute; line sizes move
// with their rows and the rows scrolled in are single size.
void scroll_region(int top, int bottom, int n, bool up) {
    emu_flush_scrolls();
    EmuScreen& s = emu();
    vid_scroll(up ? VID_SCROLL_UP : VID_SCROLL_DOWN, n, s.base_attr, (top - 1) * 256,
               (bottom - 1) * 256 + EMU_COLS - 1);
    auto& size = s.line_size;
    if (up) {
        for (int r = top; r <= bottom; r++)
            size[static_cast<size_t>(r)] = r + n <= bottom ? size[static_cast<size_t>(r + n)] : LINE_SINGLE;
    } else {
        for (int r = bottom; r >= top; r--)
            size[static_cast<size_t>(r)] = r - n >= top ? size[static_cast<size_t>(r - n)] : LINE_SINGLE;
    }
}

// The two cells that show one character on a line of the given size. Blanks and the top
// half show no underline, which would otherwise draw a line through the middle.
void two_cell_form(uint8_t ch, uint8_t attr, uint8_t size, uint8_t out[2], uint8_t& out_attr) {
    bool plain = ch == ' ' || size == LINE_DOUBLE_TOP;
    out_attr = plain && (attr & 7) == ATTR_UNDERLINE ? static_cast<uint8_t>(attr | 7) : attr;
    if (ch == ' ') {
        out[0] = out[1] = ' ';
    } else if (size == LINE_DOUBLE_TOP) {
        out[0] = 196;
        out[1] = 191;
    } else if (size == LINE_DOUBLE_BOTTOM) {
        out[0] = ch;
        out[1] = 179;
    } else {
        out[0] = ch;
        out[1] = ' ';
    }
}

// A row of cells with its characters blanked and its attributes kept, in the row buffer.
void blank_row_into_buffer(int row) {
    EmuScreen& s = emu();
    vid_save(cell_of(row, 0), EMU_COLS, s.row_buffer.data());
    for (int i = 0; i < EMU_COLS; i++) s.row_buffer[static_cast<size_t>(2 * i)] = ' ';
}

void restore_rows_from_buffer(int first, int count) {
    for (int r = first; r < first + count; r++) vid_restore(cell_of(r, 0), EMU_COLS, emu().row_buffer.data());
}

}  // namespace

void emu_set_type(int type) {
    emu_defer_scrolls(false);
    EmuScreen& s = emu();
    s.type = type;
    s.newline_mode = false;
    s.rows = type == TERM_PC || type == TERM_DEBUG ? EMU_MAX_ROWS : EMU_MAX_ROWS - 1;
    term_reset();
}

void term_reset() {
    emu_flush_scrolls();
    EmuScreen& s = emu();
    s.absolute = true;
    s.top = 1;
    s.bottom = s.rows;
    s.shift = s.saved.shift = 0;
    s.charset = {CHARSET_US, CHARSET_DEC_GRAPHICS};
    s.auto_wrap = true;
    s.attr = s.base_attr = s.saved.attr = ATTR_NORMAL;
    reset_tab_stops();
    for (int r = 1; r <= s.bottom; r++) s.line_size[static_cast<size_t>(r)] = LINE_SINGLE;
    set_row(s.row);
}

void emu_place_cursor() {
    EmuScreen& s = emu();
    s.screen_column = is_double(s.current_line_size) ? (s.column - 1) * 2 : s.column - 1;
    vid_goto((s.row - 1) * 256 + s.screen_column);
}

void emu_erase_screen() { emu_erase(1, 1, emu().rows, EMU_COLS); }

void emu_put_char(int ch) {
    EmuScreen& s = emu();
    uint8_t c = charset_translate(s.charset[static_cast<size_t>(s.shift)], static_cast<uint8_t>(ch));

    if (s.column >= s.last_column) {
        if (s.wrap_pending && s.auto_wrap) {
            emu_newline();
            s.wrap_pending = false;
        } else {
            s.wrap_pending = true;
        }
    }

    bool wide = is_double(s.current_line_size);
    int width = wide ? 2 : 1;
    int cell = cell_of(s.row, s.screen_column);
    if (s.insert_mode && s.column < s.last_column)
        vid_move(cell, EMU_COLS - s.screen_column - width, cell + width);

    if (!wide) {
        vid_fill(c, s.attr, 1);
    } else {
        uint8_t form[2];
        uint8_t attr;
        two_cell_form(c, s.attr, s.current_line_size, form, attr);
        const char text[3] = {static_cast<char>(form[0]), static_cast<char>(form[1]), 0};
        vid_puts_attr(text, attr);
    }
    emu_move_cols(1);
}

int emu_text_room() {
    const EmuScreen& s = emu();
    if (s.insert_mode || is_double(s.current_line_size)) return 0;
    return std::max(0, s.last_column - s.column);
}

void emu_put_text(const uint8_t* text, int n) {
    EmuScreen& s = emu();
    n = std::min(n, emu_text_room());
    if (n <= 0) return;
    uint8_t set = s.charset[static_cast<size_t>(s.shift)];
    pc::Cell* cell = &pc::video().cells[static_cast<size_t>(cell_of(s.row, s.screen_column))];
    for (int i = 0; i < n; i++) cell[i] = pc::Cell{charset_translate(set, text[i]), s.attr};
    set_column(s.column + n);
}

void emu_goto(int row, int column) {
    set_row(row);
    set_column(column);
}

void emu_cup(int row, int column) {
    EmuScreen& s = emu();
    if (!s.absolute) row = std::clamp(s.top + row - 1, s.top, s.bottom);
    emu_goto(row, column);
}

void emu_move_rows(int n) {
    EmuScreen& s = emu();
    set_row(std::clamp(s.row + n, s.top, s.bottom));
}

void emu_move_cols(int n) { set_column(emu().column + n); }

void emu_index() {
    EmuScreen& s = emu();
    if (s.row == s.bottom) {
        if (!defer_scroll()) scroll_region(s.top, s.bottom, 1, true);
        set_row(s.row);
    } else if (s.row >= s.top && s.row < s.bottom) {
        emu_move_rows(1);
    } else {
        set_row(s.row + 1);
    }
}

void emu_reverse_index() {
    EmuScreen& s = emu();
    if (s.row == s.top) {
        scroll_region(s.top, s.bottom, 1, false);
        set_row(s.row);
    } else if (s.row > s.top && s.row <= s.bottom) {
        emu_move_rows(-1);
    } else {
        set_row(s.row - 1);
    }
}

void emu_newline() {
    set_column(1);
    emu_index();
}

void emu_tab() {
    EmuScreen& s = emu();
    for (int c = s.column + 1; c <= EMU_COLS; c++) {
        if (s.tab_stop[static_cast<size_t>(c)]) {
            set_column(c);
            return;
        }
    }
    set_column(s.last_column);
}

void emu_set_tab() { emu().tab_stop[static_cast<size_t>(emu().column)] = true; }
void emu_clear_tab() { emu().tab_stop[static_cast<size_t>(emu().column)] = false; }
void emu_clear_all_tabs() { emu().tab_stop.fill(false); }

void emu_erase(int row1, int column1, int row2, int column2) {
    emu_flush_scrolls();
    EmuScreen& s = emu();
    row1 = std::clamp(row1, 1, s.rows);
    row2 = std::clamp(row2, 1, s.rows);
    column1 = std::clamp(column1, 1, EMU_COLS);
    column2 = std::clamp(column2, 1, EMU_COLS);
    int count = (row2 - row1) * EMU_COLS + column2 - column1 + 1;
    if (count > 0) {
        vid_goto((row1 - 1) * 256 + column1 - 1);
        vid_fill(' ', s.base_attr, count);
        int first = column1 > 1 ? row1 + 1 : row1;
        int last = column2 < EMU_COLS ? row2 - 1 : row2;
        for (int r = first; r <= last; r++) s.line_size[static_cast<size_t>(r)] = LINE_SINGLE;
    }
    // The cursor's own row may have become single size, which moves where it is drawn.
    set_row(s.row);
}

void emu_delete_chars(int n) {
    EmuScreen& s = emu();
    n = std::clamp(n, 1, s.last_column - s.column + 1);
    if (is_double(s.current_line_size)) n *= 2;
    int cell = cell_of(s.row, s.screen_column);
    vid_move(cell + n, EMU_COLS - s.screen_column - n, cell);
    vid_goto((s.row - 1) * 256 + EMU_COLS - n);
    vid_fill(' ', s.base_attr, n);
    emu_place_cursor();
}

void emu_insert_lines(int n) {
    EmuScreen& s = emu();
    if (s.row < s.top || s.row > s.bottom) return;
    n = std::clamp(n, 1, s.bottom - s.row + 1);
    blank_row_into_buffer(s.row);
    scroll_region(s.row, s.bottom, n, false);
    restore_rows_from_buffer(s.row, n);
    emu_goto(s.row, 1);
}

void emu_delete_lines(int n) {
    EmuScreen& s = emu();
    if (s.row < s.top || s.row > s.bottom) return;
    n = std::clamp(n, 1, s.bottom - s.row + 1);
    blank_row_into_buffer(s.bottom);
    scroll_region(s.row, s.bottom, n, true);
    restore_rows_from_buffer(s.bottom - n + 1, n);
    emu_goto(s.row, 1);
}

void emu_set_margins(int top, int bottom) {
    emu_flush_scrolls();
    EmuScreen& s = emu();
    top = std::clamp(top, 1, s.rows);
    bottom = std::clamp(bottom, 1, s.rows);
    if (top < bottom) {
        s.top = top;
        s.bottom = bottom;
    } else {
        s.top = 1;
        s.bottom = s.rows;
    }
    emu_cup(1, 1);
}

void emu_set_base_attr(uint8_t attr) {
    emu_flush_scrolls();
    EmuScreen& s = emu();
    s.base_attr = s.attr = s.saved.attr = attr;
}

void emu_set_rendition(int bits) {
    EmuScreen& s = emu();
    int a = s.base_attr;
    if (bits & REND_REVERSE) a = s.base_attr == ATTR_NORMAL ? ATTR_REVERSE : ATTR_NORMAL;
    if ((bits & REND_UNDERLINE) && a == ATTR_NORMAL) a = ATTR_UNDERLINE;
    if (bits & REND_BOLD) a += ATTR_BOLD;
    if (bits & REND_BLINK) a += ATTR_BLINK;
    s.attr = static_cast<uint8_t>(a);
}

void emu_line_size(int size) {
    emu_flush_scrolls();
    EmuScreen& s = emu();
    bool known = size == LINE_DOUBLE_TOP || size == LINE_DOUBLE_BOTTOM || size == LINE_DOUBLE_WIDTH;
    uint8_t new_size = known ? static_cast<uint8_t>(size) : LINE_SINGLE;
    if (known && s.line_size[static_cast<size_t>(s.row)] == LINE_SINGLE) {
        // The screen has no double-size characters: the left half of the row spreads over
        // the whole row, two cells a character, and the right half is lost.
        vid_save(cell_of(s.row, 0), EMU_COLS, s.row_buffer.data());
        for (int i = EMU_COLS / 2; i >= 1; i--) {
            uint8_t form[2];
            uint8_t attr;
            const uint8_t* cell = &s.row_buffer[static_cast<size_t>(2 * (i - 1))];
            two_cell_form(cell[0], cell[1], new_size, form, attr);
            const uint8_t pair[4] = {form[0], attr, form[1], attr};
            vid_restore(cell_of(s.row, 2 * i - 2), 2, pair);
        }
    }
    s.line_size[static_cast<size_t>(s.row)] = new_size;
    set_row(s.row);
}

void emu_save_cursor() {
    EmuScreen& s = emu();
    s.saved.row = s.row;
    s.saved.column = s.column;
    s.saved.attr = s.attr;
    s.saved.shift = s.shift;
}

void emu_restore_cursor() {
    EmuScreen& s = emu();
    s.attr = s.saved.attr;
    s.shift = s.saved.shift;
    emu_goto(s.saved.row, s.saved.column);
}
