// The ways bytes are put into the transmit queue while the main loop runs: waiting for
// room by main-loop passes and pacing by the remote's echo. The queue itself
// (kbd_queue.h) calls nothing above it.
#pragma once

#include <cstdint>

// What these waits ask of the main loop above them; the main loop installs them.
struct SendHooks {
    int (*poll)(int wanted) = nullptr;               // one pass (term_poll)
    void (*idle)(int ms) = nullptr;                  // term_idle
    int (*wait_char)(int wanted, int tenths) = nullptr;
};
SendHooks& send_hooks();

// Puts the byte, running the main loop until there is room.
void kbd_queue_put_wait(uint8_t byte);

void send_string(const char* text);
// send_string of a line the user typed (the line editor's): it enters the line history.
void send_typed_line(const char* text);
// Each byte below 32, from 127 up, or '?' is preceded by Ctrl-Q for the command line.
void send_string_quoted(const char* text);
// Each byte after the ring has emptied, then up to 0.2 s for the remote's echo.
void send_string_paced(const char* text);
// A GetCommand/SendCommand template: "$$" is "$", "$" the remote file name; then CR.
void send_template(const char* text);
