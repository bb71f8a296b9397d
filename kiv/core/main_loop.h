// The main polling loop of terminal mode and the timing built on it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr int KBD_MODE_TERMINAL = 0, KBD_MODE_RAW = 1, KBD_MODE_COMMAND_LINE = 2;
constexpr int FLOW_XOFF_FREE_CELLS = 200;   // fewer free ring cells than this sends XOFF
constexpr uint8_t XON = 17, XOFF = 19;
constexpr int XOFF_REPEAT_MS = 10;
constexpr int KEY_CHECK_PASSES = 64;
constexpr int PRESENT_CHECK_CHARS = 32;          // the pace of XOFF while the ring stays nearly full

// Program-wide state of terminal mode.
struct TermState {
    int polls_per_tenth = 220;   // term_poll passes run back to back in one tenth of a second
    int delay_count = 3000;      // com_get_timed loop passes in one second
    int keyboard_mode = KBD_MODE_TERMINAL;
    bool output_held = false;    // the remote sent XOFF (Flow ON)
    bool xoff_sent = false;      // this side sent XOFF and owes an XON
    int64_t xoff_sent_at_ms = 0;
    int passes_since_key_check = 0;
    int shown_since_present_check = 0;
    bool quote_next = false;     // the last key typed was Ctrl-Q
    int command_display = 1;
    bool command_shown = false;  // command mode is on the screen (set by command mode)
    std::vector<uint8_t> screen_save;   // 80 x 25 cells while command mode is shown
    int script_depth = 0;
    std::string script_name;     // the script being performed, for the status line

    // Seams that command mode and scripts fill in. Without a command loop, Home is
    // consumed and nothing happens; without an interpreter, scripts are opened and closed.
    void (*command_loop)() = nullptr;
    void (*redraw_command_line)() = nullptr;
    void (*perform)(std::FILE* file, const std::string& name, const std::string& parameters) = nullptr;
};

TermState& term_state();

// One pass: at most one keystroke, one byte transmitted (or XOFF/XON), one character
// received and shown. Returns -1 when nothing was received, 1 when the character taken
// equals `wanted` (7 bits) or wanted is -1, else 0.
int term_poll(int wanted);
// Passes of term_poll until it returns 1 (result 1) or `tenths` tenths of a second passed
// (result 0). While nothing happens it blocks on the line and the keyboard.
int wait_char(int wanted, int tenths);
// Until no character has arrived for `tenths` tenths of a second.
void wait_quiet(int tenths);
void calibrate_timing();
// The main loop: term_poll for ever, blocking while the line and the keyboard are idle.
[[noreturn]] void main_loop();

// Blocks until a key or line data arrives or `timeout_ms` passes (-1: no limit), after
// showing the screen. The wait primitive of every loop that would otherwise spin.
void term_idle(int timeout_ms);
