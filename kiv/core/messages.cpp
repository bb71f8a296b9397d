/*
 * Formats messages and puts them on the screen by two routes: written straight to a video row, or
 * fed byte by byte to the emulation like received text. Characters from the host take the second
 * route too, and are also handed to the capture hook while a log or a text-protocol get runs. The
 * command-mode flags in the terminal state choose the route of a message and decide when a listing
 * scrolls within its own rows.
 */
#include "kiv/core/messages.h"

#include "kiv/core/console_io.h"
#include "kiv/core/kiv_settings.h"
#include "kiv/core/term_state.h"
#include "kiv/core/emulator.h"
#include "kiv/core/video.h"
#include "kiv/core/transfer_state.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// The measuring pass uses up the argument list it reads, so it runs on a copy. The extra byte
// holds the terminator vsnprintf writes and is cut off again; a formatting error gives an empty
// string.
std::string format_text(const char* fmt, va_list args) {
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, fmt, again);
    va_end(again);
    std::string text;
    if (n > 0) {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), fmt, args);
        text.resize(static_cast<size_t>(n));
    }
    return text;
}

constexpr int PRINT_AT_ROOM = 133;   // the formatting buffer of screen_print_at

}  // namespace

void show_message(int quiet, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = format_text(fmt, args);
    va_end(args);
    const TermState& t = term_state();
    if (t.command_display && t.command_shown) {
        // Finished text goes through "%s", so a percent sign in it is not read as a format again.
        screen_print_at(1, "%s", text.c_str());
        if (!quiet) con_printf("\a");
    } else if (!quiet) {
        term_printf("%s\r\n", text.c_str());
        con_printf("\a");
    }
}

void screen_clear_row(int row) {
    // A position packs the 0-based row above the low byte and the column in it: row 3 gives 512.
    vid_goto((row - 1) * 256);
    vid_fill(' ', 7, 80);
}

void screen_print_at(int row, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = format_text(fmt, args);
    va_end(args);
    if (text.size() > PRINT_AT_ROOM - 1) text.resize(PRINT_AT_ROOM - 1);
    if (row == 0) {
        vid_puts(text.c_str());
        return;
    }
    vid_goto((row - 1) * 256);
    vid_puts(text.c_str());
    // An 85-character text ends at column 5 of the following row, so 75 cells are blanked there.
    int column = vid_where() & 0xFF;
    // A text that filled the row exactly leaves the cursor on the next one: nothing to blank.
    if (text.size() % 80 != 0 || text.empty()) vid_fill(' ', 7, 80 - column);
}

void term_printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = format_text(fmt, args);
    va_end(args);
    for (char c : text) term_putc(static_cast<unsigned char>(c));
}

void display_rx_char(int ch) {
    ch &= 0x7F;
    term_putc(ch);
    const TransferState& x = transfer();
    bool capturing = x.state == TRANSFER_LOGGING ||
                     (x.state == TRANSFER_GETTING && settings().protocol == PROTOCOL_TEXT);
    // The capture gets what term_shown_form gives for the byte, not the byte itself.
    if (capturing && x.capture_char) {
        for (char c : term_shown_form(ch)) x.capture_char(static_cast<uint8_t>(c));
    }
}

void display_rx_code_point(uint32_t code_point) {
    bool malformed = code_point == UTF8_MALFORMED;
    term_put_glyph(malformed ? '?' : cp437_nearest(code_point));
    const TransferState& x = transfer();
    bool capturing = x.state == TRANSFER_LOGGING ||
                     (x.state == TRANSFER_GETTING && settings().protocol == PROTOCOL_TEXT);
    if (capturing && x.capture_char) {
        for (char c : malformed ? std::string("?") : utf8_encode(code_point)) x.capture_char(static_cast<uint8_t>(c));
    }
}

namespace {

// In command mode rows 1 and 2 hold the message and the command line and row 25 the
// question of the pager: a listing that reaches the bottom moves up within rows 3 to 24
// rather than scrolling the whole screen.
constexpr int LISTING_TOP = 2, LISTING_BOTTOM = 23;   // 0-based

void listing_line_up() {
    vid_scroll(VID_SCROLL_UP, 1, 7, LISTING_TOP * 256, LISTING_BOTTOM * 256 + VID_COLS - 1);
    vid_goto(LISTING_BOTTOM * 256);
}

}  // namespace

void draw_rule() {
    const TermState& t = term_state();
    if (!t.command_display) return;
    if (t.command_shown && vid_where() >> 8 > LISTING_BOTTOM) listing_line_up();
    vid_clear_lines(1);
    vid_fill(196, 7, 80);
    con_printf("\r\n");
}

void newline_rule() {
    const TermState& t = term_state();
    // A newline from 0-based row 23 would land on the pager's row, so the listing moves up first.
    // draw_rule can still draw on row 23 and scrolls only past it, so one call never scrolls
    // twice.
    if (t.command_display && t.command_shown && vid_where() >> 8 >= LISTING_BOTTOM)
        listing_line_up();
    else
        con_printf("\r\n");
    draw_rule();
}
