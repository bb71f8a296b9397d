// The terminal types: the byte entry, the control characters of the emulations, and the
// Debug view.
#include "kiv/core/emulator.h"

#include "kiv/core/escape.h"
#include "kiv/core/console_io.h"
#include "kiv/core/key_names.h"
#include "kiv/core/video.h"

#include <cstdio>

namespace {

constexpr int BEL = 7, BS = 8, HT = 9, LF = 10, VT = 11, FF = 12, CR = 13, SO = 14, SI = 15;
constexpr int CAN = 24, SUB = 26, ESC = 27, DEL = 127;

// The bell shows the screen first: it must be whole.
void ring_bell() {
    emu_flush_scrolls();
    con_putc(BEL);
}
void backspace() { emu_move_cols(-1); }
void line_feed() {
    if (emu().newline_mode)
        emu_newline();
    else
        emu_index();
}
void carriage_return() { emu_move_cols(-EMU_COLS); }
void shift_out() { emu().shift = 1; }
void shift_in() { emu().shift = 0; }

struct ControlEntry {
    int code;
    void (*run)();
};

// Executed in every escape state, which they leave alone except ESC, CAN and SUB.
constexpr ControlEntry CONTROLS[] = {
    {BEL, ring_bell},  {BS, backspace},        {DEL, backspace}, {HT, emu_tab},
    {LF, line_feed},   {VT, line_feed},        {FF, line_feed},  {CR, carriage_return},
    {SO, shift_out},   {SI, shift_in},         {CAN, esc_abandon}, {SUB, esc_abandon},
    {ESC, esc_start},
};

void control(int code) {
    for (const ControlEntry& c : CONTROLS) {
        if (c.code == code) {
            c.run();
            return;
        }
    }
}

// Debug names: the key name for 7-bit codes, and "#" with the decimal code from 128 up.
std::string debug_name(int ch) {
    if (ch < 128) return key_name(static_cast<uint8_t>(ch));
    char name[16];
    std::snprintf(name, sizeof name, "#%d", ch);
    return name;
}

void debug_putc(int ch) {
    std::string name = debug_name(ch);
    if ((vid_where() & 0xFF) + static_cast<int>(name.size()) > EMU_COLS) con_printf("\r\n");
    int where = vid_where();
    vid_puts(name.c_str());
    // Elsewhere a name that fills its row leaves the cursor at the start of the next one;
    // the last row has none, so the screen scrolls up to give it one.
    if (where >> 8 == EMU_MAX_ROWS - 1 && (where & 0xFF) + static_cast<int>(name.size()) == EMU_COLS)
        con_printf("\r\n");
    if (ch == LF) con_printf("\r\n");
}

}  // namespace

void term_set_type(int type) {
    emu_set_type(type);
    esc_clear();
}

int term_type() { return emu().type; }

void term_putc(int ch) {
    ch &= 0xFF;
    switch (emu().type) {
    case TERM_PC:
        con_putc(ch);
        break;
    case TERM_DEBUG:
        debug_putc(ch);
        break;
    default:
        if (ch == BEL && escape().state == ESC_STRING)
            esc_abandon();   // the end of a control string, not a bell
        else if (ch < 32 || ch == DEL)
            control(ch);
        else
            esc_putc(static_cast<uint8_t>(ch));
        break;
    }
}

void term_put_glyph(uint8_t glyph) {
    switch (emu().type) {
    case TERM_PC:
        // The PC's teletype acts on these four; the rest of CP437 it draws.
        if (glyph == BEL || glyph == BS || glyph == LF || glyph == CR) glyph = glyph == BEL ? 0xF9 : '?';
        con_putc(glyph);
        break;
    case TERM_DEBUG:
        debug_putc(glyph);
        break;
    default:
        if (escape().state == ESC_STRING) break;
        if (escape().state != ESC_NONE) esc_abandon();
        emu_put_char(glyph);
        break;
    }
}

std::string term_shown_form(int ch) {
    ch &= 0xFF;
    if (emu().type != TERM_DEBUG) return std::string(1, static_cast<char>(ch));
    std::string form = debug_name(ch);
    if (ch == LF) form += '\n';
    return form;
}
