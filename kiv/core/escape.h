// The escape-sequence interpreter of the VT100 and VT52 emulations, their answers to the
// host, and the sequences their cursor and keypad keys send.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int ESC_NONE = 0, ESC_AFTER_ESC = 1, ESC_VT52_ROW = 2, ESC_VT52_COLUMN = 3;
constexpr int ESC_AFTER_HASH = 4, ESC_CSI = 5, ESC_G0 = 6, ESC_G1 = 7, ESC_CSI_PARAMS = 8;
// Sequences the tables do not know, read to their end by the ANSI rules and dropped whole:
// ESC, intermediate bytes (20h-2Fh), a final byte; and the control strings (ESC ], ESC P,
// ESC X, ESC ^, ESC _) up to their terminator (ESC \ or BEL).
constexpr int ESC_INTERMEDIATE = 9, ESC_STRING = 10;

constexpr int ESC_MAX_PARAMS = 10;
// A parameter with more digits than this stops growing there.
constexpr int ESC_PARAM_MAX = 32767;
// Answers held while one is being queued.
constexpr size_t ESC_PENDING_MAX = 256;

struct EscapeState {
    int state = ESC_NONE;
    std::array<int16_t, ESC_MAX_PARAMS> params{};
    int index = 0;               // of the parameter being read; parameters past the list are dropped
    bool private_flag = false;   // a '?' was seen: parameters count as their negatives
    bool foreign = false;        // a marker or intermediate byte no table knows: dropped at its end
    int vt52_row = 0;
    bool cursor_key_mode = false;   // DECCKM: application cursor keys
    bool keypad_mode = false;       // DECKPAM: application keypad

    // Answers go out through `send`, which start-up points at send_string; unset, they
    // are dropped. While it waits for room in the
    // transmit queue the main loop shows more received text, which may ask for more
    // answers: those are held here and sent after, so a flood of requests cannot nest
    // without end. What does not fit is dropped.
    void (*send)(const char* text) = nullptr;
    bool sending = false;
    std::string pending;
};
EscapeState& escape();

// ESC starts a sequence; CAN and SUB abandon one. Both clear the parameters.
void esc_start();
void esc_abandon();
// State none, parameters cleared, keyboard modes off (for term_set_type).
void esc_clear();

// A printable character (32-126, or 128 and up) of the VT100 or VT52 type: consumed by
// the sequence in progress or drawn.
void esc_putc(uint8_t ch);

// The string the current VT100 or VT52 terminal sends for an extended key code, or null.
const char* vt_key_sequence(uint8_t code);
