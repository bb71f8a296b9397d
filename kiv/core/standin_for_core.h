// Stand-in until the other half of the core lands; removed at integration.
// The few functions of the main loop, keys and console output that the screen needs,
// in the shape they have on the other side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// kbd_queue.h
struct ByteQueue {
    int capacity = 0;
    int count = 0;
    int put_index = 0;
    int get_index = 0;
    std::vector<uint8_t> buffer;

    explicit ByteQueue(int size = 0) : capacity(size), buffer(static_cast<size_t>(size), 0) {}
    bool put(uint8_t byte);
    bool get(uint8_t& byte);
    bool unget(uint8_t byte);
};
constexpr int KBD_QUEUE_SIZE = 256;
ByteQueue& kbd_queue();
void send_string(const char* text);

// keys.h
const char* key_name(uint8_t byte);

// console_io.h
void con_putc(int ch);
void con_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
