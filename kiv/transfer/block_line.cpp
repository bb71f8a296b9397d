#include "kiv/transfer/block_line.h"

#include "kiv/core/serial_driver.h"
#include "pc/machine.h"

#include <algorithm>

namespace {

// While the line streams, the clock is looked at every KEY_CHECK_BYTES bytes taken, and
// the keyboard (a system call) once KEY_CHECK_MS have passed since it was last asked.
constexpr int KEY_CHECK_BYTES = 4096;
constexpr int KEY_CHECK_MS = 10;
// The screen is shown at most this often while the line streams (present_throttled's time).
constexpr int STREAM_WAIT_MS = 20;
constexpr int CANCEL_BYTES = 10;
constexpr uint8_t CAN_BYTE = 24, BACKSPACE_BYTE = 8;

bool esc_pressed() {
    const SerialHooks& hooks = serial_hooks();
    return hooks.cancelled && hooks.cancelled();
}

}  // namespace

bool BlockLine::ready() { return com_rx_count() > 0; }

bool BlockLine::esc_while_streaming() { return esc_after(KEY_CHECK_BYTES); }

bool BlockLine::esc_after(int taken) {
    taken_since_key_check_ += taken;
    if (taken_since_key_check_ < KEY_CHECK_BYTES) return false;
    taken_since_key_check_ = 0;
    int64_t now = pc::clock().monotonic_ms();
    if (now - key_checked_ms_ < KEY_CHECK_MS) return false;
    key_checked_ms_ = now;
    return esc_pressed();
}

int BlockLine::get(int timeout_ms) {
    if (serial_driver().count == 0) com_pump();
    if (serial_driver().count > 0) {
        if (esc_after(1)) return LINE_ESC;
        return com_get();
    }
    pc::Clock& clock = pc::clock();
    int64_t until = clock.monotonic_ms() + timeout_ms;
    // Against a fast sender the ring runs dry between its writes, microseconds apart, and
    // showing the screen at each would cost more than the bytes: the first wait of a read
    // shows it only when it was last shown a while ago, and is cut to STREAM_WAIT_MS. A
    // longer wait is the main loop's own (the screen shown, then the line and keyboard
    // waited on), and Esc is looked for before it.
    bool first = true;
    for (;;) {
        if (serial_driver().hung_up) return LINE_TIMED_OUT;
        int64_t left = until - clock.monotonic_ms();
        if ((!first || left <= 0) && esc_pressed()) return LINE_ESC;
        if (left <= 0) return LINE_TIMED_OUT;
        const SerialHooks& hooks = serial_hooks();
        if (first) {
            pc::console().present_throttled();
            pc::console().wait_input(com_wait_fd(), static_cast<int>(std::min<int64_t>(left, STREAM_WAIT_MS)));
            first = false;
        } else if (hooks.idle) {
            hooks.idle(static_cast<int>(left));
        } else {
            pc::console().wait_input(com_wait_fd(), static_cast<int>(left));
        }
        com_pump();
        if (serial_driver().count > 0) return com_get();
    }
}

int BlockLine::run(const uint8_t** at) {
    if (serial_driver().count == 0) com_pump();
    int n = com_run(at);
    if (n > 0 && esc_after(0)) return LINE_ESC;
    return n;
}

void BlockLine::skip(int n) {
    taken_since_key_check_ += n;
    com_skip(n);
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
