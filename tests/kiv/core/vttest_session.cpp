/*
 * Runs vttest as a child on a 24 x 80 pseudo-terminal and plays the serial line between it and the
 * emulator. start comes first; after it pump_once moves all the output, and pump_until and
 * pump_quiet differ only in when they stop calling it. The screen belongs to pc::video(), not to
 * the session, so emulated_screen needs no session to read it.
 */
#include "tests/kiv/core/vttest_session.h"

#include "kiv/core/emulator.h"
#include "kiv/core/kbd_queue.h"
#include "pc/video.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int ms_since(Clock::time_point t) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

}  // namespace

std::string emulated_screen() {
    std::string s;
    for (int r = 0; r < 24; r++) {
        std::string line;
        for (int c = 0; c < 80; c++) line += static_cast<char>(pc::video().at(r, c).ch);
        // A blank row gives npos, and npos + 1 wraps to 0, so the whole row goes.
        line.erase(line.find_last_not_of(' ') + 1);
        if (r) s += '\n';
        s += line;
    }
    return s;
}

VttestSession::~VttestSession() {
    // After a failed fork child_ is -1, and kill with -1 would signal every process this user may
    // signal.
    if (child_ > 0) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
}

bool VttestSession::start(const std::string& geometry, std::string& error) {
    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = 80;
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) {
        error = std::string("openpty: ") + std::strerror(errno);
        return false;
    }
    child_ = fork();
    if (child_ < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        close(slave);
        return false;
    }
    if (child_ == 0) {
        // TIOCSCTTY needs a session leader without a controlling terminal, so setsid comes first.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (slave > 2) close(slave);
        close(master_);
        setenv("TERM", "vt100", 1);
        execlp("vttest", "vttest", geometry.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // While the parent held the slave open, the master would not report that vttest has gone.
    close(slave);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    return true;
}

// Reads what is there (waiting up to timeout_ms for the first byte); returns bytes read,
// or -1 when the other side has gone.
int VttestSession::pump_once(int timeout_ms) {
    struct pollfd p {master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return 0;
    char buffer[4096];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return n == 0 || errno != EAGAIN ? -1 : 0;
    // The key queue is emptied after each byte, so an answer is written before the next byte is
    // shown.
    for (ssize_t i = 0; i < n; i++) {
        // Received characters are shown masked to 7 bits.
        term_putc(static_cast<unsigned char>(buffer[i]) & 0x7F);
        std::string reply;
        uint8_t b;
        while (kbd_queue().get(b)) reply += static_cast<char>(b);
        if (!reply.empty()) {
            answered_ += reply;
            type(reply);
        }
    }
    return static_cast<int>(n);
}

bool VttestSession::pump_until(const std::function<bool()>& done, int timeout_ms) {
    auto start = Clock::now();
    while (!done()) {
        int left = timeout_ms - ms_since(start);
        if (left <= 0) return false;
        // The cap of 50 ms makes `done` be asked again even on a silent line.
        if (pump_once(std::min(left, 50)) < 0) return done();
    }
    return true;
}

void VttestSession::pump_quiet(int quiet_ms, int timeout_ms) {
    auto start = Clock::now();
    // Counting from the call lets a line that is silent from the start return after quiet_ms.
    auto last = Clock::now();
    while (ms_since(start) < timeout_ms && ms_since(last) < quiet_ms) {
        int n = pump_once(10);
        if (n < 0) return;
        if (n > 0) last = Clock::now();
    }
}

bool VttestSession::wait_for_text(const std::string& text, int timeout_ms) {
    return pump_until([&] { return emulated_screen().find(text) != std::string::npos; }, timeout_ms);
}

void VttestSession::type(const std::string& bytes) {
    size_t done = 0;
    auto start = Clock::now();
    while (done < bytes.size() && ms_since(start) < 2000) {
        // The master is non-blocking, so a write may take only part of the bytes; the loop retries
        // the rest for up to 2 seconds, then returns without an error.
        ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) done += static_cast<size_t>(n);
        else if (n < 0 && errno != EAGAIN) return;
        else usleep(1000);
    }
}
