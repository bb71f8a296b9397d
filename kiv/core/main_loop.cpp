#include "kiv/core/main_loop.h"

#include "kiv/core/console_io.h"
#include "kiv/core/emulator.h"
#include "kiv/core/escape.h"
#include "kiv/core/kbd_queue.h"
#include "kiv/core/keys.h"
#include "kiv/core/kiv_settings.h"
#include "kiv/core/line_editor.h"
#include "kiv/core/messages.h"
#include "kiv/core/send_text.h"
#include "kiv/core/serial_driver.h"
#include "kiv/core/status_line.h"
#include "kiv/core/transfer_state.h"
#include "kiv/core/video.h"
#include "pc/machine.h"

#include <algorithm>

namespace {

// Charset UTF-8 decodes the line's bytes; Debug names the bytes themselves.
bool decoding() { return settings().charset == CHARSET_UTF8 && term_type() != TERM_DEBUG; }

// A received character (7 bits, not NUL): flow control or the screen.
void receive(int c, bool flow) {
    TermState& t = term_state();
    if (flow && c == XOFF)
        t.output_held = true;
    else if (flow && c == XON)
        t.output_held = false;
    else
        display_rx_char(c);
}

// A byte taken from the line (or echoed): masked to 7 bits, or decoded as UTF-8, the
// ASCII it gives going on as a character does and the rest to the screen as characters.
void receive_byte(Utf8Decoder& decoder, int byte, bool flow) {
    if (!decoding()) {
        if ((byte & 0x7F) != 0) receive(byte & 0x7F, flow);
        return;
    }
    uint32_t out[UTF8_FEED_MAX];
    int n = utf8_feed(decoder, static_cast<uint8_t>(byte), out);
    for (int i = 0; i < n; i++) {
        if (out[i] >= 0x80)
            display_rx_code_point(out[i]);
        else if (out[i] != 0)
            receive(static_cast<int>(out[i]), flow);
    }
}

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
    bool typed = kbd_queue().last_typed;
    bool raw = kbd_queue().last_raw;
    // The text a script can match starts after the last byte sent.
    serial_driver().rx_history = 0;
    switch (raw ? -1 : byte) {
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
            kbd_queue().unget(byte, typed, raw);
            break;
        }
        if (!com_put(raw ? byte : byte & 0x7F)) {
            // Nobody takes it: the key is dropped, and the user hears so (once for the
            // bytes of a UTF-8 character).
            if (typed || (raw && (byte & 0xC0) != 0x80)) con_putc(7);
            break;
        }
        if (settings().duplex == DUPLEX_HALF) {
            if (raw)
                receive_byte(t.utf8_echoed, byte, false);
            else
                display_rx_char(byte);
        }
        if (typed) line_record(byte);
        break;
    }
}

// The transmit step of a pass: XOFF while the ring is nearly full (Flow ON), else the
// next queued byte.
void transmit_step(bool flow) {
    TermState& t = term_state();
    if (!com_tx_ready()) return;
    if (flow && RX_RING_SIZE - serial_driver().count < FLOW_XOFF_FREE_CELLS) {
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

// The ring is empty: the XON owed goes out, and a line that hung up is dealt with.
void ring_emptied() {
    TermState& t = term_state();
    if (t.xoff_sent) {
        com_put(XON);
        t.xoff_sent = false;
    }
    com_check_hang_up();
}

bool capturing() {
    const TransferState& x = transfer();
    return x.capture_char && (x.state == TRANSFER_LOGGING ||
                              (x.state == TRANSFER_GETTING && settings().protocol == PROTOCOL_TEXT));
}

// The printable characters at the front of the ring that the emulation can draw as one
// run: they stay on the cursor's row, and nothing among them is a control or part of a
// sequence.
int printable_run() {
    const SerialDriver& d = serial_driver();
    int room = emu_text_room();
    if (room <= 0 || escape().state != ESC_NONE) return 0;
    // A UTF-8 host's characters beyond ASCII, and what follows a sequence begun, go
    // through the decoder.
    bool utf8 = decoding();
    if (utf8 && utf8_pending(term_state().utf8_received)) return 0;
    int n = std::min({d.count, room, RX_RING_SIZE - d.get});
    int run = 0;
    while (run < n) {
        uint8_t raw = d.rx_ring[static_cast<size_t>(d.get + run)];
        if (utf8 && raw >= 0x80) break;
        uint8_t c = raw & 0x7F;
        if (c < 32 || c == 127) break;
        run++;
    }
    return run;
}

// Received characters straight from the ring to the emulation, as long as nothing else
// needs a pass: no byte waits to go out and nothing is captured.
void show_text_runs() {
    int type = term_type();
    if (type != TERM_VT100 && type != TERM_VT52) return;
    uint8_t text[EMU_COLS];
    for (;;) {
        int run = printable_run();
        if (run == 0) return;
        com_get_piece(text, run);
        for (int i = 0; i < run; i++) text[i] &= 0x7F;
        emu_put_text(text, run);
    }
}

// Looks at the keyboard while a timed read waits: Esc cancels it, any other key is
// answered with the bell.
bool timed_read_cancelled() {
    if (!kbd_peek()) return false;
    if (key_code_of(kbd_read()) == KEY_ESC) return true;
    con_putc(7);
    return false;
}

// A notice of the line starts a line of its own, after what the remote left unfinished.
void report_line_event(const char* text) {
    const TermState& t = term_state();
    if (!(t.command_display && t.command_shown) && (vid_where() & 0xFF) != 0) term_printf("\r\n");
    show_message(0, "%s", text);
    // The status line says whether the line is there.
    status_line_update();
}

// The driver below is handed what it needs of the keyboard, the screen and the messages,
// and the transmit queue's waits the passes they wait by.
const bool hooks_installed = [] {
    serial_hooks() = SerialHooks{timed_read_cancelled, term_idle, report_line_event, status_line_update};
    send_hooks() = SendHooks{term_poll, term_idle, wait_char};
    return true;
}();

}  // namespace

bool term_can_transmit() {
    const TermState& t = term_state();
    return kbd_queue().count > 0 && !t.output_held;
}

int term_poll(int wanted) {
    TermState& t = term_state();
    SerialDriver& d = serial_driver();
    // A pass may run inside a piece (while an answer waits for room in the queue): the
    // screen is made whole, since this pass may show it.
    emu_defer_scrolls(false);
    // Asking the terminal for a key costs a system call: while received text streams it is
    // asked on every KEY_CHECK_PASSES-th pass only, a few microseconds apart.
    if (d.count == 0 || ++t.passes_since_key_check >= KEY_CHECK_PASSES) {
        t.passes_since_key_check = 0;
        if (kbd_peek()) kbd_handle_key();
    }
    // The line is read when the ring runs dry, and now and then while it drains, so that
    // the ring shows how far behind the line the screen is (for XOFF).
    if (d.count == 0 || t.taken_since_pump >= PUMP_TAKEN_CHARS) {
        t.taken_since_pump = 0;
        com_pump();
    }
    bool flow = settings().flow == FLOW_ON;
    transmit_step(flow);

    int byte = com_get();
    if (byte >= 0) {
        t.taken_since_pump++;
        // A byte of a UTF-8 character is no wanted character.
        bool eight_bit = byte >= 0x80 && decoding();
        int c = eight_bit ? -2 : byte & 0x7F;
        if (c != 0) {
            receive_byte(t.utf8_received, byte, flow);
            // The screen is flushed at most every 20 ms while text streams; looking at
            // the clock for that on every character would cost more than the character.
            if (++t.shown_since_present_check >= PRESENT_CHECK_CHARS) {
                t.shown_since_present_check = 0;
                pc::console().present_throttled();
            }
        }
        return wanted == -1 || c == (wanted & 0x7F) ? 1 : 0;
    }
    ring_emptied();
    return -1;
}

int term_poll_piece() {
    SerialDriver& d = serial_driver();
    term_state().passes_since_key_check = 0;
    if (kbd_peek()) kbd_handle_key();
    com_pump();
    term_state().taken_since_pump = 0;
    bool flow = settings().flow == FLOW_ON;
    transmit_step(flow);
    if (d.count == 0) {
        ring_emptied();
        return -1;
    }
    bool capture = capturing();
    while (d.count > 0) {
        if (kbd_queue().count > 0) {
            // A byte waits to go out: one character per pass, as term_poll takes them.
            // What it starts (command mode, the line editor) sees the screen whole.
            emu_defer_scrolls(false);
            transmit_step(flow);
            flow = settings().flow == FLOW_ON;
            capture = capturing();
        } else if (!capture) {
            // Nothing but the emulation looks at the screen until the piece is shown.
            emu_defer_scrolls(true);
            show_text_runs();
            if (d.count == 0) break;
        }
        int byte = com_get();
        if (byte > 0) receive_byte(term_state().utf8_received, byte, flow);
    }
    emu_defer_scrolls(false);
    pc::console().present_throttled();
    ring_emptied();
    return 0;
}

void term_idle(int timeout_ms) {
    pc::console().present();
    pc::console().wait_input(com_wait_fd(), com_wait_limit(timeout_ms));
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
            if (!term_can_transmit())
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

constexpr int STREAM_SETTLE_MS = 2;
constexpr int CALIBRATE_MS = 5;           // a few ticks of a millisecond clock: enough for figures that only estimate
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
    bool received = false;
    for (;;) {
        int r = term_poll_piece();
        if (r == -1 && !term_can_transmit()) {
            // Text was streaming a moment ago: more of it is likely to come at once, and the
            // screen is shown with it (at most every 20 ms) rather than after every piece.
            if (received && pc::console().wait_input(com_wait_fd(), STREAM_SETTLE_MS) != 0) {
                received = false;
                continue;
            }
            term_idle(-1);
        } else if (r == -1 && !com_tx_ready()) {
            term_idle(1);
        }
        received = r == 0;
    }
}
