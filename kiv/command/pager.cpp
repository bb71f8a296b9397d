#include "kiv/command/pager.h"

#include "kiv/core/console_io.h"
#include "kiv/core/messages.h"
#include "pc/video.h"

PagerState& pager_state() {
    static PagerState p;
    return p;
}

namespace {

constexpr char MORE_TEXT[] = " -MORE- Press [Space] for next page, [Enter] for next line, [Esc] to quit.";

std::string expand_tabs(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\t') {
            do out += ' ';
            while (out.size() % 8 != 0);
        } else {
            out += c;
        }
    }
    if (out.size() > static_cast<size_t>(pc::SCREEN_COLS)) out.resize(pc::SCREEN_COLS);
    return out;
}

// Asks on line 25 until the user answers; false to quit the listing.
bool ask_more() {
    PagerState& p = pager_state();
    int key = 0;
    for (;;) {
        screen_print_at(25, "%s", MORE_TEXT);
        key = con_getc();
        if (key == 0) {
            // An extended key: its scan code follows and must not be read as a character.
            con_getc();
        } else if (key == ' ') {
            p.lines_shown = 0;
            break;
        } else if (key == '\r' || key == '\n') {
            pc::bios_scroll_up(1, 7, PAGER_FIRST_ROW - 1, 0, PAGER_FIRST_ROW + PAGER_ROWS - 2, pc::SCREEN_COLS - 1);
            p.lines_shown--;
            p.end_row--;
            break;
        } else if (key == 27 || key == 127) {
            break;
        }
        con_printf("\a");
    }
    screen_clear_row(25);
    // What follows a listing that ends here (its rule) goes under the last line shown,
    // not under the question.
    pc::bios_set_cursor(p.end_row, p.end_col);
    return key != 27 && key != 127;
}

}  // namespace

void pager_reset() { pager_state().lines_shown = 0; }

bool pager_line(const std::string& text) {
    PagerState& p = pager_state();
    if (p.lines_shown >= PAGER_ROWS && !ask_more()) return false;
    // A page starts on a clear listing area: what an earlier, longer listing left below
    // it would read as part of this one.
    if (p.lines_shown == 0)
        pc::bios_scroll_up(0, 7, PAGER_FIRST_ROW - 1, 0, PAGER_FIRST_ROW + PAGER_ROWS - 2, pc::SCREEN_COLS - 1);
    std::string shown = expand_tabs(text);
    screen_print_at(p.lines_shown + PAGER_FIRST_ROW, "%s", shown.c_str());
    // The next output (a rule, a CR LF) follows the text on its row.
    p.end_row = p.lines_shown + PAGER_FIRST_ROW - 1;
    p.end_col = static_cast<int>(shown.size()) % pc::SCREEN_COLS;
    pc::bios_set_cursor(p.end_row, p.end_col);
    p.lines_shown++;
    return true;
}
