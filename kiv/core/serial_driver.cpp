#include "kiv/core/serial_driver.h"

#include "kiv/core/console_io.h"
#include "kiv/core/kiv_settings.h"
#include "pc/cp437.h"
#include "pc/machine.h"
#include "pc/video.h"

#include <algorithm>
#include <cstring>
#include <string>

SerialDriver& serial_driver() {
    static SerialDriver d;
    return d;
}

namespace {

// The gone line, opened again when it is there. It comes back with the settings of the
// moment and, being a device, locked again.
void look_for_line() {
    SerialDriver& d = serial_driver();
    int64_t now = pc::clock().monotonic_ms();
    if (now < d.next_look_ms) return;
    d.next_look_ms = now + LINE_LOOK_MS;
    auto line = d.line->reopen();
    if (!line) return;
    d.line = std::move(line);
    d.hung_up = false;
    d.hang_up_reported = false;
    d.back_until_ms = now + LINE_BACK_MS;
    com_set_line();
    if (serial_hooks().report) serial_hooks().report("Note: The line is back.");
}

// The status line's notice that the line is back has been up long enough.
void end_back_notice() {
    SerialDriver& d = serial_driver();
    if (d.back_until_ms == 0 || pc::clock().monotonic_ms() < d.back_until_ms) return;
    d.back_until_ms = 0;
    if (serial_hooks().status_changed) serial_hooks().status_changed();
}

bool line_can_come_back() {
    const SerialDriver& d = serial_driver();
    return d.line && d.hung_up && d.line->reopens();
}

}  // namespace

// Gone once the user was told: what the line sent before it went is all shown first.
bool com_line_gone() { return line_can_come_back() && serial_driver().hang_up_reported; }

bool com_line_back() { return serial_driver().back_until_ms != 0; }

int com_wait_limit(int timeout_ms) {
    const SerialDriver& d = serial_driver();
    int64_t until = com_line_gone() ? d.next_look_ms : d.back_until_ms;
    if (until == 0 && !com_line_gone()) return timeout_ms;
    int64_t left = std::max<int64_t>(0, until - pc::clock().monotonic_ms());
    return timeout_ms < 0 ? static_cast<int>(left) : static_cast<int>(std::min<int64_t>(left, timeout_ms));
}

int baud_index_of_bps(const std::string& digits) {
    for (int i = 0; i < BAUD_COUNT; i++)
        if (std::to_string(baud_table[i].bps) == digits) return i;
    return -1;
}

void com_pump() {
    SerialDriver& d = serial_driver();
    if (com_line_gone()) look_for_line();
    end_back_notice();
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

SerialHooks& serial_hooks() {
    static SerialHooks h;
    return h;
}

namespace {

// The rows the session's command wrote last: the block of non-blank rows that ends with
// the last non-blank row of the screen above the status line, each without its trailing
// blanks, in the user's UTF-8.
std::string last_rows(int rows) {
    const pc::Video& v = pc::video();
    auto blank = [&v](int r) {
        for (int c = 0; c < pc::SCREEN_COLS; c++)
            if (v.at(r, c).ch != ' ' && v.at(r, c).ch != 0) return false;
        return true;
    };
    int last = rows - 1;
    while (last >= 0 && blank(last)) last--;
    int first = last;
    while (first > 0 && !blank(first - 1)) first--;
    std::string text;
    for (int r = first; r >= 0 && r <= last; r++) {
        int end = pc::SCREEN_COLS;
        while (end > 0 && (v.at(r, end - 1).ch == ' ' || v.at(r, end - 1).ch == 0)) end--;
        if (!text.empty()) text += '\n';
        for (int c = 0; c < end; c++) text += pc::cp437_utf8(v.at(r, c).ch);
    }
    return text;
}

}  // namespace

int com_get_piece(uint8_t* out, int max) {
    SerialDriver& d = serial_driver();
    int n = std::min(d.count, max);
    // Copied in at most two runs (the ring's end, its start).
    int first = std::min(n, RX_RING_SIZE - d.get);
    std::memcpy(out, &d.rx_ring[static_cast<size_t>(d.get)], static_cast<size_t>(first));
    std::memcpy(out + first, d.rx_ring.data(), static_cast<size_t>(n - first));
    com_skip(n);
    return n;
}

int com_run(const uint8_t** at) {
    const SerialDriver& d = serial_driver();
    *at = &d.rx_ring[static_cast<size_t>(d.get)];
    return std::min(d.count, RX_RING_SIZE - d.get);
}

void com_skip(int n) {
    SerialDriver& d = serial_driver();
    n = std::clamp(n, 0, d.count);
    // Only the bytes that stay in the history behind the get index are folded for it.
    for (int i = std::max(0, n - RX_HISTORY_MAX); i < n; i++) {
        size_t at = static_cast<size_t>((d.get + i) % RX_RING_SIZE);
        uint8_t folded = d.rx_ring[at] & 0x7F;
        if (folded >= 'a' && folded <= 'z') folded = static_cast<uint8_t>(folded - 'a' + 'A');
        d.rx_ring[at] = folded;
    }
    d.get = (d.get + n) % RX_RING_SIZE;
    d.count -= n;
    d.rx_history = std::min(RX_HISTORY_MAX, d.rx_history + n);
}

void com_check_hang_up() {
    SerialDriver& d = serial_driver();
    if (!d.hung_up || d.hang_up_reported || d.count > 0) return;
    d.hang_up_reported = true;
    // A command run as the line has ended: the session is over, as a terminal window
    // closes when its shell ends, and what it said last stays where the user can read it.
    if (d.line && d.line->hangup_ends_session()) {
        int status = d.line->exit_status();
        std::string said = last_rows(pc::SCREEN_ROWS - 1);
        if (!said.empty()) pc::console().leave_message(said.c_str());
        pc::terminate(status);
    }
    // Any other line is looked for again when it can come back, else stays dead.
    d.next_look_ms = pc::clock().monotonic_ms() + LINE_LOOK_MS;
    d.back_until_ms = 0;
    if (serial_hooks().report) serial_hooks().report("?? The line hung up.");
}

int com_wait_fd() {
    SerialDriver& d = serial_driver();
    return d.line && !d.hung_up ? d.line->wait_fd() : -1;
}

void com_open(int port) {
    SerialDriver& d = serial_driver();
    // A line that went away is looked for now rather than at the next look; while it is
    // not there the program goes on without it.
    if (line_can_come_back()) {
        d.next_look_ms = 0;
        look_for_line();
    }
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

namespace {

int baud_row() {
    int baud = settings().baud_rate;
    return baud >= 0 && baud < BAUD_COUNT ? baud : 1;
}

}  // namespace

LineRefusal com_set_line() {
    SerialDriver& d = serial_driver();
    if (!d.line) return LineRefusal::none;
    const KivSettings& s = settings();
    int baud = baud_row();
    int parity = s.parity >= 0 && s.parity < 3 ? s.parity : 0;
    uint8_t lcr = parity_table[parity].lcr;
    if (baud == 0) lcr |= LCR_TWO_STOP_BITS;
    bool speed = d.line->set_speed(baud_table[baud].bps, lcr);
    bool flow = d.line->set_hardware_flow(s.flow == FLOW_RTS_CTS);
    return !speed ? LineRefusal::speed : !flow ? LineRefusal::flow : LineRefusal::none;
}

LineRefusal com_set_line_said() {
    LineRefusal refused = com_set_line();
    if (refused == LineRefusal::none || !serial_hooks().report) return refused;
    std::string text = refused == LineRefusal::flow
                           ? std::string("?? The line has no modem lines for RTS/CTS.")
                           : "?? The line cannot run at " + std::string(baud_table[baud_row()].name) + ".";
    serial_hooks().report(text.c_str());
    return refused;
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

bool com_put(uint8_t byte) {
    SerialDriver& d = serial_driver();
    return !d.line || d.line->write(byte);
}

void com_put_wait(uint8_t byte) {
    while (!com_tx_ready()) {
        // The kernel's buffer towards the line is full: wait a little instead of spinning.
        pc::clock().sleep_ms(1);
    }
    com_put(byte);
}

void com_put_piece(const uint8_t* bytes, int n) {
    SerialDriver& d = serial_driver();
    while (n > 0 && d.line) {
        while (!com_tx_ready()) pc::clock().sleep_ms(1);
        int k = d.line->write_piece(bytes, n);
        // A line that takes nothing more has gone: what is left is dropped, as com_put drops it.
        if (k <= 0) return;
        bytes += k;
        n -= k;
    }
}

long com_far_flushes() {
    SerialDriver& d = serial_driver();
    if (!d.line) return -1;
    com_pump();
    return d.line->far_flushes();
}

int com_rx_count() {
    com_pump();
    return serial_driver().count;
}

int com_get() {
    SerialDriver& d = serial_driver();
    if (d.count == 0) com_pump();
    uint8_t b = 0;
    return com_get_piece(&b, 1) == 1 ? b : -1;
}

int com_get_timed(int seconds) {
    SerialDriver& d = serial_driver();
    const SerialHooks& hooks = serial_hooks();
    // Real time governs, not a count of delay_count passes per second: a pass that finds
    // nothing blocks on the line and the keyboard for what is left, so the wait neither
    // spins nor drifts with the line's traffic.
    int64_t start = pc::clock().monotonic_ms();
    int64_t length = static_cast<int64_t>(seconds) * 1000;
    while (length > 0) {
        com_pump();
        if (d.count > 0) return com_get();
        if (hooks.cancelled && hooks.cancelled()) return -2;
        int64_t left = length - (pc::clock().monotonic_ms() - start);
        if (left <= 0) break;
        if (hooks.idle)
            hooks.idle(static_cast<int>(left));
        else
            pc::console().wait_input(com_wait_fd(), com_wait_limit(static_cast<int>(left)));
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
