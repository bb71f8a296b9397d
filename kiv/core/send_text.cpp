/*
 * Feeds text byte by byte into the keyboard queue while the main loop keeps running through the
 * hooks, whose passes make room when the queue is full. The hooks start out null and must be
 * installed before a wait here runs.
 */
#include "kiv/core/send_text.h"

#include "kiv/core/kbd_queue.h"
#include "kiv/core/key_names.h"
#include "kiv/core/serial_driver.h"
#include "kiv/core/term_state.h"
#include "kiv/core/transfer_state.h"

SendHooks& send_hooks() {
    static SendHooks h;
    return h;
}

void kbd_queue_put_wait(uint8_t byte) {
    while (!kbd_queue().put(byte)) {
        // A full queue drains only through the main loop; while nothing can go out (the
        // remote holds output, or the line is full) wait for the line instead of spinning.
        if (send_hooks().poll(0) == -1 && (term_state().output_held || !com_tx_ready())) send_hooks().idle(10);
    }
}

void send_string(const char* text) {
    if (!text) return;
    for (; *text; text++) kbd_queue_put_wait(static_cast<uint8_t>(*text));
}

void send_typed_line(const char* text) {
    if (!text) return;
    for (; *text; text++) {
        while (!kbd_queue().put(static_cast<uint8_t>(*text), true))
            if (send_hooks().poll(0) == -1 && (term_state().output_held || !com_tx_ready())) send_hooks().idle(10);
    }
}

void send_string_quoted(const char* text) {
    if (!text) return;
    for (; *text; text++) {
        auto b = static_cast<uint8_t>(*text);
        // A tab (9) goes as KEY_CTRL_Q and then 9, while 'a' goes alone.
        if (b < 32 || b >= 127 || b == '?') kbd_queue_put_wait(KEY_CTRL_Q);
        kbd_queue_put_wait(b);
    }
}

void send_string_paced(const char* text) {
    if (!text) return;
    for (; *text; text++) {
        while (com_rx_count() > 0) send_hooks().poll(0);
        kbd_queue_put(static_cast<uint8_t>(*text));
        // These passes also transmit queued bytes, and they end at the first character received,
        // whatever it is.
        send_hooks().wait_char(-1, 2);
    }
}

void send_template(const char* text) {
    if (!text) return;
    for (; *text; text++) {
        if (*text != '$') {
            kbd_queue_put_wait(static_cast<uint8_t>(*text));
        } else if (text[1] == '$') {
            kbd_queue_put_wait('$');
            // Steps over the second '$': with the remote name x, "a$$b$" is sent as "a$bx" and a
            // CR.
            text++;
        } else {
            send_string_paced(transfer().remote_name.c_str());
        }
    }
    kbd_queue_put_wait('\r');
    // The result is not used: a remote that sends no line feed only costs the full second.
    send_hooks().wait_char('\n', 10);
}
