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
