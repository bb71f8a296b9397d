// The transmit queue: every byte kiv sends waits here first (typed keys, defined keys,
// the emulation's answers, the command lines a script types), and the codes of Home,
// End and Alt-B are acted on when they reach the front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ByteQueue {
    int capacity = 0;
    int count = 0;
    int put_index = 0;
    int get_index = 0;
    std::vector<uint8_t> buffer;
    // Beside each byte: whether the user typed it as text (the line history keeps those,
    // not the emulation's answers or the sequences of cursor keys), and whether it goes out
    // as it is, all eight bits, never taken for Home, End or Alt-B (a byte of a UTF-8 key).
    std::vector<uint8_t> typed;
    bool last_typed = false;   // of the byte `get` took last
    bool last_raw = false;

    explicit ByteQueue(int size = 0)
        : capacity(size), buffer(static_cast<size_t>(size), 0), typed(static_cast<size_t>(size), 0) {}
    bool put(uint8_t byte, bool typed_text = false, bool raw = false);
    bool get(uint8_t& byte);
    bool unget(uint8_t byte, bool typed_text = false, bool raw = false);
};

constexpr int KBD_QUEUE_SIZE = 256;
ByteQueue& kbd_queue();

// Puts the byte; a full queue drops it with "?? Keyboard buffer full".
void kbd_queue_put(uint8_t byte, bool typed_text = false, bool raw = false);
// The rest are built on the main loop (send_text.cpp): the queue itself calls nothing above it.

// Puts the byte, running the main loop until there is room.
void kbd_queue_put_wait(uint8_t byte);
// The next byte for a prompt; while the queue is empty, reads a keystroke (waiting).
uint8_t kbd_next();

void send_string(const char* text);
// send_string of a line the user typed (the line editor's): it enters the line history.
void send_typed_line(const char* text);
// Each byte below 32, from 127 up, or '?' is preceded by Ctrl-Q for the command line.
void send_string_quoted(const char* text);
// Each byte after the ring has emptied, then up to 0.2 s for the remote's echo.
void send_string_paced(const char* text);
// A GetCommand/SendCommand template: "$$" is "$", "$" the remote file name; then CR.
void send_template(const char* text);
