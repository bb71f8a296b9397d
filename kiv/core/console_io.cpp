/*
 * Writes text byte by byte through the BIOS teletype and reads keys one at a time. Input shares a
 * single pushed-back slot, which con_getc empties before it waits for the keyboard.
 */
#include "kiv/core/console_io.h"

#include "pc/machine.h"
#include "pc/video.h"

#include <cstdarg>
#include <cstdio>
#include <string>

ConsoleInput& console_input() {
    static ConsoleInput c;
    return c;
}

void con_putc(int ch) { pc::bios_teletype(static_cast<uint8_t>(ch)); }

void con_blank_rest_of_row() {
    int row = 0, col = 0;
    pc::bios_get_cursor(row, col);
    pc::bios_write_char_attr(' ', 7, pc::SCREEN_COLS - col);
}

void con_new_line() {
    con_printf("\r\n");
    con_blank_rest_of_row();
}

void con_printf(const char* fmt, ...) {
    char small[256];
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The first vsnprintf uses up args, so formatting a long text again needs its own copy.
    va_copy(again, args);
    int n = std::vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    std::string text;
    // The count leaves out the NUL: 255 characters fit, 256 need the second pass, and a negative
    // count prints nothing.
    if (n >= static_cast<int>(sizeof small)) {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), fmt, again);
        text.resize(static_cast<size_t>(n));
    } else if (n > 0) {
        text.assign(small, static_cast<size_t>(n));
    }
    va_end(again);
    for (char c : text) con_putc(static_cast<unsigned char>(c));
}

int con_getc() {
    ConsoleInput& in = console_input();
    if (in.pushed_back >= 0) {
        int c = in.pushed_back;
        in.pushed_back = -1;
        return c;
    }
    // The scan code is in the high byte: 0x3B00 returns 0 now and 59 on the next call.
    uint16_t word = pc::console().key_read();
    int ascii = word & 0xFF;
    // An extended key reads as 0 and then its scan code, as DOS gives it.
    if (ascii == 0) in.pushed_back = word >> 8;
    return ascii & 0x7F;
}

// There is one slot, so this replaces a scan code still waiting there.
void con_ungetc(int ch) { console_input().pushed_back = ch; }
