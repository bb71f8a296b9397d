// The escape-sequence interpreter. Each state has a handler; after ESC, the VT100 or VT52
// escape table names the action for the next character, and after a CSI's parameters the
// final table does. Every action is a short call of a screen operation.
#include "kiv/core/escape.h"

#include "kiv/core/charsets.h"
#include "kiv/core/emu_screen.h"

#include <algorithm>
#include <cstdio>

EscapeState& escape() {
    static EscapeState e;
    return e;
}

namespace {

// What term_set_type does, for the sequences that switch between VT100 and VT52.
void set_type(int type) {
    emu_set_type(type);
    esc_clear();
}

void clear_params() {
    EscapeState& e = escape();
    e.params.fill(0);
    e.index = 0;
    e.private_flag = false;
    e.foreign = false;
}

// Parameter i as the sequence means it: 0 when absent, negative after a '?'.
int param(int i) {
    const EscapeState& e = escape();
    if (i > e.index || i >= ESC_MAX_PARAMS) return 0;
    int p = e.params[static_cast<size_t>(i)];
    return e.private_flag ? -p : p;
}
int count_param() { return std::max(param(0), 1); }
// The parameters read, up to the end of the list.
int params_read() { return std::min(escape().index, ESC_MAX_PARAMS - 1) + 1; }

void answer(const char* text) {
    EscapeState& e = escape();
    std::string reply = std::string("\x1b") + text;
    if (e.pending.size() + reply.size() <= ESC_PENDING_MAX) e.pending += reply;
    if (e.sending) return;
    e.sending = true;
    while (!e.pending.empty()) {
        std::string next = std::move(e.pending);
        e.pending.clear();
        if (e.send) e.send(next.c_str());
    }
    e.sending = false;
}

// Erase corners that stand on the cursor take its cells on the screen, which on a
// double-size line are two per column.
int cursor_first_cell() { return emu().screen_column + 1; }
int cursor_last_cell() { return emu().screen_column + (emu().current_line_size ? 2 : 1); }

void erase_to_end_of_display() { emu_erase(emu().row, cursor_first_cell(), emu().rows, EMU_COLS); }
void erase_from_start_of_display() { emu_erase(1, 1, emu().row, cursor_last_cell()); }
void erase_display() { emu_erase(1, 1, emu().rows, EMU_COLS); }
void erase_to_end_of_line() { emu_erase(emu().row, cursor_first_cell(), emu().row, EMU_COLS); }
void erase_from_start_of_line() { emu_erase(emu().row, 1, emu().row, cursor_last_cell()); }
void erase_line() { emu_erase(emu().row, 1, emu().row, EMU_COLS); }

// ---- after ESC, VT100 -------------------------------------------------------------

void CSI() { escape().state = ESC_CSI; }
void DEC_HASH() { escape().state = ESC_AFTER_HASH; }
void SCS_G0() { escape().state = ESC_G0; }
void SCS_G1() { escape().state = ESC_G1; }
void RIS() {
    term_reset();
    emu().saved.row = emu().saved.column = 1;
    emu_goto(1, 1);
    erase_display();
}
void IND() { emu_index(); }
void NEL() { emu_newline(); }
void HTS() { emu_set_tab(); }
void RI() { emu_reverse_index(); }
void DECID() { answer("[?1;2c"); }
void DECSC() { emu_save_cursor(); }
void DECRC() { emu_restore_cursor(); }
void DECKPAM() { escape().keypad_mode = true; }
void DECKPNM() { escape().keypad_mode = false; }

// ---- after ESC, VT52 --------------------------------------------------------------

void VT52_CUU() { emu_move_rows(-1); }
void VT52_CUD() { emu_move_rows(1); }
void VT52_CUF() { emu_move_cols(1); }
void VT52_CUB() { emu_move_cols(-1); }
void VT52_GRAPHICS() { emu().charset[0] = CHARSET_DEC_GRAPHICS; }
void VT52_ASCII() { emu().charset[0] = CHARSET_US; }
void VT52_HOME() { emu_cup(1, 1); }
void VT52_DCA() { escape().state = ESC_VT52_ROW; }
void VT52_IDENT() { answer("K"); }
void VT52_ANSI() { set_type(TERM_VT100); }
void VT52_REVERSE() { emu_set_rendition(REND_REVERSE); }
void VT52_NORMAL() { emu_set_rendition(0); }

// ---- CSI finals -------------------------------------------------------------------

void CUU() { emu_move_rows(-count_param()); }
void CUD() { emu_move_rows(count_param()); }
void CUF() { emu_move_cols(count_param()); }
void CUB() { emu_move_cols(-count_param()); }
void CUP() { emu_cup(param(0), param(1)); }

void ED() {
    switch (param(0)) {
    case 0: erase_to_end_of_display(); break;
    case 1: erase_from_start_of_display(); break;
    case 2: erase_display(); break;
    default: break;
    }
}

void EL() {
    switch (param(0)) {
    case 0: erase_to_end_of_line(); break;
    case 1: erase_from_start_of_line(); break;
    case 2: erase_line(); break;
    default: break;
    }
}

void TBC() {
    if (param(0) == 0) emu_clear_tab();
    else if (param(0) == 3) emu_clear_all_tabs();
}

void IRM(bool set) { emu().insert_mode = set; }
void LNM(bool set) { emu().newline_mode = set; }
void DECCKM(bool set) { escape().cursor_key_mode = set; }
void DECANM(bool set) {
    if (!set) set_type(TERM_VT52);
}
// The screen stays 80 columns wide; only what a width change does besides is done.
void DECCOLM(bool) {
    erase_display();
    emu_cup(1, 1);
}
void DECSCNM(bool set) { emu_set_base_attr(set ? ATTR_REVERSE : ATTR_NORMAL); }
void DECOM(bool set) { emu().absolute = !set; }
void DECAWM(bool set) { emu().auto_wrap = set; }

struct ModeEntry {
    int param;   // negative for the private (?) modes
    void (*apply)(bool set);
};
constexpr ModeEntry MODES[] = {
    {4, IRM}, {20, LNM}, {-1, DECCKM}, {-2, DECANM}, {-3, DECCOLM},
    {-5, DECSCNM}, {-6, DECOM}, {-7, DECAWM},
};

void set_modes(bool set) {
    // Taken first: a type change among them clears the parameters.
    std::array<int, ESC_MAX_PARAMS> modes{};
    int n = params_read();
    for (int i = 0; i < n; i++) modes[static_cast<size_t>(i)] = param(i);
    for (int i = 0; i < n; i++)
        for (const ModeEntry& m : MODES)
            if (m.param == modes[static_cast<size_t>(i)]) m.apply(set);
}
void SM() { set_modes(true); }
void RM() { set_modes(false); }

struct RenditionEntry {
    int param;
    int bit;
};
constexpr RenditionEntry RENDITIONS[] = {
    {1, REND_BOLD}, {4, REND_UNDERLINE}, {5, REND_BLINK}, {7, REND_REVERSE},
};

void SGR() {
    int bits = 0;
    int n = params_read();
    for (int i = 0; i < n; i++)
        for (const RenditionEntry& r : RENDITIONS)
            if (r.param == param(i)) bits |= r.bit;
    emu_set_rendition(bits);
}

void DSR() {
    switch (param(0)) {
    case 6: {
        char report[24];
        std::snprintf(report, sizeof report, "[%d;%dR", emu().row, emu().column);
        answer(report);
        break;
    }
    case 5: answer("[0n"); break;
    case -15: answer("[?13n"); break;
    default: break;
    }
}

// Only a request is answered: CSI ? 1 ; 2 c is the answer itself, and answering it too
// would make a half-duplex line (which shows what it sends) answer itself for ever.
void DA() {
    if (param(0) == 0 && !escape().private_flag) answer("[?1;2c");
}
void DECSTBM() { emu_set_margins(param(0), param(1)); }
void DCH() { emu_delete_chars(param(0)); }
void DL() { emu_delete_lines(param(0)); }
void IL() { emu_insert_lines(param(0)); }
void DECLL() {}
void PRIVATE() {
    escape().private_flag = true;
    escape().state = ESC_CSI;
}

struct Action {
    char ch;
    void (*run)();
};

constexpr Action VT100_ESCAPES[] = {
    {'[', CSI},   {'#', DEC_HASH}, {'(', SCS_G0}, {')', SCS_G1},   {'c', RIS},
    {'D', IND},   {'E', NEL},      {'H', HTS},    {'M', RI},       {'Z', DECID},
    {'7', DECSC}, {'8', DECRC},    {'=', DECKPAM}, {'>', DECKPNM},
};

constexpr Action VT52_ESCAPES[] = {
    {'A', VT52_CUU},      {'B', VT52_CUD},   {'C', VT52_CUF},    {'D', VT52_CUB},
    {'E', erase_display}, {'F', VT52_GRAPHICS}, {'G', VT52_ASCII}, {'H', VT52_HOME},
    {'I', RI},            {'J', erase_to_end_of_display}, {'K', erase_to_end_of_line},
    {'Y', VT52_DCA},      {'Z', VT52_IDENT}, {'=', DECKPAM},     {'>', DECKPNM},
    {'<', VT52_ANSI},     {'p', VT52_REVERSE}, {'q', VT52_NORMAL},
};

constexpr Action CSI_FINALS[] = {
    {'A', CUU}, {'B', CUD}, {'C', CUF},     {'D', CUB}, {'H', CUP}, {'f', CUP},
    {'J', ED},  {'K', EL},  {'g', TBC},     {'h', SM},  {'l', RM},  {'m', SGR},
    {'n', DSR}, {'c', DA},  {'r', DECSTBM}, {'P', DCH}, {'M', DL},  {'L', IL},
    {'q', DECLL}, {'?', PRIVATE},
};

// Runs the action for ch, if the table has one; anything else ends the sequence unseen.
template <size_t N>
void dispatch(const Action (&table)[N], uint8_t ch) {
    for (const Action& a : table) {
        if (static_cast<uint8_t>(a.ch) == ch) {
            a.run();
            return;
        }
    }
}

// ---- states -------------------------------------------------------------------------

void in_ground(uint8_t ch) { emu_put_char(ch); }

bool is_intermediate(uint8_t ch) { return ch >= 0x20 && ch <= 0x2F; }
bool starts_control_string(uint8_t ch) { return ch == ']' || ch == 'P' || ch == 'X' || ch == '^' || ch == '_'; }

void after_esc(uint8_t ch) {
    EscapeState& e = escape();
    e.state = ESC_NONE;
    if (emu().type == TERM_VT52) {
        dispatch(VT52_ESCAPES, ch);
        return;
    }
    bool known = false;
    for (const Action& a : VT100_ESCAPES) known = known || static_cast<uint8_t>(a.ch) == ch;
    if (known)
        dispatch(VT100_ESCAPES, ch);
    else if (is_intermediate(ch))
        e.state = ESC_INTERMEDIATE;
    else if (starts_control_string(ch))
        e.state = ESC_STRING;
}

// ESC, intermediates, then the final byte that ends the unknown sequence.
void in_intermediate(uint8_t ch) {
    if (!is_intermediate(ch)) escape().state = ESC_NONE;
}

// The text of a control string is not shown; it ends at ESC \ (the ESC starts a new
// sequence) or at BEL (term_putc).
void in_string(uint8_t) {}

void vt52_row(uint8_t ch) {
    escape().vt52_row = ch - 31;
    escape().state = ESC_VT52_COLUMN;
}

void vt52_column(uint8_t ch) {
    escape().state = ESC_NONE;
    emu_cup(escape().vt52_row, ch - 31);
}

// "3" and "4" are the halves of a double-height line, "6" double width; everything else,
// the alignment pattern "8" included, makes the row single size.
void after_hash(uint8_t ch) {
    escape().state = ESC_NONE;
    emu_line_size(ch - '2');
}

void in_csi(uint8_t ch) {
    EscapeState& e = escape();
    if (ch == ';') {
        e.state = ESC_CSI_PARAMS;
        if (e.index < ESC_MAX_PARAMS) e.index++;
        if (e.index < ESC_MAX_PARAMS) e.params[static_cast<size_t>(e.index)] = 0;
    } else if (ch >= '0' && ch <= '9') {
        e.state = ESC_CSI_PARAMS;
        if (e.index < ESC_MAX_PARAMS) {
            int16_t& p = e.params[static_cast<size_t>(e.index)];
            p = static_cast<int16_t>(std::min(p * 10 + (ch - '0'), ESC_PARAM_MAX));
        }
    } else if (ch == '?') {
        dispatch(CSI_FINALS, ch);
    } else if (ch == '<' || ch == '=' || ch == '>' || ch == ':' || is_intermediate(ch)) {
        // Private markers other than '?', sub-parameters and intermediate bytes belong to
        // sequences of other terminals: read on to the final byte, then dropped.
        e.state = ESC_CSI_PARAMS;
        e.foreign = true;
    } else {
        e.state = ESC_NONE;
        if (!e.foreign) dispatch(CSI_FINALS, ch);
    }
}

void designate_g0(uint8_t ch) {
    escape().state = ESC_NONE;
    emu().charset[0] = ch;
}

void designate_g1(uint8_t ch) {
    escape().state = ESC_NONE;
    emu().charset[1] = ch;
}

// Indexed by the escape state.
constexpr void (*STATE_HANDLERS[])(uint8_t) = {
    in_ground, after_esc, vt52_row, vt52_column, after_hash, in_csi, designate_g0, designate_g1, in_csi,
    in_intermediate, in_string,
};

// ---- keys ---------------------------------------------------------------------------

struct KeySequence {
    uint8_t code;
    const char* vt52;
    const char* vt100;
};

// The function keys stand in for the keypad the PC does not have.
constexpr KeySequence KEYPAD_KEYS[] = {
    {196, "\x1b?p", "\x1bOp"}, {187, "\x1b?q", "\x1bOq"}, {188, "\x1b?r", "\x1bOr"},
    {189, "\x1b?s", "\x1bOs"}, {190, "\x1b?t", "\x1bOt"}, {191, "\x1b?u", "\x1bOu"},
    {192, "\x1b?v", "\x1bOv"}, {193, "\x1b?w", "\x1bOw"}, {194, "\x1b?x", "\x1bOx"},
    {195, "\x1b?y", "\x1bOy"}, {201, "\x1b?m", "\x1bOm"}, {209, "\x1b?l", "\x1bOl"},
    {211, "\x1b?n", "\x1bOn"}, {210, "\x1b?M", "\x1bOM"}, {212, "\x1bP", "\x1bOP"},
    {213, "\x1bQ", "\x1bOQ"},  {214, "\x1bR", "\x1bOR"},  {215, "\x1bS", "\x1bOS"},
};

constexpr KeySequence CURSOR_APPLICATION_KEYS[] = {
    {200, "\x1b" "A", "\x1bOA"}, {208, "\x1b" "B", "\x1bOB"},
    {205, "\x1b" "C", "\x1bOC"}, {203, "\x1b" "D", "\x1bOD"},
};

constexpr KeySequence CURSOR_KEYS[] = {
    {200, "\x1b" "A", "\x1b[A"}, {208, "\x1b" "B", "\x1b[B"},
    {205, "\x1b" "C", "\x1b[C"}, {203, "\x1b" "D", "\x1b[D"},
};

template <size_t N>
const KeySequence* find_key(const KeySequence (&table)[N], uint8_t code) {
    for (const KeySequence& k : table)
        if (k.code == code) return &k;
    return nullptr;
}

}  // namespace

void esc_start() {
    clear_params();
    escape().state = ESC_AFTER_ESC;
}

void esc_abandon() {
    clear_params();
    escape().state = ESC_NONE;
}

void esc_clear() {
    EscapeState& e = escape();
    clear_params();
    e.state = ESC_NONE;
    e.cursor_key_mode = false;
    e.keypad_mode = false;
}

void esc_putc(uint8_t ch) {
    int state = escape().state;
    if (state < 0 || state >= static_cast<int>(std::size(STATE_HANDLERS))) state = ESC_NONE;
    STATE_HANDLERS[state](ch);
}

const char* vt_key_sequence(uint8_t code) {
    int type = emu().type;
    if (type != TERM_VT100 && type != TERM_VT52) return nullptr;
    const EscapeState& e = escape();
    const KeySequence* k = nullptr;
    if (e.keypad_mode) k = find_key(KEYPAD_KEYS, code);
    if (!k && e.keypad_mode && e.cursor_key_mode) k = find_key(CURSOR_APPLICATION_KEYS, code);
    if (!k) k = find_key(CURSOR_KEYS, code);
    if (!k) return nullptr;
    return type == TERM_VT52 ? k->vt52 : k->vt100;
}
