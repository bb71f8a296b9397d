#include "kiv/transfer/xmodem.h"

#include "kiv/core/emulator.h"
#include "kiv/core/kbd_queue.h"
#include "kiv/core/main_loop.h"
#include "kiv/core/messages.h"
#include "kiv/core/serial_driver.h"
#include "kiv/core/transfer_state.h"
#include "kiv/core/video.h"
#include "kiv/transfer/transfer_files.h"
#include "pc/machine.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

XmodemState& xmodem_state() {
    static XmodemState x;
    return x;
}

namespace {

constexpr const char* REASON_WRITE = "Error writing local file";
constexpr const char* REASON_ERRORS = "Too many errors";
constexpr const char* REASON_CANCELLED = "Cancelled";
constexpr const char* REASON_NO_NAK = "No NAK from remote";
constexpr const char* REASON_READ = "Error reading local file";

constexpr int FIRST_BLOCK_WAIT_S = 5;   // for the block start while nothing has gone wrong
constexpr int RETRY_WAIT_S = 10;        // for the block start after an error
constexpr int BYTE_WAIT_S = 1;          // for each byte inside a block, and the silence
constexpr int ANSWER_WAIT_S = 10;       // for the receiver's NAK or ACK
constexpr int SEND_QUIET_TENTHS = 15;
constexpr int CANCEL_DRAIN_MS = 3000;

// Bytes taken from the ring between two looks at the keyboard while the line streams.
constexpr int KEY_CHECK_BYTES = 256;

constexpr int READ_TIMED_OUT = -1, READ_ESC = -2;

// The timed read of the line, except that bytes already in the ring are taken at once:
// a block streams in without a system call per byte. The keyboard is still asked every
// KEY_CHECK_BYTES bytes, so that Esc ends even a flood that never pauses.
int line_byte(int seconds) {
    // A line that has hung up brings nothing more: no use waiting out the time.
    if (serial_driver().count == 0 && serial_driver().hung_up) return READ_TIMED_OUT;
    if (serial_driver().count > 0) {
        if (++xmodem_state().taken_since_key_check < KEY_CHECK_BYTES) return com_get();
        xmodem_state().taken_since_key_check = 0;
        const SerialHooks& hooks = serial_hooks();
        if (hooks.cancelled && hooks.cancelled()) return READ_ESC;
        return com_get();
    }
    // Waited out a second at a time, so that a line that hangs up meanwhile ends it.
    for (int s = 0; s < seconds; s++) {
        int b = com_get_timed(1);
        if (b != READ_TIMED_OUT || serial_driver().hung_up) return b;
    }
    return READ_TIMED_OUT;
}

int line_byte7(int seconds) {
    int b = line_byte(seconds);
    return b >= 0 ? (b & 0x7F) : b;
}

// Drops what arrives until the line has been silent for a second. False on Esc.
bool drain_line() {
    for (;;) {
        int b = line_byte(BYTE_WAIT_S);
        if (b == READ_ESC) return false;
        if (b == READ_TIMED_OUT) return true;
    }
}

// Tells the far end to stop, so that it does not hold the line with its retries long
// after this side has given up.
void cancel_remote() {
    for (int i = 0; i < CANCEL_COUNT; i++) com_put_wait(CAN);
    // What the remote had on its way still comes: dropped, not shown as garbage, until
    // the line is silent (for a few seconds at most; Esc ends it sooner).
    int64_t until = pc::clock().monotonic_ms() + CANCEL_DRAIN_MS;
    while (pc::clock().monotonic_ms() < until) {
        int b = line_byte(BYTE_WAIT_S);
        if (b == READ_ESC || b == READ_TIMED_OUT) break;
    }
    com_flush_rx();
}

void progress_reset() { xmodem_state().progress = ProgressLine{}; }

bool getting() { return transfer().state == TRANSFER_GETTING; }

// The start of the cursor's line. The Debug view would show a CR by its name.
void line_start() {
    if (term_type() == TERM_DEBUG)
        vid_goto(vid_where() & 0xFF00);
    else
        term_putc('\r');
}

// Receives one block's data and checksum into `block`; 1 when the checksum matches, 0
// when it does not or a byte did not come, READ_ESC on Esc.
int read_block_data(std::array<uint8_t, XMODEM_BLOCK>& block) {
    unsigned sum = 0;
    for (uint8_t& b : block) {
        int c = line_byte(BYTE_WAIT_S);
        if (c < 0) return c == READ_ESC ? READ_ESC : 0;
        b = static_cast<uint8_t>(c);
        sum += b;
    }
    int check = line_byte(BYTE_WAIT_S);
    if (check == READ_ESC) return READ_ESC;
    return check == static_cast<int>(sum & 0xFF) ? 1 : 0;
}

}  // namespace

void show_progress(int block, int tries, int errors) {
    // Drawn at once when something went wrong; otherwise at most every 100 ms, so that
    // the screen never slows a stream of blocks.
    int64_t now = pc::clock().monotonic_ms();
    ProgressLine& progress = xmodem_state().progress;
    bool changed = tries != progress.tries || errors != progress.errors;
    if (!changed && now - progress.drawn_at_ms < PROGRESS_INTERVAL_MS) return;
    progress.drawn_at_ms = now;
    progress.tries = tries;
    progress.errors = errors;

    char text[140];
    std::snprintf(text, sizeof text, "%ssector %d: %d tries, %d errors.  Press [Esc] to cancel.",
                  getting() ? " -- Getting " : "-- Sending ", block, tries, errors);
    int where = vid_where();
    screen_print_at((where >> 8) + 1, "%s", text);
    vid_goto(where);
}

void show_result(const char* reason, const std::string& kept, long kept_bytes) {
    line_start();
    term_printf("-- %s %s ", getting() ? "Get" : "Send", transfer().local_name.c_str());
    if (reason)
        term_printf("FAILED: %s.", reason);
    else
        term_printf("completed.");
    if (!kept.empty()) term_printf(" %ld bytes kept in %s.", kept_bytes, kept.c_str());
    vid_fill(' ', 7, VID_COLS - (vid_where() & 0xFF));
    term_printf("\r\n");
}

bool xmodem_receive() {
    std::array<uint8_t, XMODEM_BLOCK> block{};
    int blocks = 0, tries = 0, errors = 0, last_good = 0;
    const char* reason = nullptr;
    bool ended = false;
    bool sender_seen = false;   // a block start came: an XModem sender is there
    xmodem_state().taken_since_key_check = 0;
    progress_reset();
    show_progress(0, 0, 0);
    com_put_wait(NAK);

    while (!ended && !reason && tries < XMODEM_MAX_TRIES) {
        int c = 0;
        for (;;) {
            c = line_byte7(tries == 0 ? FIRST_BLOCK_WAIT_S : RETRY_WAIT_S);
            if (c < 0 || c == SOH) break;
            // A sender's EOT comes alone; one with more bytes behind it is noise inside
            // a block whose start was lost, and must not end the file early.
            if (c == EOT && com_rx_count() == 0) break;
        }
        if (c == READ_ESC) {
            reason = REASON_CANCELLED;
            break;
        }
        if (c == EOT) {
            ended = true;
            break;
        }
        bool error = c == READ_TIMED_OUT;
        if (c == SOH) {
            sender_seen = true;
            int number = line_byte(BYTE_WAIT_S);
            int complement = number == READ_ESC ? READ_ESC : line_byte(BYTE_WAIT_S);
            if (complement == READ_ESC) {
                reason = REASON_CANCELLED;
                break;
            }
            if (number < 0 || complement < 0 || number + complement != 255) {
                error = true;
            } else if (number == ((last_good + 1) & 0xFF)) {
                int good = read_block_data(block);
                if (good == READ_ESC) {
                    reason = REASON_CANCELLED;
                    break;
                }
                if (good == 1) {
                    tries = 0;
                    last_good = number;
                    if (std::fwrite(block.data(), 1, block.size(), transfer_file().file) != block.size()) {
                        reason = REASON_WRITE;
                        break;
                    }
                    com_put_wait(ACK);
                    blocks++;
                    show_progress(blocks, tries, errors);
                    continue;
                }
                error = true;
            } else if (number == last_good) {
                // The sender did not hear the ACK of this block: hear it again, keep it once.
                if (!drain_line()) {
                    reason = REASON_CANCELLED;
                    break;
                }
                com_put_wait(ACK);
                continue;
            } else {
                error = true;
            }
        }
        if (error) {
            tries++;
            // Failures while waiting for the first block are not errors of the transfer.
            if (blocks > 0) errors++;
            if (!drain_line()) {
                reason = REASON_CANCELLED;
                break;
            }
            com_put_wait(NAK);
            show_progress(blocks, tries, errors);
        }
    }

    if (ended)
        com_put_wait(ACK);
    else if (!reason)
        reason = REASON_ERRORS;
    // Cancel characters go only to a sender that has shown itself: a shell would echo them.
    if (reason && sender_seen) cancel_remote();
    long bytes = static_cast<long>(blocks) * XMODEM_BLOCK;
    std::string kept;
    if (!finish_receive_file(reason == nullptr, bytes, kept) && !reason) reason = REASON_WRITE;
    show_result(reason, kept, bytes);
    return reason == nullptr;
}

namespace {

// Sends one block until the receiver takes it: 1 accepted, 0 not after ten tries,
// READ_ESC on Esc. `errors` counts every transmission but the first of each block.
int send_block(const std::array<uint8_t, XMODEM_BLOCK>& block, int number, int& errors) {
    unsigned sum = 0;
    for (uint8_t b : block) sum += b;
    std::array<uint8_t, XMODEM_BLOCK + 4> frame{};
    frame[0] = SOH;
    frame[1] = static_cast<uint8_t>(number & 0xFF);
    frame[2] = static_cast<uint8_t>(255 - (number & 0xFF));
    std::copy(block.begin(), block.end(), frame.begin() + 3);
    frame[XMODEM_BLOCK + 3] = static_cast<uint8_t>(sum & 0xFF);
    for (int tries = 0; tries < XMODEM_MAX_TRIES;) {
        show_progress(number, tries, errors);
        for (size_t i = 0; i + 1 < frame.size(); i++) com_put_wait(frame[i]);
        // Whatever the receiver said before it saw this block is no answer to it.
        com_flush_rx();
        com_put_wait(frame.back());
        tries++;
        errors++;
        int c = line_byte7(ANSWER_WAIT_S);
        if (c == ACK) {
            errors--;
            return 1;
        }
        if (c == READ_ESC) return READ_ESC;
    }
    errors--;
    return 0;
}

// Waits until the line has been silent for 1.5 s, showing what arrives, as wait_quiet
// does; true when the last character before the silence was a NAK. A receiver started
// by the SendCommand asks at once and then only after its own time-out, so the NAK that
// arrives while the remote's command line settles is the start signal.
bool quiet_until_nak() {
    pc::Clock& clock = pc::clock();
    int64_t quiet_since = clock.monotonic_ms();
    bool last_was_nak = false;
    for (;;) {
        int r = term_poll(NAK);
        int64_t now = clock.monotonic_ms();
        if (r >= 0) {
            quiet_since = now;
            last_was_nak = r == 1;
            continue;
        }
        int64_t left = SEND_QUIET_TENTHS * 100 - (now - quiet_since);
        if (left <= 0) return last_was_nak;
        // Bytes still waiting to go out (the end of the SendCommand) are sent first.
        if (kbd_queue().count == 0 || term_state().output_held)
            term_idle(static_cast<int>(left));
        else if (!com_tx_ready())
            term_idle(1);
    }
}

// The end of a send: the result line, and the receiver told to stop when it may still
// be waiting for blocks.
bool end_send(const char* reason, bool tell_remote) {
    if (reason && tell_remote) cancel_remote();
    show_result(reason);
    return reason == nullptr;
}

}  // namespace

bool xmodem_send(std::FILE* file) {
    xmodem_state().taken_since_key_check = 0;
    bool asked = quiet_until_nak();
    progress_reset();
    show_progress(0, 0, 0);

    for (int tries = 0; !asked;) {
        int c = line_byte7(ANSWER_WAIT_S);
        if (c == NAK) break;
        // The receiver has not asked for anything yet: there is no one to tell.
        if (c == READ_ESC) return end_send(REASON_CANCELLED, false);
        if (c == READ_TIMED_OUT) {
            tries++;
            show_progress(0, tries, 0);
            if (tries >= XMODEM_MAX_NAK_WAITS) return end_send(REASON_NO_NAK, false);
        }
    }

    std::array<uint8_t, XMODEM_BLOCK> block{};
    int errors = 0;
    for (int number = 1;; number++) {
        size_t n = std::fread(block.data(), 1, block.size(), file);
        if (n < block.size() && std::ferror(file)) return end_send(REASON_READ, true);
        if (n == 0) break;
        for (size_t i = n; i < block.size(); i++) block[i] = CTRL_Z;
        int sent = send_block(block, number, errors);
        if (sent == READ_ESC) return end_send(REASON_CANCELLED, true);
        // A block the receiver never took ends the send at once: the file is not whole.
        if (sent == 0) return end_send(REASON_ERRORS, true);
    }

    for (int tries = 0; tries < XMODEM_MAX_TRIES; tries++) {
        com_put_wait(EOT);
        int c = line_byte7(ANSWER_WAIT_S);
        if (c == ACK) return end_send(nullptr, false);
        if (c == READ_ESC) return end_send(REASON_CANCELLED, true);
        // Every block was acknowledged, and the receiver has ended at the EOT: its ACK
        // can be lost when it flushes the line as it ends (on a pseudo-terminal), and
        // what answers now is the remote's shell, which another EOT would log out.
        bool gone = c == READ_TIMED_OUT ? serial_driver().hung_up : c != NAK;
        if (gone) {
            if (c >= 0) display_rx_char(c);
            return end_send(nullptr, false);
        }
    }
    return end_send(REASON_ERRORS, true);
}
