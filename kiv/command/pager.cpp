#include "kiv/command/pager.h"

#include "kiv/core/console_io.h"
#include "kiv/core/messages.h"
#include "pc/video.h"

namespace {

int lines_shown = 0;   // since the last page start
int end_row = 0, end_col = 0;   // where the last line shown ends (0-based)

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
    int key = 0;
    for (;;) {
        screen_print_at(25, "%s", MORE_TEXT);
        key = con_getc();
        if (key == 0) {
            // An extended key: its scan code follows and must not be read as a character.
            con_getc();
        } else if (key == ' ') {
            lines_shown = 0;
            break;
        } else if (key == '\r' || key == '\n') {
            pc::bios_scroll_up(1, 7, PAGER_FIRST_ROW - 1, 0, PAGER_FIRST_ROW + PAGER_ROWS - 2, pc::SCREEN_COLS - 1);
            lines_shown--;
            end_row--;
            break;
        } else if (key == 27 || key == 127) {
            break;
        }
        con_printf("\a");
    }
    screen_clear_row(25);
    // What follows a listing that ends here (its rule) goes under the last line shown,
    // not under the question.
    pc::bios_set_cursor(end_row, end_col);
    return key != 27 && key != 127;
}

}  // namespace

void pager_reset() { lines_shown = 0; }

bool pager_line(const std::string& text) {
    if (lines_shown >= PAGER_ROWS && !ask_more()) return false;
    // A page starts on a clear listing area: what an earlier, longer listing left below
    // it would read as part of this one.
    if (lines_shown == 0)
        pc::bios_scroll_up(0, 7, PAGER_FIRST_ROW - 1, 0, PAGER_FIRST_ROW + PAGER_ROWS - 2, pc::SCREEN_COLS - 1);
    std::string shown = expand_tabs(text);
    screen_print_at(lines_shown + PAGER_FIRST_ROW, "%s", shown.c_str());
    // The next output (a rule, a CR LF) follows the text on its row.
    end_row = lines_shown + PAGER_FIRST_ROW - 1;
    end_col = static_cast<int>(shown.size()) % pc::SCREEN_COLS;
    pc::bios_set_cursor(end_row, end_col);
    lines_shown++;
    return true;
}
