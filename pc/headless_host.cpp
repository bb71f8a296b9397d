#include "pc/headless_host.h"

#include "pc/video.h"
#include "pc/waits.h"

#include <poll.h>

namespace pc {

void HeadlessConsole::type(const std::string& text) {
    for (char c : text) {
        auto b = static_cast<uint8_t>(c);
        if (b == '\n') b = '\r';
        KeyDecoder d;
        d.feed(b);
        d.flush_pending();
        while (d.has_key()) push_word(d.take_key());
    }
}

void HeadlessConsole::type_bytes(const std::string& bytes) {
    KeyDecoder d;
    for (char c : bytes) d.feed(static_cast<uint8_t>(c));
    d.flush_pending();
    while (d.has_key()) push_word(d.take_key());
}

uint16_t HeadlessConsole::key_read() {
    if (keys_.empty()) throw KeysExhausted();
    // Each scripted key stands for a wait for the user.
    note_wait();
    uint16_t k = keys_.front();
    if (on_key) on_key(k);
    keys_.pop_front();
    return k;
}

int HeadlessConsole::wait_input(int fd, int timeout_ms) {
    if (!keys_.empty()) return WAIT_KEY;
    note_wait();
    if (fd >= 0) {
        // A real descriptor (a pty in an interoperability test) is waited on for real.
        pollfd p{fd, POLLIN, 0};
        int n = poll(&p, 1, timeout_ms);
        return n > 0 ? WAIT_FD : 0;
    }
    // Without a key or a descriptor to wait on, a headless wait passes its time on the
    // virtual clock; waiting for ever with nothing to come is a test's fault.
    if (timeout_ms < 0) throw KeysExhausted();
    if (timeout_ms > 0) machine().clock->sleep_ms(timeout_ms);
    return 0;
}

int HeadlessConsole::shell_out(const std::function<int()>& run) { return run(); }

void RecordingSpeaker::beep(int frequency, int units) {
    beeps.emplace_back(frequency, units);
    clock_->sleep_ms(units * BEEP_UNIT_MS);
}

HeadlessHost::HeadlessHost() : saved_(machine()) {
    video_reset();
    machine() = Machine{&console, &clock, &speaker};
}

HeadlessHost::~HeadlessHost() { machine() = saved_; }

std::string HeadlessHost::row_text(int row) const {
    std::string s;
    for (int c = 0; c < SCREEN_COLS; c++) s += static_cast<char>(video().at(row - 1, c).ch);
    return s;
}

std::string HeadlessHost::row_trimmed(int row) const {
    std::string s = row_text(row);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

std::string HeadlessHost::screen_text() const {
    std::string s;
    for (int r = 1; r <= SCREEN_ROWS; r++) {
        s += row_trimmed(r);
        if (r < SCREEN_ROWS) s += '\n';
    }
    return s;
}

uint8_t HeadlessHost::attr(int row, int col) const { return video().at(row - 1, col - 1).attr; }
uint8_t HeadlessHost::ch(int row, int col) const { return video().at(row - 1, col - 1).ch; }

}  // namespace pc
