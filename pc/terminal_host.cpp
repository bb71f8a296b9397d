#include "pc/terminal_host.h"

#include "pc/machine.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace pc {

namespace {

// PC colour number to ANSI colour number.
constexpr int ANSI_OF_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int ESC_WAIT_MS = 30;

long long now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// What a signal handler needs to give the terminal back; set while a console is active.
struct SavedTerminal {
    volatile sig_atomic_t active = 0;
    volatile sig_atomic_t resized = 0;
    int fd = -1;
    termios mode{};
};
SavedTerminal saved_terminal;

constexpr char RESTORE_SEQUENCE[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

void give_terminal_back() {
    if (!saved_terminal.active) return;
    saved_terminal.active = 0;
    ssize_t ignored = write(saved_terminal.fd, RESTORE_SEQUENCE, sizeof RESTORE_SEQUENCE - 1);
    (void)ignored;
    tcsetattr(saved_terminal.fd, TCSAFLUSH, &saved_terminal.mode);
}

extern "C" void on_fatal_signal(int sig) {
    give_terminal_back();
    signal(sig, SIG_DFL);
    raise(sig);
}

extern "C" void on_resize(int) { saved_terminal.resized = 1; }

// A file grown past the size limit (ulimit -f) is a failed write, which the program
// reports, not the end of the program. Caught rather than ignored, so that the commands
// the program starts get the signal as usual.
extern "C" void on_file_too_large(int) {}

void install_signal_handlers() {
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    // Every signal whose default ends the process gives the terminal back first. One the
    // program (or whoever started it, as nohup does) ignores stays ignored.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS,
                    SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF}) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &sa, nullptr);
    }
    struct sigaction sf {};
    sf.sa_handler = on_file_too_large;
    sigemptyset(&sf.sa_mask);
    sigaction(SIGXFSZ, &sf, nullptr);
    struct sigaction sw {};
    sw.sa_handler = on_resize;
    sigemptyset(&sw.sa_mask);
    sigaction(SIGWINCH, &sw, nullptr);
}

void append_goto(std::string& out, int row, int col) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row + 1, col + 1);
    out += buf;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Renderer

std::string TerminalRenderer::sgr(uint8_t attr) const {
    std::string s = "\x1b[0";
    int fg = attr & 0x0F;
    int bg = attr >> 4 & 0x07;
    bool blink = attr & 0x80;
    if (mono_) {
        if ((attr & 0x77) == 0x70) s += ";7";               // reverse
        else if ((fg & 7) == 1) s += ";4";                  // underline
        if (fg & 8) s += ";1";
    } else {
        char buf[32];
        std::snprintf(buf, sizeof buf, ";%d;%d", fg < 8 ? 30 + ANSI_OF_PC[fg] : 90 + ANSI_OF_PC[fg - 8],
                      40 + ANSI_OF_PC[bg]);
        s += buf;
    }
    if (blink) s += ";5";
    return s + "m";
}

std::string TerminalRenderer::render(const Video& v) {
    bool mono = v.mode == 7;
    if (mono != mono_) set_mono(mono);
    std::string out;
    if (!known_) {
        out += "\x1b[0m\x1b[2J";
        shown_attr_ = -1;
        shown_row_ = shown_col_ = -1;
    }
    for (int r = 0; r < SCREEN_ROWS; r++) {
        int c = 0;
        while (c < SCREEN_COLS) {
            int i = r * SCREEN_COLS + c;
            if (known_ && shown_[i] == v.cells[i]) {
                c++;
                continue;
            }
            if (shown_row_ != r || shown_col_ != c) append_goto(out, r, c);
            // Send this changed cell and the ones after it, up to the next stretch of
            // four unchanged cells (a jump costs more than a few repeated cells).
            int end = c;
            int same = 0;
            for (int k = c; k < SCREEN_COLS && same < 4; k++) {
                int j = r * SCREEN_COLS + k;
                if (known_ && shown_[j] == v.cells[j]) {
                    same++;
                } else {
                    same = 0;
                    end = k;
                }
            }
            for (int k = c; k <= end; k++) {
                int j = r * SCREEN_COLS + k;
                Cell cell = v.cells[j];
                uint8_t attr = cell.attr;
                bool invisible = mono_ ? (attr & 0x77) == 0 : (attr & 0x0F) == (attr >> 4 & 0x07) && (attr & 0x08) == 0;
                if (invisible) attr &= 0xF0;
                if (attr != shown_attr_) {
                    out += sgr(attr);
                    shown_attr_ = attr;
                }
                out += invisible ? " " : cp437_utf8(cell.ch);
                shown_[j] = cell;
            }
            shown_row_ = r;
            shown_col_ = end + 1;
            if (shown_col_ >= SCREEN_COLS) shown_row_ = -1;   // pending wrap: place anew
            c = end + 1;
        }
    }
    if (!known_ || shown_row_ != v.cursor_row || shown_col_ != v.cursor_col) {
        append_goto(out, v.cursor_row, v.cursor_col);
        shown_row_ = v.cursor_row;
        shown_col_ = v.cursor_col;
    }
    bool visible = v.cursor_visible();
    if (!known_ || static_cast<int>(visible) != shown_cursor_visible_) {
        out += visible ? "\x1b[?25h" : "\x1b[?25l";
        shown_cursor_visible_ = visible;
    }
    known_ = true;
    return out;
}

// ---------------------------------------------------------------------------------------
// Console

TerminalConsole::TerminalConsole(int in_fd, int out_fd)
    : in_fd_(in_fd), out_fd_(out_fd), is_tty_(isatty(in_fd) && isatty(out_fd)),
      renderer_(video().mode == 7) {
    enter();
}

TerminalConsole::~TerminalConsole() { restore(); }

void TerminalConsole::enter() {
    if (is_tty_) {
        termios raw{};
        tcgetattr(in_fd_, &raw);
        if (!saved_terminal.active) {
            saved_terminal.mode = raw;
            saved_terminal.fd = out_fd_;
        }
        cfmakeraw(&raw);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(in_fd_, TCSADRAIN, &raw);
        saved_terminal.active = 1;
        install_signal_handlers();
        write_all("\x1b[?1049h\x1b[0m\x1b[2J");
    }
    active_ = true;
    renderer_.invalidate();
}

void TerminalConsole::restore() {
    if (!active_) return;
    active_ = false;
    if (is_tty_) give_terminal_back();
}

void TerminalConsole::write_all(const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = write(out_fd_, s.data() + done, s.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd p{out_fd_, POLLOUT, 0};
                poll(&p, 1, 100);
                continue;
            }
            return;   // the terminal is gone; nothing sensible to do with the bytes
        }
        done += static_cast<size_t>(n);
        bytes_written_ += n;
    }
}

bool TerminalConsole::size_ok() {
    if (!is_tty_) return true;
    winsize ws{};
    if (ioctl(out_fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return true;
    return ws.ws_col >= SCREEN_COLS && ws.ws_row >= SCREEN_ROWS;
}

void TerminalConsole::show_size_notice() {
    winsize ws{};
    ioctl(out_fd_, TIOCGWINSZ, &ws);
    char size[32];
    std::snprintf(size, sizeof size, "%d x %d.", ws.ws_col, ws.ws_row);
    // Broken between words to the terminal's width, never inside a size.
    const std::vector<std::string> words = {"This", "program", "needs", "a",    "terminal", "of",   "80 x 25;",
                                            "this", "one",     "is",    size,   "Please",   "make", "it",
                                            "larger."};
    const size_t width = ws.ws_col > 0 ? ws.ws_col : SCREEN_COLS;
    std::string out = "\x1b[0m\x1b[2J\x1b[H\x1b[?25l";
    size_t column = 0;
    for (const std::string& w : words) {
        std::string word = w.substr(0, width);
        if (column > 0 && column + 1 + word.size() > width) {
            out += "\r\n";
            column = 0;
        }
        if (column > 0) {
            out += ' ';
            column++;
        }
        out += word;
        column += word.size();
    }
    write_all(out);
}

void TerminalConsole::present() {
    if (!active_) return;
    last_present_ms_ = now_ms();
    if (saved_terminal.resized) {
        saved_terminal.resized = 0;
        renderer_.invalidate();
        too_small_ = !size_ok();
        if (too_small_) show_size_notice();
    } else if (!too_small_ && !size_ok()) {
        too_small_ = true;
        show_size_notice();
    }
    if (too_small_) return;
    std::string out = renderer_.render(video());
    if (!out.empty()) write_all(out);
}

void TerminalConsole::present_throttled() {
    if (now_ms() - last_present_ms_ >= 20) present();
}

void TerminalConsole::invalidate() { renderer_.invalidate(); }

void TerminalConsole::bell() {
    present();
    write_all("\a");
}

// Reads what the terminal has sent, waiting up to timeout_ms for the first byte, and
// settles a held Esc that nothing followed.
void TerminalConsole::read_available(int timeout_ms) {
    pollfd p{in_fd_, POLLIN, 0};
    int n = poll(&p, 1, timeout_ms);
    if (n > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
        unsigned char buf[256];
        ssize_t got = read(in_fd_, buf, sizeof buf);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
            // The terminal hung up under us: end as on SIGHUP.
            terminate(129);
        }
        for (ssize_t i = 0; i < got; i++) decoder_.feed(buf[i]);
        if (decoder_.has_pending()) {
            if (got > 0) pending_since_ms_ = now_ms();
        }
    }
    if (decoder_.has_pending() && now_ms() - pending_since_ms_ >= ESC_WAIT_MS)
        decoder_.flush_pending();
}

// Keys typed while the size notice stands are held until the terminal is large enough,
// so that nothing acts on a screen the user cannot see.
bool TerminalConsole::key_waiting() {
    if (!decoder_.has_key()) read_available(0);
    if (saved_terminal.resized) present();
    return decoder_.has_key() && !too_small_;
}

uint16_t TerminalConsole::key_read() {
    present();
    while (!decoder_.has_key() || too_small_) {
        int timeout = -1;
        if (decoder_.has_pending())
            timeout = static_cast<int>(std::max(0LL, ESC_WAIT_MS - (now_ms() - pending_since_ms_)));
        read_available(timeout);
        if (saved_terminal.resized) present();
    }
    return decoder_.take_key();
}

void TerminalConsole::key_flush() {
    read_available(0);
    decoder_.clear();
}

int TerminalConsole::wait_input(int fd, int timeout_ms) {
    if (decoder_.has_key() && !too_small_) return WAIT_KEY;
    long long deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
    for (;;) {
        int wait = timeout_ms < 0 ? -1 : static_cast<int>(std::max(0LL, deadline - now_ms()));
        if (decoder_.has_pending()) {
            int esc_left = static_cast<int>(std::max(0LL, ESC_WAIT_MS - (now_ms() - pending_since_ms_)));
            if (wait < 0 || esc_left < wait) wait = esc_left;
        }
        pollfd p[2] = {{in_fd_, POLLIN, 0}, {fd, POLLIN, 0}};
        int n = poll(p, fd >= 0 ? 2 : 1, wait);
        int mask = 0;
        if (n > 0 && fd >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) mask |= WAIT_FD;
        if (n > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) read_available(0);
        else if (decoder_.has_pending()) read_available(0);
        if (saved_terminal.resized) present();
        if (decoder_.has_key() && !too_small_) mask |= WAIT_KEY;
        if (mask) return mask;
        if (deadline >= 0 && now_ms() >= deadline) return 0;
    }
}

void TerminalConsole::query_cursor() {
    if (!is_tty_) return;
    write_all("\x1b[6n");
    std::string reply;
    long long deadline = now_ms() + 500;
    while (now_ms() < deadline) {
        pollfd p{in_fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(deadline - now_ms())) <= 0) break;
        unsigned char b;
        if (read(in_fd_, &b, 1) != 1) break;
        reply += static_cast<char>(b);
        size_t esc = reply.rfind("\x1b[");
        if (b == 'R' && esc != std::string::npos) {
            int row = 0, col = 0;
            if (std::sscanf(reply.c_str() + esc, "\x1b[%d;%dR", &row, &col) == 2) {
                for (size_t i = 0; i < esc; i++) decoder_.feed(static_cast<uint8_t>(reply[i]));
                bios_set_cursor(row - 1, col - 1);
                return;
            }
        }
    }
    for (char c : reply) decoder_.feed(static_cast<uint8_t>(c));
}

int TerminalConsole::shell_out(const std::function<int()>& run) {
    present();
    if (is_tty_) {
        write_all("\x1b[0m\x1b[?25h");
        tcsetattr(in_fd_, TCSADRAIN, &saved_terminal.mode);
    }
    int result = run();
    if (is_tty_) {
        termios raw = saved_terminal.mode;
        cfmakeraw(&raw);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(in_fd_, TCSADRAIN, &raw);
        query_cursor();
    }
    // The terminal's attribute and cursor state are no longer what the renderer believes,
    // but its cells are: the program's output stays on the screen until the next repaint.
    renderer_.forget_cursor();
    return result;
}

void TerminalConsole::leave_message(const char* text) {
    bool was_active = active_;
    restore();
    std::string line = std::string(text) + "\n";
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
    if (was_active && !is_tty_) active_ = true;
}

namespace {
bool reset_video() {
    video_reset();
    return true;
}
}  // namespace

RealHost::RealHost() : video_ready_(reset_video()), console_(STDIN_FILENO, STDOUT_FILENO) {
    machine() = Machine{&console_, &clock_, &speaker_};
}

RealHost::~RealHost() {
    console_.restore();
    machine() = Machine{};
}

void TerminalSpeaker::beep(int, int units) {
    console().bell();
    clock().sleep_ms(units * BEEP_UNIT_MS);
}

}  // namespace pc
