// Stand-in until the other half of the core lands; removed at integration.
// Enough of the transmit queue, the key names and the DOS console for the emulation
// and its tests to run.
#include "kiv/core/standin_for_core.h"

#include "pc/video.h"

#include <cstdarg>
#include <cstdio>

bool ByteQueue::put(uint8_t byte) {
    if (count == capacity) return false;
    buffer[static_cast<size_t>(put_index)] = byte;
    put_index = (put_index + 1) % capacity;
    count++;
    return true;
}

bool ByteQueue::get(uint8_t& byte) {
    if (count == 0) return false;
    byte = buffer[static_cast<size_t>(get_index)];
    get_index = (get_index + 1) % capacity;
    count--;
    return true;
}

bool ByteQueue::unget(uint8_t byte) {
    if (count == capacity) return false;
    get_index = get_index == 0 ? capacity - 1 : get_index - 1;
    buffer[static_cast<size_t>(get_index)] = byte;
    count++;
    return true;
}

ByteQueue& kbd_queue() {
    static ByteQueue q(KBD_QUEUE_SIZE);
    return q;
}

// Without a main loop to drain the queue, a full queue drops the rest of the string.
void send_string(const char* text) {
    if (!text) return;
    for (; *text; text++) kbd_queue().put(static_cast<uint8_t>(*text));
}

const char* key_name(uint8_t byte) {
    static char buffer[16];
    if (byte == 127 || byte == 30 || byte >= 128)
        std::snprintf(buffer, sizeof buffer, "#%d", byte);
    else if (byte < 32)
        std::snprintf(buffer, sizeof buffer, "^%c", byte + 64);
    else
        std::snprintf(buffer, sizeof buffer, "%c", byte);
    return buffer;
}

void con_putc(int ch) { pc::bios_teletype(static_cast<uint8_t>(ch)); }

void con_printf(const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    for (int i = 0; i < n && i < static_cast<int>(sizeof text) - 1; i++)
        con_putc(static_cast<unsigned char>(text[i]));
}
