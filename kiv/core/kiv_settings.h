// The user settings of kiv, by their current value. The Set command and its
// table of names, choices and help texts live in command mode; this is what everyone reads.
#pragma once

#include <optional>
#include <string>

constexpr int DUPLEX_HALF = 0, DUPLEX_FULL = 1;
constexpr int FLOW_OFF = 0, FLOW_ON = 1, FLOW_RTS_CTS = 2;   // ON is XON/XOFF
constexpr int PARITY_NONE = 0, PARITY_ODD = 1, PARITY_EVEN = 2;
constexpr int PROTOCOL_XMODEM = 0, PROTOCOL_TEXT = 1;
constexpr int TRACE_OFF = 0, TRACE_ON = 1;
constexpr int CHARSET_PC = 0, CHARSET_UTF8 = 1;   // UTF-8: the line's text is decoded, keys encoded
constexpr int LOG_TIME_OFF = 0, LOG_TIME_ON = 1;  // ON: each logged line starts with its arrival time

struct KivSettings {
    int baud_rate = 1;                      // index into baud_table: 300
    int duplex = DUPLEX_FULL;
    int flow = FLOW_OFF;
    std::optional<std::string> get_command; // strings are none until first set
    std::optional<std::string> get_eof;
    int parity = PARITY_NONE;               // index into parity_table
    int protocol = PROTOCOL_XMODEM;
    std::optional<std::string> send_command;
    int send_delay = 0;                     // tenths of a second after each line sent
    std::optional<std::string> send_eof;
    std::optional<std::string> send_nl;
    int terminal = 2;                       // the terminal type: PC 0, Debug 1, VT100 2, VT52 3
    int trace = TRACE_OFF;
    int charset = CHARSET_PC;
    int log_time = LOG_TIME_OFF;
};

KivSettings& settings();
