// The text protocol and capture: a text get captures what the remote types until the
// GetEOF marker or Stop, a log captures everything received until Stop, and a text send
// types a local file line by line. All of them run while the terminal keeps running.
#pragma once

#include <cstdint>

#include <cstdio>
#include <string>

struct CaptureState {
    std::string marker;      // GetEOF in upper case, as it was when the get started
    // The position in the marker of the next character expected; -1 when not matching.
    int eof_match = -1;
    bool eof_seen = false;   // the whole marker arrived: it is overwritten at the end
    bool line_start = true;  // the next character logged starts a line (for LogTime)
};
CaptureState& capture_state();

// Gives the terminal core the capture hook of received characters.
void capture_install();

// After the Get command opened the local file for writing and left command mode.
void text_get_start();
// A received character in the form it was shown, while getting as text or logging.
void capture_char(uint8_t ch);
// Ends a text get or a log: the file ends with Ctrl-Z and is closed.
void capture_end();
// Writes out what the capture file holds in its buffer (before another program runs).
void capture_flush();
// Types `file` to the remote, line by line, until its end or Stop Send.
void text_send(std::FILE* file);
