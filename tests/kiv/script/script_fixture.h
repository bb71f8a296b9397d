// A headless kiv for scripts: command mode installed, a far end that answers on a
// timetable, and a clock that moves to the next arrival when the program sleeps, so a
// wait sees a character at the moment it comes, in virtual time.
#pragma once

#include "tests/kiv/command/command_fixture.h"
#include "kiv/script/compiler.h"
#include "kiv/script/interpreter.h"
#include "kiv/script/lexer.h"
#include "kiv/script/tokens.h"
#include "pc/machine.h"

#include <deque>
#include <functional>
#include <limits>
#include <utility>

namespace script_test {

class StepClock final : public pc::Clock {
public:
    int64_t now = 9 * 3600 * 1000;   // 09:00
    std::function<int64_t()> next_event;
    int64_t monotonic_ms() override { return now; }
    pc::TimeOfDay time_of_day() override {
        int64_t in_day = now % (24LL * 3600 * 1000);
        return {static_cast<int>(in_day / 3600000), static_cast<int>(in_day / 60000 % 60),
                static_cast<int>(in_day / 1000 % 60), static_cast<int>(in_day / 10 % 100)};
    }
    pc::Date today() override { return {1987, 6, 15}; }
    void sleep_ms(int ms) override {
        if (ms <= 0) return;
        int64_t until = now + ms;
        if (next_event) {
            int64_t event = next_event();
            if (event > now && event < until) until = event;
        }
        now = until;
    }
};

// The far end: bytes that arrive at given times, and answers to what the program sends.
class TimedLine final : public pc::SerialLine {
public:
    explicit TimedLine(StepClock& clock) : clock_(clock) {
        clock_.next_event = [this] { return pending_.empty() ? std::numeric_limits<int64_t>::max() : pending_.front().first; };
    }
    ~TimedLine() override { clock_.next_event = nullptr; }
    // A serial device's, with modem lines for RTS/CTS.
    bool set_hardware_flow(bool) override { return true; }

    // `bytes` arrive `delay_ms` after now.
    void send_after(int64_t delay_ms, const std::string& bytes) { add(clock_.now + delay_ms, bytes); }
    // One character every `every_ms` for `count` characters, starting now.
    void stream(int64_t every_ms, int count, char c = '.') {
        for (int i = 1; i <= count; i++) add(clock_.now + every_ms * i, std::string(1, c));
    }
    // When what the program sent ends with `trigger`, `reply` arrives after `delay_ms`.
    void answer(const std::string& trigger, const std::string& reply, int64_t delay_ms = 50) {
        answers_.push_back({trigger, reply, delay_ms});
    }

    int read(uint8_t* buf, int max) override {
        int n = 0;
        while (n < max && !pending_.empty() && pending_.front().first <= clock_.now) {
            std::string& bytes = pending_.front().second;
            buf[n++] = static_cast<uint8_t>(bytes[0]);
            bytes.erase(0, 1);
            if (bytes.empty()) pending_.pop_front();
        }
        return n;
    }
    bool tx_ready() override { return true; }
    bool write(uint8_t byte) override {
        sent += static_cast<char>(byte);
        if (on_write) on_write();
        for (const Answer& a : answers_)
            if (sent.size() >= a.trigger.size() && sent.compare(sent.size() - a.trigger.size(), a.trigger.size(), a.trigger) == 0)
                send_after(a.delay_ms, a.reply);
        return true;
    }
    void set_line(int divisor, uint8_t) override { divisor_ = divisor; }
    void send_break(int) override {}
    int wait_fd() const override { return -1; }

    std::string sent;
    int divisor_ = 0;
    std::function<void()> on_write;

private:
    struct Answer {
        std::string trigger, reply;
        int64_t delay_ms;
    };
    void add(int64_t at, const std::string& bytes) {
        if (bytes.empty()) return;
        auto it = pending_.begin();
        while (it != pending_.end() && it->first <= at) ++it;
        pending_.insert(it, {at, bytes});
    }
    StepClock& clock_;
    std::deque<std::pair<int64_t, std::string>> pending_;
    std::vector<Answer> answers_;
};

inline void end_all_scripts() {
    while (script_context().pool || script_context().outer) script_context_end();
}

// A FILE holding `text`, for the compiler (which closes it).
inline std::FILE* source_file(const std::string& text) {
    std::FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    return f;
}

class ScriptTest : public CommandModeTest {
protected:
    void SetUp() override {
        CommandModeTest::SetUp();
        term_state().command_display = 0;
        pc::machine().clock = &clock;
        auto timed = std::make_unique<TimedLine>(clock);
        line = timed.get();
        serial_driver().line = std::move(timed);
    }
    void TearDown() override {
        end_all_scripts();
        pc::machine().clock = &host.clock;
        CommandModeTest::TearDown();
    }

    // Compiles and runs `source` as name.SCR; the result of perform.
    int run_script(const std::string& source, const std::string& parameters = "", const std::string& name = "t.SCR") {
        int r = 0;
        run_out([&] { r = perform(name, source_file(source), parameters); });
        return r;
    }

    // The non-blank rows of the screen, top to bottom.
    std::vector<std::string> shown_rows(int last_row = 24) const {
        std::vector<std::string> rows;
        for (int r = 1; r <= last_row; r++)
            if (!host.row_trimmed(r).empty()) rows.push_back(host.row_trimmed(r));
        return rows;
    }

    StepClock clock;
    TimedLine* line = nullptr;
};

}  // namespace script_test
