// The program-wide state of terminal mode: plain data that every layer of kiv may read,
// so that reading it ties no layer to the main loop that drives it.
#pragma once

#include "kiv/core/utf8_text.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr int KBD_MODE_TERMINAL = 0, KBD_MODE_RAW = 1, KBD_MODE_COMMAND_LINE = 2;

struct TermState {
    int polls_per_tenth = 220;   // term_poll passes run back to back in one tenth of a second
    int delay_count = 3000;      // com_get_timed loop passes in one second
    int keyboard_mode = KBD_MODE_TERMINAL;
    bool output_held = false;    // the remote sent XOFF (Flow ON)
    bool xoff_sent = false;      // this side sent XOFF and owes an XON
    int64_t xoff_sent_at_ms = 0;
    int passes_since_key_check = 0;
    int taken_since_pump = 0;    // characters taken from the ring since the line was read
    int shown_since_present_check = 0;
    bool quote_next = false;     // the last key typed was Ctrl-Q
    int command_display = 1;
    bool command_shown = false;  // command mode is on the screen (set by command mode)
    std::vector<uint8_t> screen_save;   // 80 x 25 cells while command mode is shown
    int script_depth = 0;
    std::string script_name;     // the script being performed, for the status line
    Utf8Decoder utf8_received;   // Charset UTF-8: the line's text
    Utf8Decoder utf8_echoed;     // and what half duplex echoes of the keys

    // Seams that command mode and scripts fill in. Without a command loop, Home is
    // consumed and nothing happens; without an interpreter, scripts are opened and closed.
    void (*command_loop)() = nullptr;
    // One command at command mode's <Kiv>: prompt, read from the transmit queue (a
    // script's KIV statement).
    void (*run_command)() = nullptr;
    void (*redraw_command_line)() = nullptr;
    void (*perform)(std::FILE* file, const std::string& name, const std::string& parameters) = nullptr;
};

TermState& term_state();
