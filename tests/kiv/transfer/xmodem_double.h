// The far end of an XModem transfer played in memory on the virtual clock: an XModem
// sender or receiver whose every transmission a test may change, drop or delay.
#pragma once

#include "kiv/transfer/crc.h"
#include "kiv/transfer/xmodem.h"
#include "pc/machine.h"
#include "pc/serial.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace transfer_test {

// A line whose far end answers each byte written, and can send bytes at a set time.
class ScriptedLine final : public pc::SerialLine {
public:
    int read(uint8_t* buf, int max) override {
        int64_t now = pc::clock().monotonic_ms();
        while (!timed_.empty() && timed_.front().first <= now) {
            remote_send(timed_.front().second);
            timed_.pop_front();
        }
        while (!actions_.empty() && actions_.front().first <= now) {
            auto action = actions_.front().second;
            actions_.pop_front();
            action();
        }
        if (read_max > 0 && max > read_max) max = read_max;
        int n = 0;
        while (n < max && !incoming_.empty()) {
            buf[n++] = incoming_.front();
            incoming_.pop_front();
        }
        return n;
    }
    bool tx_ready() override { return true; }
    bool write(uint8_t byte) override {
        sent += static_cast<char>(byte);
        writes.emplace_back(byte, pc::clock().monotonic_ms());
        if (answer) remote_send(answer(byte));
        return true;
    }
    void set_line(int, uint8_t) override {}
    void send_break(int) override {}
    int wait_fd() const override { return -1; }

    void remote_send(const std::string& bytes) {
        for (char c : bytes) incoming_.push_back(static_cast<uint8_t>(c));
    }
    // Sent when the clock reaches `at_ms` (checked whenever the program reads the line).
    void send_at(int64_t at_ms, const std::string& bytes) { timed_.emplace_back(at_ms, bytes); }
    // Runs `action` (a key typed, say) when the clock reaches `at_ms`.
    void at(int64_t at_ms, std::function<void()> action) { actions_.emplace_back(at_ms, std::move(action)); }

    std::function<std::string(uint8_t byte)> answer;
    int read_max = 0;   // the most one read brings (0: all that waits), as a line that trickles
    std::string sent;
    std::vector<std::pair<uint8_t, int64_t>> writes;   // each byte and when it was written

private:
    std::deque<uint8_t> incoming_;
    std::deque<std::pair<int64_t, std::string>> timed_;
    std::deque<std::pair<int64_t, std::function<void()>>> actions_;
};

// A block of 128 bytes (SOH) or 1024 (STX) with its checksum, or its CRC-16 when `crc`.
inline std::string xmodem_frame(int number, const std::string& data, bool crc = false) {
    std::string f;
    f += data.size() == 1024 ? '\x02' : '\x01';
    f += static_cast<char>(number & 0xFF);
    f += static_cast<char>(255 - (number & 0xFF));
    f += data;
    if (crc) {
        uint16_t check = crc16(reinterpret_cast<const uint8_t*>(data.data()), data.size());
        f += static_cast<char>(check >> 8);
        f += static_cast<char>(check & 0xFF);
        return f;
    }
    unsigned sum = 0;
    for (char c : data) sum += static_cast<uint8_t>(c);
    f += static_cast<char>(sum & 0xFF);
    return f;
}

// An XModem sender of `data`: each NAK sends the current block again, each ACK the next
// one, and EOT follows the last. `transmit` may change what goes out for a block's n-th
// transmission (block 0 stands for the EOT). It knows only the checksum unless `knows_crc`:
// then a `C` before the first block starts CRC blocks of `block_size` bytes.
struct SenderModel {
    std::string data;
    bool knows_crc = false;
    int block_size = 128;
    bool crc = false;       // the receiver asked for CRC blocks
    int block = 1;          // the block being offered
    int transmission = 0;   // of this block
    bool eot_acked = false;
    // False for a block whose ACK the sender does not hear: it sends the block again.
    std::function<bool(int block)> hears_ack;
    std::function<std::string(int block, int transmission, const std::string& frame)> transmit;

    size_t size_now() const { return crc ? static_cast<size_t>(block_size) : 128; }
    int blocks() const { return static_cast<int>((data.size() + size_now() - 1) / size_now()); }
    std::string frame_of(int n) const {
        std::string piece = data.substr(static_cast<size_t>(n - 1) * size_now(), size_now());
        piece.resize(size_now(), '\x1a');
        return xmodem_frame(n, piece, crc);
    }
    std::string offer() {
        bool at_end = block > blocks();
        std::string f = at_end ? std::string(1, '\x04') : frame_of(block);
        int n = transmission++;
        return transmit ? transmit(at_end ? 0 : block, n, f) : f;
    }
    std::string on_byte(uint8_t b) {
        if (b == CRC_REQUEST && knows_crc && block == 1 && transmission == 0) {
            crc = true;
            return offer();
        }
        if (b == NAK) return offer();
        if (b == ACK) {
            if (hears_ack && block <= blocks() && !hears_ack(block)) return offer();
            if (block > blocks()) {
                eot_acked = true;
                return "";
            }
            block++;
            transmission = 0;
            return offer();
        }
        return "";
    }
};

// An XModem receiver: collects what the program sends and answers each block and EOT
// through `reply` (by default ACK). Blocks of 128 (SOH) or 1024 bytes (STX), with a
// checksum, or a CRC-16 when `crc` (the receiver asked with C).
struct ReceiverModel {
    bool crc = false;
    std::string frame;
    std::vector<std::string> frames;   // every block received, as sent
    int eots = 0;
    std::function<std::string(const std::string& frame)> reply;
    std::function<std::string(int eot)> reply_eot;

    std::string on_byte(uint8_t b) {
        if (frame.empty() && b == EOT) {
            eots++;
            return reply_eot ? reply_eot(eots) : std::string(1, static_cast<char>(ACK));
        }
        if (frame.empty() && b != SOH && b != STX) return "";
        frame += static_cast<char>(b);
        size_t whole = (frame[0] == '\x02' ? 1024 : 128) + 3 + (crc ? 2 : 1);
        if (frame.size() < whole) return "";
        frames.push_back(frame);
        std::string f = frame;
        frame.clear();
        return reply ? reply(f) : std::string(1, static_cast<char>(ACK));
    }
};

}  // namespace transfer_test
