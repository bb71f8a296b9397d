#include "kiv/transfer/xmodem.h"

#include "kiv/core/emulator.h"
#include "kiv/core/kbd_queue.h"
#include "kiv/core/main_loop.h"
#include "kiv/core/messages.h"
#include "kiv/core/serial_driver.h"
#include "kiv/core/transfer_state.h"
#include "kiv/core/video.h"
#include "kiv/transfer/crc.h"
#include "kiv/transfer/transfer_files.h"
#include "pc/machine.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <poll.h>
#include <string>
#include <vector>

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
// How long the line must be quiet before the far end counts as stopped, and how long
// that is waited for at most.
constexpr int64_t CANCEL_QUIET_MS = 300;
constexpr int64_t CANCEL_WAIT_MS = 3000;

// Bytes taken from the ring between two looks at the keyboard while the line streams.
constexpr int KEY_CHECK_BYTES = 256;

constexpr int READ_TIMED_OUT = -1, READ_ESC = -2;

// The timed read of the line, except that bytes already in the ring are taken at once:
// a block streams in without a system call per byte. Each byte asked for counts towards
// the next look at the keyboard (line_byte).
int next_byte(int seconds) {
    // A line that has hung up brings nothing more: no use waiting out the time.
    if (serial_driver().count == 0 && serial_driver().hung_up) return READ_TIMED_OUT;
    xmodem_state().taken_since_key_check++;
    if (serial_driver().count > 0) return com_get();
    // Waited out a second at a time, so that a line that hangs up meanwhile ends it.
    for (int s = 0; s < seconds; s++) {
        int b = com_get_timed(1);
        if (b != READ_TIMED_OUT || serial_driver().hung_up) return b;
    }
    return READ_TIMED_OUT;
}

// next_byte, after a look at the keyboard once KEY_CHECK_BYTES bytes have been taken
// since the last: Esc ends even a flood that never pauses, where the timed read never
// waits and so never asks. The bytes inside a block are read with next_byte alone: the
// look comes at the next block start, after the block has been answered, so that it
// does not hold the answer up.
int line_byte(int seconds) {
    if (xmodem_state().taken_since_key_check >= KEY_CHECK_BYTES) {
        xmodem_state().taken_since_key_check = 0;
        const SerialHooks& hooks = serial_hooks();
        if (hooks.cancelled && hooks.cancelled()) return READ_ESC;
    }
    return next_byte(seconds);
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

// Waits until the line has been quiet for CANCEL_QUIET_MS, for CANCEL_WAIT_MS at most.
// What arrives meanwhile is dropped, and Esc ends the wait sooner; or, when `show`, it is
// shown, and a key typed ends the wait and is left to the main loop: the user types to
// the prompt shown.
void until_quiet(bool show) {
    pc::Clock& clock = pc::clock();
    const SerialHooks& hooks = serial_hooks();
    int64_t start = clock.monotonic_ms();
    int64_t quiet_since = start;
    for (;;) {
        com_pump();
        int64_t now = clock.monotonic_ms();
        if (serial_driver().count > 0) {
            uint8_t piece[RX_RING_SIZE];
            int n = com_get_piece(piece, RX_RING_SIZE);
            for (int i = 0; show && i < n; i++) display_rx_char(piece[i]);
            quiet_since = now;
        }
        int64_t left = std::min(CANCEL_QUIET_MS - (now - quiet_since), CANCEL_WAIT_MS - (now - start));
        if (left <= 0 || serial_driver().hung_up) return;
        if (show) {
            // A key typed means the user has seen what they wait for.
            if (pc::console().key_waiting()) return;
            pc::console().wait_input(com_wait_fd(), static_cast<int>(left));
            continue;
        }
        if (hooks.cancelled && hooks.cancelled()) return;
        if (hooks.idle)
            hooks.idle(static_cast<int>(left));
        else
            pc::console().wait_input(com_wait_fd(), static_cast<int>(left));
    }
}

// What the far end had on its way when the transfer ended (the rest of a block) is
// dropped, not shown as garbage, until it has stopped sending and waits for an answer.
void drop_until_quiet() { until_quiet(false); }

// Tells the far end to stop, so that it does not hold the line with its retries long
// after this side has given up. A sender stops at the first two Ctrl-X, reading them one
// at a time, and the shell after it gets whatever follows: so the others go only once it
// has stopped (its terminal edits lines again by then), each erased by a backspace.
// Meanwhile what arrives (its last words, the shell's prompt) is shown.
void cancel_remote() {
    for (int i = 0; i < CANCEL_FIRST; i++) com_put_wait(CAN);
    until_quiet(true);
    for (int i = CANCEL_FIRST; i < CANCEL_COUNT; i++) com_put_wait(CAN);
    for (int i = 0; i < CANCEL_COUNT; i++) com_put_wait(BACKSPACE);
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

// `n` bytes of a block into `out`: what has already arrived is taken from the ring in one
// piece, counted as next_byte counts it, and a byte that has not is waited for. 1 when
// all came, 0 when one did not, READ_ESC on Esc.
int block_bytes(uint8_t* out, int n) {
    for (int have = 0; have < n;) {
        int k = com_get_piece(out + have, n - have);
        xmodem_state().taken_since_key_check += k;
        have += k;
        if (have == n) break;
        int c = next_byte(BYTE_WAIT_S);
        if (c < 0) return c == READ_ESC ? READ_ESC : 0;
        out[have++] = static_cast<uint8_t>(c);
    }
    return 1;
}

// Receives one block's `size` data bytes and its check into `block`: the checksum, or
// the CRC-16 (high byte first) when `crc`. 1 when the check matches, 0 when it does not
// or a byte did not come, READ_ESC on Esc.
int read_block_data(uint8_t* block, int size, bool crc) {
    std::array<uint8_t, 2> check{};
    int got = block_bytes(block, size);
    if (got == 1) got = block_bytes(check.data(), crc ? 2 : 1);
    if (got != 1) return got;
    if (crc) return (check[0] << 8 | check[1]) == crc16(block, static_cast<size_t>(size)) ? 1 : 0;
    unsigned sum = 0;
    for (int i = 0; i < size; i++) sum += block[i];
    return check[0] == (sum & 0xFF) ? 1 : 0;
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

namespace {

// Where a receive stands; the steps below move it on.
struct Receive {
    std::array<uint8_t, XMODEM_1K_BLOCK> block{};
    int blocks = 0, tries = 0, errors = 0, last_good = 0;
    long bytes = 0;
    // CRC blocks are asked for first; a sender that answers none of CRC_ASKS requests
    // knows only the checksum, and gets the NAK of the plain exchange.
    bool crc = true;
    int crc_asks = 1;
    const char* reason = nullptr;   // why it ends early
    bool ended = false;             // the sender's EOT came
    bool sender_seen = false;       // a block start came: an XModem sender is there
    int64_t block_at_ms = 0;        // when the last new block came, or the receive began
};

// A CRC receive whose sender has shown itself ends when no new block has come for this
// long, however its errors come; the checksum exchange keeps its count of ten tries alone.
constexpr int64_t CRC_STALL_MS = 45000;

bool stalled(const Receive& r) {
    return r.crc && r.sender_seen && pc::clock().monotonic_ms() - r.block_at_ms >= CRC_STALL_MS;
}

bool asking_crc(const Receive& r) { return r.crc && !r.sender_seen && r.crc_asks <= CRC_ASKS; }

// Whether the line stays silent for BYTE_WAIT_S after an EOT. A sender's EOT comes alone,
// and it waits for the answer; a byte of a block whose start was lost reads as an EOT
// when the line damaged it so, and the rest of the block follows it at once, though not
// always before the ring is looked at.
bool silence_after_eot() {
    pc::Clock& clock = pc::clock();
    int64_t until = clock.monotonic_ms() + BYTE_WAIT_S * 1000;
    for (;;) {
        if (com_rx_count() > 0) return false;
        int64_t left = until - clock.monotonic_ms();
        if (left <= 0 || serial_driver().hung_up) return true;
        pc::console().wait_input(com_wait_fd(), static_cast<int>(left));
    }
}

// Reads up to a block start: SOH, STX, EOT, READ_TIMED_OUT or READ_ESC.
int wait_block_start(const Receive& r) {
    for (;;) {
        int c = line_byte7(asking_crc(r) ? CRC_ASK_WAIT_S : r.tries == 0 ? FIRST_BLOCK_WAIT_S : RETRY_WAIT_S);
        if (c < 0 || c == SOH || c == STX) return c;
        // An EOT with more bytes behind it is noise inside a block whose start was lost,
        // and must not end the file early.
        if (c == EOT && silence_after_eot()) return c;
    }
}

enum class Block { TAKEN, REPEATED, BAD, CANCELLED, WRITE_FAILED };

// The rest of a block of `size` bytes after its SOH or STX; a block taken is written to
// the local file.
Block receive_block(Receive& r, int size) {
    int number = next_byte(BYTE_WAIT_S);
    int complement = number == READ_ESC ? READ_ESC : next_byte(BYTE_WAIT_S);
    if (complement == READ_ESC) return Block::CANCELLED;
    if (number < 0 || complement < 0 || number + complement != 255) return Block::BAD;
    if (number == r.last_good) {
        // The sender did not hear the ACK of this block: hear it again, keep it once.
        return drain_line() ? Block::REPEATED : Block::CANCELLED;
    }
    if (number != ((r.last_good + 1) & 0xFF)) return Block::BAD;
    int good = read_block_data(r.block.data(), size, r.crc);
    if (good == READ_ESC) return Block::CANCELLED;
    if (good != 1) return Block::BAD;
    r.tries = 0;
    r.last_good = number;
    r.block_at_ms = pc::clock().monotonic_ms();
    if (std::fwrite(r.block.data(), 1, static_cast<size_t>(size), transfer_file().file) != static_cast<size_t>(size))
        return Block::WRITE_FAILED;
    r.bytes += size;
    return Block::TAKEN;
}

// A block that did not come (whole) is asked for again once the line is quiet. False on Esc.
bool ask_again(Receive& r) {
    r.tries++;
    // Failures while waiting for the first block are not errors of the transfer.
    if (r.blocks > 0) r.errors++;
    if (!drain_line()) return false;
    com_put_wait(NAK);
    show_progress(r.blocks, r.tries, r.errors);
    return true;
}

// One block start waited for, and what came handled.
void receive_step(Receive& r) {
    bool asking = asking_crc(r);
    int c = wait_block_start(r);
    if (asking && c == READ_TIMED_OUT) {
        r.crc = r.crc_asks < CRC_ASKS;
        r.crc_asks++;
        com_put_wait(r.crc ? CRC_REQUEST : NAK);
        return;
    }
    if (c == READ_ESC) {
        r.reason = REASON_CANCELLED;
        return;
    }
    if (c == EOT) {
        r.ended = true;
        return;
    }
    if (c == SOH || c == STX) {
        r.sender_seen = true;
        switch (receive_block(r, c == STX ? XMODEM_1K_BLOCK : XMODEM_BLOCK)) {
        case Block::TAKEN:
            com_put_wait(ACK);
            r.blocks++;
            show_progress(r.blocks, r.tries, r.errors);
            return;
        case Block::REPEATED:
            com_put_wait(ACK);
            return;
        case Block::CANCELLED:
            r.reason = REASON_CANCELLED;
            return;
        case Block::WRITE_FAILED:
            r.reason = REASON_WRITE;
            return;
        case Block::BAD:
            break;
        }
    }
    if (!ask_again(r)) r.reason = REASON_CANCELLED;
}

// The end: the EOT answered, the file kept or not, the result line, the sender told.
bool end_receive(Receive& r) {
    if (r.ended)
        com_put_wait(ACK);
    else if (!r.reason)
        r.reason = REASON_ERRORS;
    // Cancel characters go only to a sender that has shown itself: a shell would echo them.
    bool tell_sender = r.reason && r.sender_seen;
    if (tell_sender) drop_until_quiet();
    std::string kept;
    if (!finish_receive_file(r.reason == nullptr, r.bytes, kept) && !r.reason) r.reason = REASON_WRITE;
    show_result(r.reason, kept, r.bytes);
    if (tell_sender) cancel_remote();
    return r.reason == nullptr;
}

}  // namespace

bool xmodem_receive() {
    Receive r;
    xmodem_state().taken_since_key_check = 0;
    progress_reset();
    show_progress(0, 0, 0);
    com_put_wait(CRC_REQUEST);
    r.block_at_ms = pc::clock().monotonic_ms();
    while (!r.ended && !r.reason && r.tries < XMODEM_MAX_TRIES && !stalled(r)) receive_step(r);
    return end_receive(r);
}

namespace {

// lrzsz's rx throws its input away right after each answer: a block that is on its way
// by then is lost, and costs the receiver's time-out. Where the line shows such flushes
// (a pseudo-terminal), what goes out after an answer waits for the flush that follows it,
// briefly, once the receiver has shown that it flushes.
constexpr int FLUSH_WAIT_MS = 1000;

// Just before the receiver may answer.
void answer_due() { xmodem_state().receiver_flushes.mark = com_far_flushes(); }

// Before the next transmission.
void before_sending() {
    ReceiverFlushes& f = xmodem_state().receiver_flushes;
    if (f.mark < 0) return;
    if (f.seen) receiver_flush_wait_ms(FLUSH_WAIT_MS);
    f.seen = com_far_flushes() > f.mark;
}

// Sends one block until the receiver takes it: 1 accepted, 0 not after ten tries,
// READ_ESC on Esc. `errors` counts every transmission but the first of each block.
// A block is `size` bytes of `block` (128 or 1024), with the CRC-16 when `crc`.
int send_block(const uint8_t* block, int size, bool crc, int number, int& errors) {
    std::vector<uint8_t> frame;
    frame.push_back(size == XMODEM_1K_BLOCK ? STX : SOH);
    frame.push_back(static_cast<uint8_t>(number & 0xFF));
    frame.push_back(static_cast<uint8_t>(255 - (number & 0xFF)));
    frame.insert(frame.end(), block, block + size);
    if (crc) {
        uint16_t check = crc16(block, static_cast<size_t>(size));
        frame.push_back(static_cast<uint8_t>(check >> 8));
        frame.push_back(static_cast<uint8_t>(check & 0xFF));
    } else {
        unsigned sum = 0;
        for (int i = 0; i < size; i++) sum += block[i];
        frame.push_back(static_cast<uint8_t>(sum & 0xFF));
    }
    for (int tries = 0; tries < XMODEM_MAX_TRIES;) {
        show_progress(number, tries, errors);
        before_sending();
        com_put_piece(frame.data(), static_cast<int>(frame.size()) - 1);
        // The receiver cannot answer before the checksum: what it said until now is no
        // answer to this block.
        answer_due();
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

// The character term_poll took last (as the ring keeps it, folded to upper case).
int last_taken() {
    const SerialDriver& d = serial_driver();
    return d.rx_ring[static_cast<size_t>((d.get + RX_RING_SIZE - 1) % RX_RING_SIZE)] & 0x7F;
}

// Waits until the line has been silent for 1.5 s, showing what arrives, as wait_quiet
// does; returns the last character before the silence when it asks for blocks (NAK, or
// `C` for CRC blocks), else 0. A receiver started by the SendCommand asks at once and
// then only after its own time-out, so the ask that arrives while the remote's command
// line settles is the start signal.
int quiet_until_ask() {
    pc::Clock& clock = pc::clock();
    int64_t quiet_since = clock.monotonic_ms();
    int last_ask = 0;
    for (;;) {
        int r = term_poll(-1);
        int64_t now = clock.monotonic_ms();
        if (r >= 0) {
            quiet_since = now;
            int c = last_taken();
            last_ask = c == NAK || c == CRC_REQUEST ? c : 0;
            continue;
        }
        int64_t left = SEND_QUIET_TENTHS * 100 - (now - quiet_since);
        if (left <= 0) return last_ask;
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
    if (reason && tell_remote) drop_until_quiet();
    show_result(reason);
    if (reason && tell_remote) cancel_remote();
    return reason == nullptr;
}

}  // namespace

void receiver_answer_due() { answer_due(); }
void receiver_flush_wait() { before_sending(); }

void receiver_flush_wait_ms(int ms) {
    const ReceiverFlushes& f = xmodem_state().receiver_flushes;
    pc::Clock& clock = pc::clock();
    int64_t until = clock.monotonic_ms() + ms;
    for (;;) {
        if (com_far_flushes() > f.mark || serial_driver().hung_up) return;
        int64_t left = until - clock.monotonic_ms();
        if (left <= 0) return;
        pollfd line{com_wait_fd(), POLLIN, 0};
        poll(&line, 1, static_cast<int>(left));
    }
}

bool xmodem_send(std::FILE* file, bool one_k) {
    xmodem_state().taken_since_key_check = 0;
    xmodem_state().receiver_flushes = ReceiverFlushes{};
    answer_due();
    int ask = quiet_until_ask();
    progress_reset();
    show_progress(0, 0, 0);

    for (int tries = 0; ask == 0;) {
        int c = line_byte7(ANSWER_WAIT_S);
        if (c == NAK || c == CRC_REQUEST) {
            ask = c;
            break;
        }
        // The receiver has not asked for anything yet: there is no one to tell.
        if (c == READ_ESC) return end_send(REASON_CANCELLED, false);
        if (c == READ_TIMED_OUT) {
            tries++;
            show_progress(0, tries, 0);
            if (tries >= XMODEM_MAX_NAK_WAITS) return end_send(REASON_NO_NAK, false);
        }
    }

    // 1024-byte blocks go only to a receiver that asked for CRC blocks; the last piece
    // shorter than one of them goes in 128-byte blocks, as little padding as can be.
    bool crc = ask == CRC_REQUEST;
    std::array<uint8_t, XMODEM_1K_BLOCK> piece{};
    int errors = 0;
    for (int number = 1;;) {
        size_t want = one_k && crc ? XMODEM_1K_BLOCK : XMODEM_BLOCK;
        size_t n = std::fread(piece.data(), 1, want, file);
        if (n < want && std::ferror(file)) return end_send(REASON_READ, true);
        if (n == 0) break;
        int size = n == XMODEM_1K_BLOCK ? XMODEM_1K_BLOCK : XMODEM_BLOCK;
        std::fill(piece.begin() + static_cast<long>(n), piece.end(), CTRL_Z);
        for (size_t at = 0; at < n; at += static_cast<size_t>(size), number++) {
            int sent = send_block(piece.data() + at, size, crc, number, errors);
            if (sent == READ_ESC) return end_send(REASON_CANCELLED, true);
            // A block the receiver never took ends the send at once: the file is not whole.
            if (sent == 0) return end_send(REASON_ERRORS, true);
        }
    }

    for (int tries = 0; tries < XMODEM_MAX_TRIES; tries++) {
        before_sending();
        answer_due();
        com_put_wait(EOT);
        int c = line_byte7(ANSWER_WAIT_S);
        if (c == ACK) return end_send(nullptr, false);
        if (c == READ_ESC) return end_send(REASON_CANCELLED, true);
        // Every block was acknowledged, and the receiver has ended at the EOT: its ACK
        // can be lost when it flushes the line as it ends (on a pseudo-terminal), and
        // what answers now is the remote's shell, which another EOT would log out.
        bool gone = c == READ_TIMED_OUT ? serial_driver().hung_up : c != NAK;
        if (gone) {
            // The result line first: written at the start of the cursor's line, it would
            // cover the shell's prompt.
            bool whole = end_send(nullptr, false);
            if (c >= 0) display_rx_char(c);
            return whole;
        }
    }
    return end_send(REASON_ERRORS, true);
}
