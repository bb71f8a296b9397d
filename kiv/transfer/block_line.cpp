#include "kiv/transfer/block_line.h"

#include "kiv/core/serial_driver.h"
#include "pc/machine.h"

#include <algorithm>

namespace {

// Bytes taken between two looks at the keyboard while the line streams.
constexpr int KEY_CHECK_BYTES = 4096;
constexpr int CANCEL_BYTES = 10;
constexpr uint8_t CAN_BYTE = 24, BACKSPACE_BYTE = 8;

bool esc_pressed() {
    const SerialHooks& hooks = serial_hooks();
    return hooks.cancelled && hooks.cancelled();
}

}  // namespace

bool BlockLine::ready() { return com_rx_count() > 0; }

int BlockLine::get(int timeout_ms) {
    if (serial_driver().count == 0) com_pump();
    if (serial_driver().count > 0) {
        if (++taken_since_key_check_ >= KEY_CHECK_BYTES) {
            taken_since_key_check_ = 0;
            if (esc_pressed()) return LINE_ESC;
        }
        return com_get();
    }
    pc::Clock& clock = pc::clock();
    int64_t until = clock.monotonic_ms() + timeout_ms;
    for (;;) {
        if (serial_driver().hung_up) return LINE_TIMED_OUT;
        if (esc_pressed()) return LINE_ESC;
        int64_t left = until - clock.monotonic_ms();
        if (left <= 0) return LINE_TIMED_OUT;
        const SerialHooks& hooks = serial_hooks();
        if (hooks.idle)
            hooks.idle(static_cast<int>(left));
        else
            pc::console().wait_input(com_wait_fd(), static_cast<int>(left));
        com_pump();
        if (serial_driver().count > 0) return com_get();
    }
}

int BlockLine::take_until(uint8_t* out, int max, const bool* stop) {
    SerialDriver& d = serial_driver();
    if (d.count == 0) com_pump();
    int n = 0;
    int available = std::min(d.count, max);
    for (int at = d.get; n < available && !stop[d.rx_ring[static_cast<size_t>(at)]]; n++)
        at = at + 1 == RX_RING_SIZE ? 0 : at + 1;
    if (n == 0) return 0;
    taken_since_key_check_ += n;
    if (taken_since_key_check_ >= KEY_CHECK_BYTES) {
        taken_since_key_check_ = 0;
        if (esc_pressed()) return LINE_ESC;
    }
    return com_get_piece(out, n);
}

int BlockLine::peek(int timeout_ms) {
    int c = get(timeout_ms);
    if (c < 0) return c;
    // com_get leaves the byte behind the get index (folded to upper case for the
    // history); it is stepped back over and given its own value again.
    SerialDriver& d = serial_driver();
    d.get = (d.get + RX_RING_SIZE - 1) % RX_RING_SIZE;
    d.rx_ring[static_cast<size_t>(d.get)] = static_cast<uint8_t>(c);
    d.count++;
    d.rx_history = d.rx_history > 0 ? d.rx_history - 1 : 0;
    return c;
}

bool BlockLine::drain(int quiet_ms, int max_ms) {
    pc::Clock& clock = pc::clock();
    int64_t until = clock.monotonic_ms() + max_ms;
    while (clock.monotonic_ms() < until) {
        int c = get(quiet_ms);
        if (c == LINE_ESC) return false;
        if (c == LINE_TIMED_OUT) return true;
        com_flush_rx();
    }
    return true;
}

void BlockLine::put(const uint8_t* bytes, int n) { com_put_piece(bytes, n); }

void BlockLine::put(const std::string& bytes) {
    com_put_piece(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
}

void block_line_cancel_remote() {
    std::string bytes(CANCEL_BYTES, static_cast<char>(CAN_BYTE));
    bytes.append(CANCEL_BYTES, static_cast<char>(BACKSPACE_BYTE));
    BlockLine::put(bytes);
}
