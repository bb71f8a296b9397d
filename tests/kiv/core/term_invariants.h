// What must hold after any byte stream from the host, whatever it is: the emulated
// cursor and region inside the screen, the status row untouched by the emulations, and
// nothing answered but the terminal's own replies. Shared by the fuzz target and the
// replay of the inputs it found.
#pragma once

#include "kiv/core/emulator.h"
#include "kiv/core/escape.h"
#include "pc/video.h"

#include <cstring>
#include <string>

namespace term_check {

// One reply at the front of `text`; its length, or 0 when it is none of the replies.
inline size_t reply_length(const std::string& text, size_t at) {
    static const char* const fixed[] = {"\x1b[?1;2c", "\x1b" "K", "\x1b[0n", "\x1b[?13n"};
    for (const char* f : fixed)
        if (text.compare(at, std::strlen(f), f) == 0) return std::strlen(f);
    // The cursor position report ESC [ row ; column R, inside the 24 x 80 screen.
    int row = 0, column = 0, used = 0;
    std::string rest = text.substr(at, 16);
    if (std::sscanf(rest.c_str(), "\x1b[%d;%dR%n", &row, &column, &used) == 2 && used > 0 &&
        row >= 1 && row <= 24 && column >= 1 && column <= 80)
        return static_cast<size_t>(used);
    return 0;
}

inline bool answers_well_formed(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        size_t n = reply_length(text, at);
        if (n == 0) return false;
        at += n;
    }
    return true;
}

// An empty string when the emulation's state is sound, else what is wrong.
inline std::string state_violation() {
    const EmuScreen& s = emu();
    const EscapeState& e = escape();
    if (s.rows != 24 && s.rows != 25) return "rows";
    if (s.row < 1 || s.row > s.rows) return "cursor row";
    if (s.column < 1 || s.column > s.last_column) return "cursor column";
    if (s.last_column != 40 && s.last_column != 80) return "last column";
    if (s.screen_column < 0 || s.screen_column >= 80) return "screen column";
    if (s.top < 1 || s.bottom > s.rows || s.top > s.bottom) return "scroll region";
    if (s.shift != 0 && s.shift != 1) return "shift state";
    if (e.index < 0 || e.index > ESC_MAX_PARAMS) return "parameter index";
    if (e.state < ESC_NONE || e.state > ESC_STRING) return "escape state";
    for (int16_t p : e.params)
        if (p < 0) return "parameter value";
    const pc::Video& v = pc::video();
    if (v.cursor_row < 0 || v.cursor_row >= 25 || v.cursor_col < 0 || v.cursor_col >= 80) return "BIOS cursor";
    return {};
}

// Marks the status row, which the emulations must never draw on.
constexpr uint8_t STATUS_MARK = 250;
inline void mark_status_row() {
    for (int c = 0; c < 80; c++) pc::video().at(24, c) = pc::Cell{STATUS_MARK, 7};
}
inline bool status_row_intact() {
    for (int c = 0; c < 80; c++)
        if (!(pc::video().at(24, c) == pc::Cell{STATUS_MARK, 7})) return false;
    return true;
}

}  // namespace term_check
