// The ways bytes are put into the transmit queue while the main loop runs: waiting for
// room by main-loop passes, pacing by the remote's echo, and the prompts' next byte.
#include "kiv/core/kbd_queue.h"

#include "kiv/core/keys.h"
#include "kiv/core/main_loop.h"
#include "kiv/core/serial_driver.h"
#include "kiv/core/transfer_state.h"

void kbd_queue_put_wait(uint8_t byte) {
    while (!kbd_queue().put(byte)) {
        // A full queue drains only through the main loop; while nothing can go out (the
        // remote holds output, or the line is full) wait for the line instead of spinning.
        if (term_poll(0) == -1 && (term_state().output_held || !com_tx_ready())) term_idle(10);
    }
}

uint8_t kbd_next() {
    uint8_t byte = 0;
    while (!kbd_queue().get(byte)) {
        TermState& t = term_state();
        if (t.command_display == 0 && t.redraw_command_line) {
            // A prompt left waiting for the user (say by a script) must be seen.
            t.command_display = 1;
            t.redraw_command_line();
            t.command_display = 0;
        }
        kbd_handle_key();
    }
    return byte;
}

void send_string(const char* text) {
    if (!text) return;
    for (; *text; text++) kbd_queue_put_wait(static_cast<uint8_t>(*text));
}

void send_typed_line(const char* text) {
    if (!text) return;
    for (; *text; text++) {
        while (!kbd_queue().put(static_cast<uint8_t>(*text), true))
            if (term_poll(0) == -1 && (term_state().output_held || !com_tx_ready())) term_idle(10);
    }
}

void send_string_quoted(const char* text) {
    if (!text) return;
    for (; *text; text++) {
        auto b = static_cast<uint8_t>(*text);
        if (b < 32 || b >= 127 || b == '?') kbd_queue_put_wait(KEY_CTRL_Q);
        kbd_queue_put_wait(b);
    }
}

void send_string_paced(const char* text) {
    if (!text) return;
    for (; *text; text++) {
        while (com_rx_count() > 0) term_poll(0);
        kbd_queue_put(static_cast<uint8_t>(*text));
        wait_char(-1, 2);
    }
}

void send_template(const char* text) {
    if (!text) return;
    for (; *text; text++) {
        if (*text != '$') {
            kbd_queue_put_wait(static_cast<uint8_t>(*text));
        } else if (text[1] == '$') {
            kbd_queue_put_wait('$');
            text++;
        } else {
            send_string_paced(transfer().remote_name.c_str());
        }
    }
    kbd_queue_put_wait('\r');
    wait_char('\n', 10);
}
