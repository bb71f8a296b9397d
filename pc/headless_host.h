// The headless host for tests: scripted keys, a readable screen, recorded beeps and a
// virtual clock. Installing it makes it the machine of the process.
#pragma once

#include "pc/clock.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/speaker.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace pc {

class HeadlessConsole final : public Console {
public:
    // Keys by their BIOS word.
    void push_word(uint16_t word) { keys_.push_back(word); }
    // Plain text: each character becomes its key word (Enter for '\r' or '\n').
    void type(const std::string& text);
    // A sequence of host bytes, decoded as the terminal's bytes would be.
    void type_bytes(const std::string& bytes);
    size_t keys_left() const { return keys_.size(); }

    bool key_waiting() override { return !keys_.empty(); }
    uint16_t key_read() override;
    void key_flush() override { flushes_++; }
    int wait_input(int fd, int timeout_ms) override;
    void present() override { presents_++; }
    void present_throttled() override { presents_++; }
    void invalidate() override { invalidations_++; }
    void bell() override { bells_++; }
    int shell_out(const std::function<int()>& run) override;
    void leave_message(const char* text) override { messages_.emplace_back(text); }
    void restore() override {}

    // When set, called before each key is taken, so a test can look at the screen the
    // program showed while it waited for that key.
    std::function<void(uint16_t next_key)> on_key;

    // What `key_flush` would discard is not modelled: scripted keys are never typed ahead.
    int flushes_ = 0;
    int presents_ = 0;
    int invalidations_ = 0;
    int bells_ = 0;
    std::vector<std::string> messages_;

private:
    std::deque<uint16_t> keys_;
};

class RecordingSpeaker final : public Speaker {
public:
    explicit RecordingSpeaker(Clock* clock) : clock_(clock) {}
    void beep(int frequency, int units) override;
    std::vector<std::pair<int, int>> beeps;   // (frequency, units)

private:
    Clock* clock_;
};

// Installs itself as the process's machine for its lifetime, with fresh video memory.
class HeadlessHost {
public:
    HeadlessHost();
    ~HeadlessHost();
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;

    HeadlessConsole console;
    VirtualClock clock;
    RecordingSpeaker speaker{&clock};

    // Row `row` (1-based) as its 80 CP437 bytes.
    std::string row_text(int row) const;
    // Row `row` (1-based) without trailing blanks.
    std::string row_trimmed(int row) const;
    // The whole screen, 25 rows without trailing blanks, joined by '\n'.
    std::string screen_text() const;
    uint8_t attr(int row, int col) const;   // 1-based
    uint8_t ch(int row, int col) const;     // 1-based

private:
    Machine saved_;
};

}  // namespace pc
