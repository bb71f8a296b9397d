#include "kiv/core/main_loop.h"

#include "kiv/core/kbd_queue.h"
#include "kiv/core/keys.h"
#include "kiv/core/kiv_settings.h"
#include "kiv/core/line_editor.h"
#include "kiv/core/messages.h"
#include "kiv/core/serial_driver.h"
#include "kiv/core/status_line.h"
#include "pc/machine.h"

#include <algorithm>

TermState& term_state() {
    static TermState t;
    return t;
}

namespace {

// Runs the command loop of command mode (when there is one) for the Home key.
void enter_command_mode() {
    TermState& t = term_state();
    t.output_held = false;
    t.command_display = 1;
    if (t.command_loop) t.command_loop();
    status_line_update();
    t.command_display = settings().trace;
}

// Transmits the byte at the front of the queue, or acts on Home, End and Alt-B.
void transmit_from_queue() {
    TermState& t = term_state();
    uint8_t byte = 0;
    if (!kbd_queue().get(byte)) return;
    // The text a script can match starts after the last byte sent.
    serial_driver().rx_history = 0;
    switch (byte) {
    case KEY_ALT_B:
        t.output_held = false;
        com_send_break();
        break;
    case KEY_HOME:
        enter_command_mode();
        break;
    case KEY_END:
        line_editor();
        break;
    default:
        if (t.output_held) {
            kbd_queue().unget(byte);
            break;
        }
        com_put(byte & 0x7F);
        if (settings().duplex == DUPLEX_HALF) display_rx_char(byte);
        line_record(byte);
        break;
    }
}

// Whether a pass could do anything now without new input: a byte waits to go out.
bool can_transmit() {
    const TermState& t = term_state();
    return kbd_queue().count > 0 && !t.output_held;
}

}  // namespace

int term_poll(int wanted) {
    TermState& t = term_state();
    SerialDriver& d = serial_driver();
    // Asking the terminal for a key costs a system call: while received text streams it is
    // asked on every KEY_CHECK_PASSES-th pass only, a few microseconds apart.
    if (d.count == 0 || ++t.passes_since_key_check >= KEY_CHECK_PASSES) {
        t.passes_since_key_check = 0;
        if (kbd_peek()) kbd_handle_key();
    }

    com_pump_batched();
    if (com_tx_ready()) {
        if (settings().flow == FLOW_ON && RX_RING_SIZE - d.count < FLOW_XOFF_FREE_CELLS) {
            // Repeated while the ring stays nearly full, in case one was lost, but paced as
            // a UART's transmitter paced it: a pseudo-terminal is always ready.
            int64_t now = pc::clock().monotonic_ms();
            if (!t.xoff_sent || now - t.xoff_sent_at_ms >= XOFF_REPEAT_MS) {
                com_put(XOFF);
                t.xoff_sent = true;
                t.xoff_sent_at_ms = now;
            }
        } else {
            transmit_from_queue();
        }
    }

    int c = com_get();
    if (c >= 0) {
        c &= 0x7F;
        if (c != 0) {
            if (settings().flow == FLOW_ON && c == XOFF)
                t.output_held = true;
            else if (settings().flow == FLOW_ON && c == XON)
                t.output_held = false;
            else
                display_rx_char(c);
            // The screen is flushed at most every 20 ms while text streams; looking at
            // the clock for that on every character would cost more than the character.
            if (++t.shown_since_present_check >= PRESENT_CHECK_CHARS) {
                t.shown_since_present_check = 0;
                pc::console().present_throttled();
            }
        }
        return wanted == -1 || c == (wanted & 0x7F) ? 1 : 0;
    }
    if (t.xoff_sent) {
        com_put(XON);
        t.xoff_sent = false;
    }
    com_check_hang_up();
    return -1;
}

void term_idle(int timeout_ms) {
    pc::console().present();
    pc::console().wait_input(com_wait_fd(), timeout_ms);
}

int wait_char(int wanted, int tenths) {
    if (tenths <= 0) return 0;
    // The length is measured on the clock: passes run back to back while there is work,
    // and the wait blocks on the line and the keyboard while there is none.
    int64_t start = pc::clock().monotonic_ms();
    int64_t length = static_cast<int64_t>(tenths) * 100;
    for (;;) {
        int r = term_poll(wanted);
        if (r == 1) return 1;
        int64_t left = length - (pc::clock().monotonic_ms() - start);
        if (left <= 0) return 0;
        if (r == -1) {
            if (!can_transmit())
                term_idle(static_cast<int>(left));
            else if (!com_tx_ready())
                term_idle(static_cast<int>(std::min<int64_t>(left, 1)));
        }
    }
}

void wait_quiet(int tenths) {
    while (wait_char(-1, tenths) != 0) {
    }
}

namespace {

constexpr int CALIBRATE_MS = 20;          // long enough for a millisecond clock to measure
constexpr long CALIBRATE_MAX_PASSES = 20000;
constexpr long FIGURE_MAX = 32767;        // the figures are 16-bit

}  // namespace

void calibrate_timing() {
    TermState& t = term_state();
    pc::Clock& clock = pc::clock();

    // Back-to-back passes of the real loop, as many as fit in a few clock ticks.
    int64_t t1 = clock.monotonic_ms();
    long passes = 0;
    while (passes < CALIBRATE_MAX_PASSES && (passes < 500 || clock.monotonic_ms() - t1 < CALIBRATE_MS)) {
        term_poll(0);
        passes++;
    }
    int64_t e = clock.monotonic_ms() - t1;
    t.polls_per_tenth = e > 0 ? static_cast<int>(std::clamp<int64_t>(passes * 100 / e, 1, FIGURE_MAX)) : 200;

    // The loop pass of com_get_timed: look at the line, look at the keyboard.
    t1 = clock.monotonic_ms();
    passes = 0;
    while (passes < CALIBRATE_MAX_PASSES && (passes < 500 || clock.monotonic_ms() - t1 < CALIBRATE_MS)) {
        com_pump();
        kbd_peek();
        passes++;
    }
    e = clock.monotonic_ms() - t1;
    t.delay_count = e > 0 ? static_cast<int>(std::clamp<int64_t>(passes * 1000 / e, 1, FIGURE_MAX)) : 3000;
}

void main_loop() {
    for (;;) {
        int r = term_poll(0);
        if (r == -1 && !can_transmit()) term_idle(-1);
        else if (r == -1 && !com_tx_ready()) term_idle(1);
    }
}
