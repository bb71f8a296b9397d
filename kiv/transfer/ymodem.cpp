#include "kiv/transfer/ymodem.h"

#include "kiv/core/serial_driver.h"
#include "kiv/core/status_line.h"
#include "kiv/core/transfer_state.h"
#include "kiv/transfer/block_line.h"
#include "kiv/transfer/crc.h"
#include "kiv/transfer/transfer_files.h"
#include "kiv/transfer/xmodem.h"

#include "pc/machine.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace {

constexpr int BLOCK_WAIT_MS = 10000;
constexpr int BYTE_WAIT_MS = 1000;
constexpr int ASK_WAIT_MS = 3000;
constexpr int START_WAIT_MS = 60000;   // for the receiver's first C
// A receiver asks again after ten seconds of silence: a sender's waits for its next word
// are longer, all told, however much noise comes meanwhile.
constexpr int C_WAIT_MS = 25000;
constexpr int END_WAIT_MS = 15000;
// Either side ends a file when no block has been taken for this long, however its errors
// come: a line gone bad ends the transfer within a minute.
constexpr int64_t STALL_MS = 45000;
// After a block that had to go again, blocks of 128 bytes, until this many went at once.
constexpr int SHORT_BLOCK_RUN = 16;
constexpr int MAX_TRIES = 10;
constexpr int ASK_TRIES = 20;
constexpr int FLUSH_AFTER_C_MS = 1000;
constexpr int FIRST_FLUSH_AFTER_C_MS = 200;

constexpr const char* REASON_WRITE = "Error writing local file";
constexpr const char* REASON_ERRORS = "Too many errors";
constexpr const char* REASON_CANCELLED = "Cancelled";
constexpr const char* REASON_READ = "Error reading local file";
constexpr const char* REASON_NO_ANSWER = "No answer from remote";

enum : int { GOT_BLOCK = 0, GOT_EOT = 1, GOT_BAD = 2, GOT_TIMEOUT = 3, GOT_ESC = 4, GOT_CAN = 5 };

struct Block {
    int number = 0;
    int size = 0;
    std::array<uint8_t, XMODEM_1K_BLOCK> data{};
};

void put_byte(uint8_t b) { BlockLine::put(&b, 1); }

class YLine {
public:
    // Waits up to `wait_ms` for a block, an EOT or the sender's cancel.
    int get_block(Block& b, int wait_ms) {
        int c = 0;
        int cans = 0;
        for (;;) {
            c = line_.get(wait_ms);
            if (c == LINE_ESC) return GOT_ESC;
            if (c == LINE_TIMED_OUT) return GOT_TIMEOUT;
            if (c == SOH || c == STX || c == EOT) break;
            if (c == CAN) {
                if (++cans >= 2) return GOT_CAN;
                continue;
            }
            cans = 0;
        }
        if (c == EOT) return GOT_EOT;
        b.size = c == STX ? XMODEM_1K_BLOCK : XMODEM_BLOCK;
        int number = line_.get(BYTE_WAIT_MS);
        int complement = line_.get(BYTE_WAIT_MS);
        if (number == LINE_ESC || complement == LINE_ESC) return GOT_ESC;
        if (number < 0 || complement < 0 || number + complement != 255) return drained(GOT_BAD);
        b.number = number;
        for (int i = 0; i < b.size; i++) {
            int d = line_.get(BYTE_WAIT_MS);
            if (d == LINE_ESC) return GOT_ESC;
            if (d < 0) return drained(GOT_BAD);
            b.data[static_cast<size_t>(i)] = static_cast<uint8_t>(d);
        }
        unsigned check = 0;
        for (int i = 0; i < 2; i++) {
            int d = line_.get(BYTE_WAIT_MS);
            if (d == LINE_ESC) return GOT_ESC;
            if (d < 0) return drained(GOT_BAD);
            check = check << 8 | static_cast<unsigned>(d);
        }
        if (check != crc16(b.data.data(), static_cast<size_t>(b.size))) return drained(GOT_BAD);
        return GOT_BLOCK;
    }

    // The next byte (an answer), LINE_TIMED_OUT or LINE_ESC.
    int answer(int wait_ms) { return line_.get(wait_ms); }

    int drained(int result) { return line_.drain(BYTE_WAIT_MS, BLOCK_WAIT_MS) ? result : GOT_ESC; }

private:
    BlockLine line_;
};

FileOffer parse_block0(const Block& b) { return parse_file_offer(b.data.data(), static_cast<size_t>(b.size)); }

void cancel_far_end(YLine& y) {
    y.drained(0);
    block_line_cancel_remote();
}

class Receiver {
public:
    bool run() {
        bool all = true;
        for (;;) {
            Block b;
            int got = ask(b);
            if (got != GOT_BLOCK) {
                show_result(got == GOT_ESC || got == GOT_CAN ? REASON_CANCELLED : REASON_ERRORS);
                if (got == GOT_ESC) cancel_far_end(y_);
                return false;
            }
            put_byte(ACK);
            FileOffer offer = parse_block0(b);
            if (offer.name.empty()) return all;
            int r = receive_file(offer);
            if (r < 0) return false;
            if (r == 0) all = false;
        }
    }

private:
    // C until block 0 comes: the result of get_block.
    int ask(Block& b) {
        for (int tries = 0; tries < ASK_TRIES; tries++) {
            put_byte(CRC_REQUEST);
            int got = y_.get_block(b, ASK_WAIT_MS);
            if (got == GOT_BLOCK && b.number == 0) return got;
            if (got == GOT_ESC || got == GOT_CAN) return got;
        }
        return GOT_TIMEOUT;
    }

    // 1 whole, 0 skipped, -1 failed (the batch ends).
    int receive_file(const FileOffer& offer) {
        std::string name = received_name(offer.name);
        TransferState& x = transfer();
        x.local_name = name.empty() ? offer.name : name;
        x.remote_name = offer.name;
        status_line_update();
        bool skip = name.empty();
        std::error_code error;
        if (!skip && std::filesystem::exists(name, error)) {
            const BatchHooks& hooks = batch_hooks();
            skip = !hooks.may_overwrite || !hooks.may_overwrite(name);
        }
        if (!skip && !open_receive_file()) skip = true;
        show_progress(0, 0, 0);
        put_byte(CRC_REQUEST);
        long written = 0;
        int last = 0, tries = 0, errors = 0, blocks = 0, eots = 0;
        int64_t block_at = pc::clock().monotonic_ms();   // when the last new block came
        const char* reason = nullptr;
        bool tell = false;
        for (;;) {
            Block b;
            int got = y_.get_block(b, BLOCK_WAIT_MS);
            // The EOT asked for again must be the next thing to come: an EOT that a
            // damaged byte made, answered by the block again, is forgotten.
            if (got != GOT_EOT) eots = 0;
            if (got == GOT_BLOCK && b.number == ((last + 1) & 0xFF)) {
                long take = b.size;
                if (offer.size >= 0) take = std::max(0L, std::min(take, offer.size - written));
                if (!skip && take > 0 &&
                    std::fwrite(b.data.data(), 1, static_cast<size_t>(take), transfer_file().file) != static_cast<size_t>(take)) {
                    reason = REASON_WRITE;
                    tell = true;
                    break;
                }
                written += take;
                last = b.number;
                tries = 0;
                block_at = pc::clock().monotonic_ms();
                blocks++;
                put_byte(ACK);
                show_progress(blocks, tries, errors);
                continue;
            }
            if (got == GOT_BLOCK && b.number == last) {
                put_byte(ACK);
                continue;
            }
            if (got == GOT_EOT) {
                // The first EOT is asked for again: a lone noise byte must not end the file.
                if (eots++ == 0) {
                    put_byte(NAK);
                    continue;
                }
                put_byte(ACK);
                break;
            }
            if (got == GOT_ESC || got == GOT_CAN) {
                reason = REASON_CANCELLED;
                tell = got == GOT_ESC;
                break;
            }
            errors++;
            if (++tries >= MAX_TRIES || pc::clock().monotonic_ms() - block_at >= STALL_MS) {
                reason = REASON_ERRORS;
                tell = true;
                break;
            }
            put_byte(NAK);
            show_progress(blocks, tries, errors);
        }
        if (!reason && offer.size >= 0 && written != offer.size) {
            // The sender may not have ended at all (the EOTs were damage): it is stopped.
            reason = "File size differs";
            tell = true;
        }
        if (tell) cancel_far_end(y_);
        if (skip) {
            show_result(reason ? reason : "Skipped");
            return reason ? -1 : 0;
        }
        std::string kept;
        bool whole = finish_receive_file(reason == nullptr, written, kept);
        if (!whole && !reason) reason = REASON_WRITE;
        if (whole) keep_file_time(transfer_file().final_name, offer.mtime);
        show_result(reason, kept, written);
        return whole ? 1 : -1;
    }

    YLine y_;
};

class Sender {
public:
    bool run(const std::vector<SendItem>& files) {
        xmodem_state().receiver_flushes = ReceiverFlushes{};
        receiver_answer_due();
        show_progress(0, 0, 0);
        if (!wait_for_c(START_WAIT_MS)) {
            // No one has asked for anything: there is no one to tell.
            show_result(escaped_ ? REASON_CANCELLED : REASON_NO_ANSWER);
            return false;
        }
        for (size_t i = 0; i < files.size(); i++) {
            const SendItem& f = files[i];
            transfer().local_name = f.name;
            // The C that asks for this file's block 0 came with the answer to the last EOT.
            const char* reason = i == 0 || wait_for_c(C_WAIT_MS) ? send_file(f) : reason_now(REASON_NO_ANSWER);
            if (reason) {
                if (tell_) cancel_far_end(y_);
                show_result(reason);
                return false;
            }
            show_result(nullptr);
        }
        end_batch();
        return true;
    }

private:
    // What ends the transfer now, and whether the receiver is to be told.
    const char* reason_now(const char* why) {
        if (escaped_) {
            tell_ = true;
            return REASON_CANCELLED;
        }
        if (far_cancelled_) return REASON_CANCELLED;
        tell_ = true;
        return why;
    }

    // The receiver's next byte within `deadline` (monotonic ms): LINE_TIMED_OUT after it.
    int answer_by(int64_t deadline) {
        int64_t left = deadline - pc::clock().monotonic_ms();
        if (left <= 0) return LINE_TIMED_OUT;
        int c = y_.answer(static_cast<int>(left));
        if (c == LINE_ESC) escaped_ = true;
        if (c == CAN) far_cancelled_ = cans_++ > 0;
        else if (c >= 0) cans_ = 0;
        return c;
    }

    // Waits for the C that asks for the next block 0 or for a file's data, `wait_ms` at most
    // however much noise comes. rb throws its input away right after each C, so what goes
    // next waits for that flush where the line shows flushes: for a second at most once
    // the receiver has shown that it flushes, and briefly at the first C, before anything
    // is known of it.
    bool wait_for_c(int wait_ms) {
        int64_t deadline = pc::clock().monotonic_ms() + wait_ms;
        for (;;) {
            int c = answer_by(deadline);
            if (c == CRC_REQUEST) break;
            if (c == LINE_ESC || c == LINE_TIMED_OUT || far_cancelled_) return false;
        }
        ReceiverFlushes& f = xmodem_state().receiver_flushes;
        bool first = !receiver_known_;
        receiver_known_ = true;
        if (f.mark < 0 || !(f.seen || first)) return true;
        receiver_flush_wait_ms(first ? FIRST_FLUSH_AFTER_C_MS : FLUSH_AFTER_C_MS);
        f.seen = com_far_flushes() > f.mark;
        return true;
    }

    static std::string frame_of(int number, const uint8_t* data, int size) {
        std::string frame;
        frame += static_cast<char>(size == XMODEM_1K_BLOCK ? STX : SOH);
        frame += static_cast<char>(number & 0xFF);
        frame += static_cast<char>(255 - (number & 0xFF));
        frame.append(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
        uint16_t check = crc16(data, static_cast<size_t>(size));
        frame += static_cast<char>(check >> 8);
        frame += static_cast<char>(check & 0xFF);
        return frame;
    }

    // Sends a frame once and waits for its answer, `wait_ms` at most: ACK, NAK (asked for
    // again: rb asks for a block 0 or a first data block that it lost with C, not NAK),
    // LINE_TIMED_OUT (no answer, or only noise), LINE_ESC, or CAN (the receiver cancelled).
    int send_once(const std::string& frame, int wait_ms) {
        receiver_flush_wait();
        BlockLine::put(frame.substr(0, frame.size() - 1));
        // What the receiver said until the frame's last byte is no answer to it.
        receiver_answer_due();
        com_flush_rx();
        BlockLine::put(frame.substr(frame.size() - 1));
        int64_t deadline = pc::clock().monotonic_ms() + wait_ms;
        for (;;) {
            int c = answer_by(deadline);
            if (c == ACK || c == LINE_ESC || c == LINE_TIMED_OUT) return c;
            if (far_cancelled_) return CAN;
            if (c == NAK || c == CRC_REQUEST) return NAK;
        }
    }

    // True when the receiver acknowledged the block; `sent` says how often it went. Ten
    // refusals end it, and so does a receiver that has taken nothing for STALL_MS.
    bool send_block(int number, const uint8_t* data, int size, int* sent = nullptr) {
        std::string frame = frame_of(number, data, size);
        pc::Clock& clock = pc::clock();
        if (acked_at_ == 0) acked_at_ = clock.monotonic_ms();
        for (int tries = 0; tries < MAX_TRIES && clock.monotonic_ms() - acked_at_ < STALL_MS; tries++) {
            if (sent) *sent = tries + 1;
            int c = send_once(frame, BLOCK_WAIT_MS);
            if (c == ACK) {
                acked_at_ = clock.monotonic_ms();
                return true;
            }
            if (c == LINE_ESC || c == CAN) return false;
        }
        return false;
    }

    const char* send_file(const SendItem& f) {
        struct stat st{};
        long size = fstat(fileno(f.file), &st) == 0 ? static_cast<long>(st.st_size) : 0;
        std::array<uint8_t, XMODEM_1K_BLOCK> block{};
        char info[64];
        int info_len = std::snprintf(info, sizeof info, "%ld %lo 100644", size, static_cast<unsigned long>(st.st_mtime));
        size_t need = f.name.size() + 1 + static_cast<size_t>(info_len) + 1;
        int size0 = need <= XMODEM_BLOCK ? XMODEM_BLOCK : XMODEM_1K_BLOCK;
        std::memcpy(block.data(), f.name.data(), std::min(f.name.size(), block.size() - 66));
        std::memcpy(block.data() + std::min(f.name.size(), block.size() - 66) + 1, info, static_cast<size_t>(info_len));
        if (!send_block(0, block.data(), size0)) return reason_now(REASON_ERRORS);
        if (!wait_for_c(C_WAIT_MS)) return reason_now(REASON_NO_ANSWER);
        // A block that had to go again makes the blocks after it short, as a damaged line
        // lets more of them through whole, until a run of them has gone at the first try.
        // A block itself goes again as it went: the receiver knows a repeated block by its
        // number alone, and takes it once.
        int number = 1;
        bool short_blocks = false;
        int clean = 0;
        for (;;) {
            size_t want = short_blocks ? XMODEM_BLOCK : XMODEM_1K_BLOCK;
            size_t n = std::fread(block.data(), 1, want, f.file);
            if (n < want && std::ferror(f.file)) return reason_now(REASON_READ);
            if (n == 0) break;
            int bsize = n == XMODEM_1K_BLOCK ? XMODEM_1K_BLOCK : XMODEM_BLOCK;
            std::fill(block.begin() + static_cast<long>(n), block.end(), CTRL_Z);
            for (size_t at = 0; at < n; at += static_cast<size_t>(bsize), number++) {
                show_progress(number, 0, 0);
                int sent = 0;
                if (!send_block(number, block.data() + at, bsize, &sent)) return reason_now(REASON_ERRORS);
                if (sent > 1) {
                    short_blocks = true;
                    clean = 0;
                } else if (short_blocks && ++clean >= SHORT_BLOCK_RUN) {
                    short_blocks = false;
                }
            }
        }
        for (int tries = 0; tries < MAX_TRIES; tries++) {
            receiver_flush_wait();
            receiver_answer_due();
            put_byte(EOT);
            int c = answer_by(pc::clock().monotonic_ms() + BLOCK_WAIT_MS);
            if (c == ACK) {
                // rb flushes after this ACK as well, and then asks with C for the next
                // block 0: that C is waited for from here, and the flush after it.
                receiver_flush_wait();
                receiver_answer_due();
                return nullptr;
            }
            if (c == LINE_ESC || far_cancelled_) return reason_now(REASON_CANCELLED);
        }
        return reason_now(REASON_ERRORS);
    }

    // The empty block 0 ends the batch, and rb with it: its ACK is the last it says. It
    // asks again for a block it did not take whole, sooner than END_WAIT_MS; silence, or
    // noise and then silence, means it took the block and is gone (its ACK damaged), and
    // what answers from then on is the shell, which the block must not be typed to again.
    // A block 0 whose C was lost goes all the same: rb is reading by then.
    void end_batch() {
        bool asked = wait_for_c(C_WAIT_MS);
        if (escaped_ || far_cancelled_) {
            if (escaped_) cancel_far_end(y_);
            return;
        }
        std::array<uint8_t, XMODEM_BLOCK> none{};
        std::string frame = frame_of(0, none.data(), XMODEM_BLOCK);
        for (int tries = 0; tries < MAX_TRIES; tries++) {
            int c = send_once(frame, END_WAIT_MS);
            if (c == ACK || c == CAN) return;
            if (c == LINE_ESC) break;
            if (c == LINE_TIMED_OUT) {
                // Unasked, and no answer: no rb is reading. It is told to stop, in case.
                if (!asked) break;
                return;
            }
        }
        cancel_far_end(y_);
    }

    YLine y_;
    bool escaped_ = false;
    bool far_cancelled_ = false;   // two CAN in a row came from the receiver
    int cans_ = 0;
    bool tell_ = false;            // the receiver may still wait, and is to be told to stop
    bool receiver_known_ = false;  // a C has come: whether it flushes after its answers is known
    int64_t acked_at_ = 0;          // when the receiver last took a block
};

}  // namespace

bool ymodem_receive() {
    Receiver r;
    return r.run();
}

bool ymodem_send(const std::vector<SendItem>& files) {
    Sender s;
    return s.run(files);
}
