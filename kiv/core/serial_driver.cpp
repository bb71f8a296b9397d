#include "kiv/core/serial_driver.h"

#include "kiv/core/console_io.h"
#include "kiv/core/keys.h"
#include "kiv/core/kiv_settings.h"
#include "kiv/core/main_loop.h"
#include "kiv/core/messages.h"
#include "pc/machine.h"

#include <algorithm>
#include <cstring>
#include <string>

SerialDriver& serial_driver() {
    static SerialDriver d;
    return d;
}

void com_pump() {
    SerialDriver& d = serial_driver();
    if (!d.line || d.hung_up) return;
    while (d.count < RX_RING_LIMIT) {
        // Read straight into the ring, up to its end or its limit, whichever is nearer.
        int room = std::min(RX_RING_LIMIT - d.count, RX_RING_SIZE - d.put);
        int n = d.line->read(&d.rx_ring[static_cast<size_t>(d.put)], room);
        if (n < 0) {
            d.hung_up = true;
            return;
        }
        if (n == 0) return;
        d.count += n;
        d.put = (d.put + n) % RX_RING_SIZE;
        if (n < room) return;
    }
}

void com_pump_batched() {
    SerialDriver& d = serial_driver();
    if (d.count > 0) {
        if (RX_RING_LIMIT - d.count < PUMP_MIN_ROOM) return;
        // The line had nothing more a moment ago: look again when the ring runs dry or
        // after some passes, not on every pass.
        if (d.line_drained && ++d.passes_since_drained < PUMP_DRAINED_PASSES) return;
    }
    int before = d.count;
    com_pump();
    d.line_drained = d.count - before < RX_RING_LIMIT - before;
    d.passes_since_drained = 0;
}

void com_check_hang_up() {
    SerialDriver& d = serial_driver();
    if (!d.hung_up || d.hang_up_reported || d.count > 0) return;
    d.hang_up_reported = true;
    // A command run as the line has ended: the session is over, as a terminal window
    // closes when its shell ends. Any other line stays dead until the program ends.
    if (d.line && d.line->hangup_ends_session()) pc::terminate(0);
    show_message(0, "?? The line hung up.");
}

int com_wait_fd() {
    SerialDriver& d = serial_driver();
    return d.line && !d.hung_up ? d.line->wait_fd() : -1;
}

void com_open(int port) {
    SerialDriver& d = serial_driver();
    if (!d.line || d.port != port) {
        std::string error;
        d.line = pc::serial_take(port, error);
        d.port = port;
        d.hung_up = false;
        d.hang_up_reported = false;
        if (!d.line) {
            con_printf("\n?? Unable to find COM%d\a\n", port);
            // The reason goes on a line of its own below the message the user knows.
            std::string com = "COM" + std::to_string(port);
            std::string text = "?? Unable to find " + com + "\n(" + com + " is " + pc::serial_name_for_port(port) +
                               ": " + error + ")";
            pc::console().leave_message(text.c_str());
            pc::terminate(255);
        }
    }
    com_set_line();
    // Ctrl-C and Ctrl-Break are plain keys to kiv: the terminal host reads them as bytes.
}

void com_close() {
    SerialDriver& d = serial_driver();
    d.line.reset();
    d.hung_up = false;
}

void com_set_line() {
    SerialDriver& d = serial_driver();
    if (!d.line) return;
    const KivSettings& s = settings();
    int baud = s.baud_rate >= 0 && s.baud_rate < 9 ? s.baud_rate : 1;
    int parity = s.parity >= 0 && s.parity < 3 ? s.parity : 0;
    uint8_t lcr = parity_table[parity].lcr;
    if (baud == 0) lcr |= LCR_TWO_STOP_BITS;
    d.line->set_line(baud_table[baud].divisor, lcr);
}

void com_send_break() {
    SerialDriver& d = serial_driver();
    if (!d.line) return;
    d.line->send_break(BREAK_MS);
    com_set_line();
}

int com_tx_ready() {
    SerialDriver& d = serial_driver();
    return d.line ? d.line->tx_ready() : 1;
}

void com_put(uint8_t byte) {
    SerialDriver& d = serial_driver();
    if (d.line) d.line->write(byte);
}

void com_put_wait(uint8_t byte) {
    while (!com_tx_ready()) {
        // The kernel's buffer towards the line is full: wait a little instead of spinning.
        pc::clock().sleep_ms(1);
    }
    com_put(byte);
}

int com_rx_count() {
    com_pump();
    return serial_driver().count;
}

int com_get() {
    SerialDriver& d = serial_driver();
    if (d.count == 0) com_pump();
    if (d.count == 0) return -1;
    d.count--;
    if (d.rx_history < RX_HISTORY_MAX) d.rx_history++;
    uint8_t b = d.rx_ring[static_cast<size_t>(d.get)];
    uint8_t folded = b & 0x7F;
    if (folded >= 'a' && folded <= 'z') folded = static_cast<uint8_t>(folded - 'a' + 'A');
    d.rx_ring[static_cast<size_t>(d.get)] = folded;
    d.get = (d.get + 1) % RX_RING_SIZE;
    return b;
}

int com_get_timed(int seconds) {
    SerialDriver& d = serial_driver();
    // Real time governs, not a count of delay_count passes per second: a pass that finds
    // nothing blocks on the line and the keyboard for what is left, so the wait neither
    // spins nor drifts with the line's traffic.
    int64_t start = pc::clock().monotonic_ms();
    int64_t length = static_cast<int64_t>(seconds) * 1000;
    while (length > 0) {
        com_pump();
        if (d.count > 0) return com_get();
        if (kbd_peek()) {
            uint8_t code = key_code_of(kbd_read());
            if (code == KEY_ESC) return -2;
            con_putc(7);
        }
        int64_t left = length - (pc::clock().monotonic_ms() - start);
        if (left <= 0) break;
        term_idle(static_cast<int>(left));
    }
    return -1;
}

int com_get_timed7(int seconds) {
    int b = com_get_timed(seconds);
    return b >= 0 ? (b & 0x7F) : b;
}

void com_flush_rx() {
    while (com_get() != -1) {
    }
}

int rx_match(const char* pattern) {
    SerialDriver& d = serial_driver();
    int n = d.rx_history;
    int length = static_cast<int>(std::strlen(pattern));
    int start = (d.get - n + RX_RING_SIZE) % RX_RING_SIZE;
    for (int s = 0; s <= n - length; s++) {
        int i = 0;
        while (i < length && d.rx_ring[static_cast<size_t>((start + s + i) % RX_RING_SIZE)] ==
                                 static_cast<uint8_t>(pattern[i]))
            i++;
        if (i == length) return 1;
    }
    return 0;
}
