// Fixtures of the transfer tests: kiv in command mode on a real pseudo-terminal whose far
// end runs lrzsz or a shell, in real time, inside a scratch folder.
#pragma once

#include "tests/kiv/command/command_fixture.h"
#include "kiv/core/status_line.h"
#include "kiv/transfer/text_transfer.h"
#include "kiv/transfer/transfer_commands.h"
#include "kiv/transfer/transfer_files.h"
#include "kiv/transfer/xmodem.h"
#include "pc/clock.h"
#include "pc/machine.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

namespace transfer_test {

namespace fs = std::filesystem;

inline std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string data(n, '\0');
    for (char& c : data) c = static_cast<char>(random() & 0xFF);
    return data;
}

// What an XModem receiver writes: whole blocks, the last padded with Ctrl-Z.
inline std::string padded(const std::string& data) {
    std::string out = data;
    while (out.size() % 128 != 0) out += '\x1a';
    return out;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const fs::path& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// A line that passes a real line through, letting the test look at or change the bytes.
class RelayLine : public pc::SerialLine {
public:
    explicit RelayLine(std::unique_ptr<pc::SerialLine> line) : line_(std::move(line)) {}
    int read(uint8_t* buf, int max) override {
        int n = line_->read(buf, max);
        if (n > 0 && on_read) n = on_read(buf, n, max);
        return n;
    }
    bool tx_ready() override { return line_->tx_ready(); }
    bool write(uint8_t byte) override {
        sent += static_cast<char>(byte);
        if (on_write) return on_write(byte, *line_);
        return line_->write(byte);
    }
    void set_line(int divisor, uint8_t lcr) override { line_->set_line(divisor, lcr); }
    void send_break(int ms) override { line_->send_break(ms); }
    int wait_fd() const override { return line_->wait_fd(); }
    long far_flushes() const override { return line_->far_flushes(); }
    bool hangup_ends_session() const override { return false; }

    // Changes the bytes just read in place; returns how many there are now.
    std::function<int(uint8_t* buf, int n, int max)> on_read;
    // Writes (or not) one byte the program sends.
    std::function<bool(uint8_t byte, pc::SerialLine& line)> on_write;
    std::string sent;

private:
    std::unique_ptr<pc::SerialLine> line_;
};

class PtyTransfer : public CommandModeTest {
protected:
    void SetUp() override {
        CommandModeTest::SetUp();
        pc::machine().clock = &real_clock;   // the peer runs in real time
        transfer_file() = TransferFile{};
        capture_state() = CaptureState{};
        stop_hooks() = StopHooks{};
        serial_driver().line.reset();
    }
    void TearDown() override {
        if (transfer_file().file) std::fclose(transfer_file().file);
        transfer_file() = TransferFile{};
        serial_driver().line.reset();
        CommandModeTest::TearDown();
    }

    // COM1 becomes `command` on a pseudo-terminal, run in the scratch folder.
    RelayLine* open_exec(const std::string& command) {
        std::string error;
        auto line = pc::serial_open_named("exec:cd '" + scratch.path.string() + "' && " + command, error);
        EXPECT_NE(line, nullptr) << error;
        auto relay = std::make_unique<RelayLine>(std::move(line));
        RelayLine* raw = relay.get();
        serial_driver().line.reset();
        pc::serial_install(1, std::move(relay));
        com_open(1);
        return raw;
    }

    // Runs the main loop until `done` holds or `seconds` pass (generous: the peers may be
    // slow on a busy machine); false on time-out.
    bool run_until(const std::function<bool()>& done, double seconds = 30) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (!done()) {
            if (std::chrono::steady_clock::now() >= until) return false;
            if (term_poll(0) == -1) pc::console().wait_input(com_wait_fd(), 10);
        }
        return true;
    }

    bool screen_has(const std::string& text) { return host.screen_text().find(text) != std::string::npos; }

    // The row of the screen that holds `text`, or "".
    std::string row_with(const std::string& text) {
        for (int r = 1; r <= 25; r++)
            if (row(r).find(text) != std::string::npos) return row(r);
        return "";
    }

    pc::SystemClock real_clock;
    ScratchDir scratch;
};

}  // namespace transfer_test
