#include "pc/terminal_host.h"

#include "pc/cp437.h"
#include "pc/machine.h"
#include "pc/serial.h"
#include "pc/waits.h"

#include <algorithm>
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

constexpr char RESTORE_SEQUENCE[] = "\x1b[r\x1b[0m\x1b[?25h\x1b[?1049l";

void give_terminal_back() {
    if (!saved_terminal.active) return;
    saved_terminal.active = 0;
    ssize_t ignored = write(saved_terminal.fd, RESTORE_SEQUENCE, sizeof RESTORE_SEQUENCE - 1);
    (void)ignored;
    tcsetattr(saved_terminal.fd, TCSAFLUSH, &saved_terminal.mode);
}

extern "C" void on_fatal_signal(int sig) {
    give_terminal_back();
    serial_release_devices();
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
    std::vector<int> ending = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGSEGV, SIGABRT,   SIGBUS,  SIGFPE,
                               SIGILL,  SIGTRAP, SIGSYS,  SIGPIPE, SIGALRM, SIGUSR1,   SIGUSR2, SIGXCPU,
                               SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT};
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++) ending.push_back(sig);
    for (int sig : ending) {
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

namespace {

constexpr int CELLS = SCREEN_ROWS * SCREEN_COLS;
constexpr Cell UNKNOWN_CELL{0, 0};   // no look has character 0
// Runs of blanks at least this long are erased rather than drawn.
constexpr int ERASE_RUN_MIN = 8;
// Changed cells that a blank block must hold before it is erased as a block.
constexpr int ERASE_BLOCK_MIN = 12;

void append_number_sequence(std::string& out, int n, char final) {
    char buf[16];
    if (n == 1)
        std::snprintf(buf, sizeof buf, "\x1b[%c", final);
    else
        std::snprintf(buf, sizeof buf, "\x1b[%d%c", n, final);
    out += buf;
}

}  // namespace

Cell TerminalRenderer::look(Cell c) const {
    uint8_t attr = c.attr;
    bool invisible = mono_ ? (attr & 0x77) == 0 : (attr & 0x0F) == (attr >> 4 & 0x07) && (attr & 0x08) == 0;
    if (!invisible && c.ch != ' ' && c.ch != 0) return c;
    return blank_drawn_with(attr);
}

Cell TerminalRenderer::blank_drawn_with(int attr) const {
    if (attr < 0) return UNKNOWN_CELL;
    if (!mono_) return Cell{' ', static_cast<uint8_t>(attr & 0x70)};
    // On monochrome a blank shows only reverse video and the underline.
    if ((attr & 0x77) == 0x70) return Cell{' ', 0x70};
    if ((attr & 0x07) == 1) return Cell{' ', 0x01};
    return Cell{' ', 0};
}

Cell TerminalRenderer::blank_erased_with(int attr) const {
    if (attr < 0) return UNKNOWN_CELL;
    // Terminals erase in the background colour of the rendition and nothing else of it.
    if (!mono_) return Cell{' ', static_cast<uint8_t>(attr & 0x70)};
    return (attr & 0x77) == 0x70 || (attr & 0x07) == 1 ? UNKNOWN_CELL : Cell{' ', 0};
}

void TerminalRenderer::set_attr(std::string& out, uint8_t attr) {
    if (attr == shown_attr_) return;
    out += sgr(attr);
    shown_attr_ = attr;
}

void TerminalRenderer::attr_for_blank(std::string& out, Cell blank, bool erasing) {
    Cell now = erasing ? blank_erased_with(shown_attr_) : blank_drawn_with(shown_attr_);
    if (now == blank) return;
    // Light grey on the blank's background, the rendition the text around it most likely has.
    uint8_t attr = static_cast<uint8_t>(blank.attr == 0x70 ? 0x70 : blank.attr == 0x01 ? 0x01 : blank.attr | 0x07);
    if (mono_ && blank.attr == 0) attr = 0x07;
    set_attr(out, attr);
}

void TerminalRenderer::move_to(std::string& out, int row, int col) {
    if (shown_row_ == row && shown_col_ == col) return;
    char buf[32];
    if (row == 0 && col == 0)
        std::snprintf(buf, sizeof buf, "\x1b[H");
    else if (col == 0)
        std::snprintf(buf, sizeof buf, "\x1b[%dH", row + 1);
    else
        std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row + 1, col + 1);
    std::string best = buf;
    auto consider = [&best](const std::string& s) {
        if (s.size() < best.size()) best = s;
    };
    bool col_known = shown_col_ >= 0 && shown_col_ < SCREEN_COLS;   // not on a pending wrap
    if (shown_row_ == row && shown_col_ >= 0) {
        if (col == 0) consider("\r");
        if (col_known && col < shown_col_) {
            int n = shown_col_ - col;
            std::string back;
            if (n <= 4) back.assign(static_cast<size_t>(n), '\b');
            else append_number_sequence(back, n, 'D');
            consider(back);
        }
        if (col_known && col > shown_col_) {
            std::string forward;
            append_number_sequence(forward, col - shown_col_, 'C');
            consider(forward);
        }
    }
    // Up and down within the region (the margins stop them), the column kept.
    bool in_region = shown_top_ >= 0 && shown_row_ >= shown_top_ && shown_row_ <= shown_bottom_ && row >= shown_top_ &&
                     row <= shown_bottom_;
    if (in_region && row != shown_row_ && ((col_known && col == shown_col_) || (col == 0 && shown_col_ >= 0))) {
        std::string vertical = col_known && col == shown_col_ ? "" : "\r";
        bool up = row < shown_row_;
        append_number_sequence(vertical, up ? shown_row_ - row : row - shown_row_, up ? 'A' : 'B');
        consider(vertical);
    }
    // A line feed on the region's bottom row would scroll.
    if (shown_row_ >= 0 && row == shown_row_ + 1 && shown_row_ != shown_bottom_ && shown_bottom_ >= 0) {
        if (col == 0) consider("\r\n");
        if (col_known && col == shown_col_) consider("\n");
    }
    out += best;
    shown_row_ = row;
    shown_col_ = col;
}

void TerminalRenderer::foreign_output(int first_row) {
    forget_cursor();
    if (!known_) return;
    first_row = std::clamp(first_row, 0, SCREEN_ROWS);
    std::fill(shown_.begin(), shown_.begin() + first_row * SCREEN_COLS, UNKNOWN_CELL);
    std::fill(foreign_.begin() + first_row, foreign_.end(), true);
}

void TerminalRenderer::set_region(std::string& out, int top, int bottom) {
    if (shown_top_ == top && shown_bottom_ == bottom) return;
    // Always by number: the terminal may have more rows than the screen.
    char buf[32];
    std::snprintf(buf, sizeof buf, "\x1b[%d;%dr", top + 1, bottom + 1);
    out += buf;
    shown_top_ = top;
    shown_bottom_ = bottom;
    // Setting the region homes the cursor.
    shown_row_ = shown_col_ = 0;
}

// Scrolls the terminal's rows as video memory's rows were scrolled; the rows scrolled in
// are erased in the present background.
void TerminalRenderer::scroll(std::string& out, const RowScroll& s) {
    int height = s.bottom - s.top + 1;
    int n = s.lines > 0 ? s.lines : -s.lines;
    if (n == 0 || n >= height || s.top < 0 || s.bottom >= SCREEN_ROWS) return;
    // Another program's output is not video memory's to move.
    if (std::any_of(foreign_.begin() + s.top, foreign_.begin() + s.bottom + 1, [](bool f) { return f; })) return;
    // Worth it only when more rows come out right than stay right where they are.
    int staying = 0;
    for (int r = s.top; r <= s.bottom; r++)
        if (std::equal(&want_[r * SCREEN_COLS], &want_[r * SCREEN_COLS] + SCREEN_COLS, &shown_[r * SCREEN_COLS]))
            staying++;
    int matching_after = 0;
    for (int r = s.top; r <= s.bottom; r++) {
        int from = r + s.lines;   // the shown row that lands on r
        if (from < s.top || from > s.bottom) continue;
        if (std::equal(&shown_[from * SCREEN_COLS], &shown_[from * SCREEN_COLS] + SCREEN_COLS, &want_[r * SCREEN_COLS]))
            matching_after++;
    }
    if (matching_after <= staying) return;

    set_region(out, s.top, s.bottom);
    Cell fill = blank_erased_with(shown_attr_);
    if (fill == UNKNOWN_CELL) {
        set_attr(out, 0x07);
        fill = blank_erased_with(shown_attr_);
    }
    bool col_known = shown_col_ >= 0 && shown_col_ < SCREEN_COLS;
    if (s.lines > 0) {
        if (col_known && shown_row_ == s.bottom && n <= 4)
            out.append(static_cast<size_t>(n), '\n');
        else
            append_number_sequence(out, n, 'S');
        std::memmove(&shown_[s.top * SCREEN_COLS], &shown_[(s.top + n) * SCREEN_COLS],
                     sizeof(Cell) * static_cast<size_t>((height - n) * SCREEN_COLS));
        std::fill(&shown_[(s.bottom - n + 1) * SCREEN_COLS], &shown_[(s.bottom + 1) * SCREEN_COLS], fill);
    } else {
        if (col_known && shown_row_ == s.top && n <= 2)
            for (int i = 0; i < n; i++) out += "\x1bM";
        else
            append_number_sequence(out, n, 'T');
        std::memmove(&shown_[(s.top + n) * SCREEN_COLS], &shown_[s.top * SCREEN_COLS],
                     sizeof(Cell) * static_cast<size_t>((height - n) * SCREEN_COLS));
        std::fill(&shown_[s.top * SCREEN_COLS], &shown_[(s.top + n) * SCREEN_COLS], fill);
    }
}

// Blocks of whole rows that are all one blank go as one erase: to the end of the screen
// from their first row, or the block scrolled out of a region of its own.
void TerminalRenderer::erase_blank_rows(std::string& out) {
    auto row_blank = [this](int r, Cell& blank) {
        blank = want_[r * SCREEN_COLS];
        if (!is_blank(blank)) return false;
        for (int c = 1; c < SCREEN_COLS; c++)
            if (!(want_[r * SCREEN_COLS + c] == blank)) return false;
        return true;
    };
    int r = 0;
    while (r < SCREEN_ROWS) {
        Cell blank;
        if (!row_blank(r, blank)) {
            r++;
            continue;
        }
        int last = r;
        Cell next;
        while (last + 1 < SCREEN_ROWS && row_blank(last + 1, next) && next == blank) last++;
        int changed = 0;
        for (int i = r * SCREEN_COLS; i < (last + 1) * SCREEN_COLS; i++)
            if (!(shown_[i] == blank)) changed++;
        if (changed >= ERASE_BLOCK_MIN && erasable(blank)) {
            if (last == SCREEN_ROWS - 1 || last == r) {
                move_to(out, r, 0);
                attr_for_blank(out, blank, true);
                out += last == r ? "\x1b[2K" : "\x1b[J";
            } else {
                set_region(out, r, last);
                attr_for_blank(out, blank, true);
                append_number_sequence(out, last - r + 1, 'S');
            }
            std::fill(&shown_[r * SCREEN_COLS], &shown_[(last + 1) * SCREEN_COLS], blank);
        }
        r = last + 1;
    }
}

void TerminalRenderer::put_cell(std::string& out, int index, Cell want) {
    if (is_blank(want)) {
        attr_for_blank(out, want, false);
        out += ' ';
    } else {
        set_attr(out, want.attr);
        if (!narrow_) {
            out += cp437_utf8(want.ch);
        } else {
            const NarrowGlyph& glyph = (*narrow_)[want.ch];
            if (glyph.line_drawing != line_drawing_) {
                out += glyph.line_drawing ? "\x1b(0" : "\x1b(B";
                line_drawing_ = glyph.line_drawing;
            }
            out += glyph.text;
        }
    }
    shown_[index] = want;
    shown_col_++;   // after the last column: wrap pending
}

void TerminalRenderer::draw_row(std::string& out, int r) {
    const Cell* want = &want_[r * SCREEN_COLS];
    Cell* shown = &shown_[r * SCREEN_COLS];
    auto differs = [&](int c) { return !(want[c] == shown[c]); };
    // The blank the row ends in, erased to the end of the row when enough of it changed.
    int tail = SCREEN_COLS;
    if (is_blank(want[SCREEN_COLS - 1])) {
        tail = SCREEN_COLS - 1;
        while (tail > 0 && want[tail - 1] == want[SCREEN_COLS - 1]) tail--;
        int changed = 0;
        for (int c = tail; c < SCREEN_COLS; c++) changed += differs(c);
        if (changed < 4 || !erasable(want[SCREEN_COLS - 1])) tail = SCREEN_COLS;
    }
    int c = 0;
    while (c < tail) {
        if (!differs(c)) {
            c++;
            continue;
        }
        // Send this changed cell and the ones after it, up to the next stretch of four
        // unchanged cells (a jump costs more than a few repeated cells).
        int end = c;
        int same = 0;
        for (int k = c; k < tail && same < 4; k++) {
            if (differs(k)) {
                same = 0;
                end = k;
            } else {
                same++;
            }
        }
        int k = c;
        while (k <= end) {
            // A long run of one blank inside the row is erased where it stands; erasing
            // leaves the cursor where it was.
            int run = 1;
            while (k + run <= end && want[k + run] == want[k]) run++;
            move_to(out, r, k);
            if (erasable(want[k]) && run >= ERASE_RUN_MIN) {
                attr_for_blank(out, want[k], true);
                append_number_sequence(out, run, 'X');
                std::fill(shown + k, shown + k + run, want[k]);
                k += run;
                continue;
            }
            put_cell(out, r * SCREEN_COLS + k, want[k]);
            k++;
        }
        c = end + 1;
    }
    if (tail < SCREEN_COLS) {
        move_to(out, r, tail);
        attr_for_blank(out, want[SCREEN_COLS - 1], true);
        out += "\x1b[K";
        std::fill(shown + tail, shown + SCREEN_COLS, want[SCREEN_COLS - 1]);
    }
}

std::string TerminalRenderer::render(const Video& v) {
    bool mono = v.mode == 7;
    if (mono != mono_) set_mono(mono);
    for (int i = 0; i < CELLS; i++) want_[static_cast<size_t>(i)] = look(v.cells[static_cast<size_t>(i)]);
    std::string out;
    if (!known_) {
        // Everything anew: the whole screen scrolling, erased in light grey on black.
        out += "\x1b[r";
        shown_attr_ = -1;
        set_attr(out, 0x07);
        out += "\x1b[2J";
        // The region is now the terminal's whole height, which may be more than the screen's.
        shown_top_ = shown_bottom_ = -1;
        shown_row_ = shown_col_ = 0;
        shown_.fill(blank_erased_with(shown_attr_));
        shown_cursor_visible_ = -1;
        foreign_.fill(false);
        known_ = true;
        if (narrow_) out += "\x1b(B";   // whatever set another program left designated
    } else {
        for (int r = 0; r < SCREEN_ROWS; r++) {
            if (!foreign_[static_cast<size_t>(r)]) continue;
            Cell* shown = &shown_[static_cast<size_t>(r * SCREEN_COLS)];
            if (std::equal(&want_[static_cast<size_t>(r * SCREEN_COLS)], &want_[static_cast<size_t>(r * SCREEN_COLS)] + SCREEN_COLS, shown)) continue;
            std::fill(shown, shown + SCREEN_COLS, UNKNOWN_CELL);
            foreign_[static_cast<size_t>(r)] = false;
        }
        for (int i = 0; i < v.scroll_count && i < SCROLLS_KEPT; i++) scroll(out, v.scrolls[static_cast<size_t>(i)]);
    }
    erase_blank_rows(out);
    for (int r = 0; r < SCREEN_ROWS; r++) {
        if (std::equal(&want_[r * SCREEN_COLS], &want_[r * SCREEN_COLS] + SCREEN_COLS, &shown_[r * SCREEN_COLS]))
            continue;
        draw_row(out, r);
    }
    // Each frame ends in ASCII, so that text written between frames (a notice, a shell
    // after the end) is not drawn in lines.
    if (line_drawing_) {
        out += "\x1b(B";
        line_drawing_ = false;
    }
    if (shown_row_ != v.cursor_row || shown_col_ != v.cursor_col) move_to(out, v.cursor_row, v.cursor_col);
    bool visible = v.cursor_visible();
    if (static_cast<int>(visible) != shown_cursor_visible_) {
        out += visible ? "\x1b[?25h" : "\x1b[?25l";
        shown_cursor_visible_ = visible;
    }
    return out;
}

std::string TerminalRenderer::release() {
    std::string out;
    if (shown_top_ >= 0) out += "\x1b[r";
    out += "\x1b[0m\x1b[?25h";
    forget_cursor();
    return out;
}

// ---------------------------------------------------------------------------------------
// Console

TerminalConsole::TerminalConsole(int in_fd, int out_fd)
    : in_fd_(in_fd), out_fd_(out_fd), is_tty_(isatty(in_fd) && isatty(out_fd)),
      renderer_(video().mode == 7) {
    if (!locale_is_utf8()) renderer_.use_narrow_glyphs(narrow_glyphs(""));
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
    size_unknown_ = true;
    renderer_.invalidate();
}

void TerminalConsole::restore() {
    if (!active_) return;
    active_ = false;
    flush();
    if (is_tty_) write_all(renderer_.release());
    if (is_tty_) give_terminal_back();
}

void TerminalConsole::flush() {
    if (pending_.empty()) return;
    write_all(pending_);
    pending_.clear();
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
    pending_ += out;
}

void TerminalConsole::present() {
    if (!active_) return;
    render_pending();
    flush();
}

void TerminalConsole::render_pending() {
    last_present_ms_ = now_ms();
    // The terminal's size is asked for when SIGWINCH says it changed, and where no signal
    // could have said so (at the start, after another program had the terminal).
    if (saved_terminal.resized) {
        saved_terminal.resized = 0;
        size_unknown_ = false;
        renderer_.invalidate();
        too_small_ = !size_ok();
        if (too_small_) show_size_notice();
    } else if (size_unknown_) {
        size_unknown_ = false;
        if (!too_small_ && !size_ok()) {
            too_small_ = true;
            show_size_notice();
        }
    }
    Video& v = video();
    if (!too_small_) pending_ += renderer_.render(v);
    // The scrolls noted so far are on the terminal now (or it is drawn anew after a resize).
    v.scroll_count = 0;
}

void TerminalConsole::present_throttled() {
    if (now_ms() - last_present_ms_ >= 20) present();
}

void TerminalConsole::invalidate() { renderer_.invalidate(); }

void TerminalConsole::bell() {
    if (!active_) {
        write_all("\a");
        return;
    }
    // With keys typed ahead the work goes on at once: the bell goes out with the next
    // frame (at most 20 ms on while keys are taken, or at the next wait). Otherwise the
    // screen is shown whole first and the bell follows it at once.
    if (key_waiting()) {
        pending_ += '\a';
        return;
    }
    render_pending();
    pending_ += '\a';
    flush();
}

void TerminalConsole::tone(int ms) {
    // Two bells at once would sound as one: a tone that comes while another sounds rings
    // at the end of that one, in the next wait for a key, unless keys typed ahead leave
    // no such wait.
    if (clock().monotonic_ms() < tone_end_ms_ && !key_waiting()) {
        queued_tones_.push_back(ms);
        return;
    }
    for (int queued : queued_tones_) {
        (void)queued;
        bell();
    }
    queued_tones_.clear();
    bell();
    tone_end_ms_ = clock().monotonic_ms() + ms;
}

void TerminalConsole::finish_tone() {
    for (;;) {
        int64_t left = tone_end_ms_ - clock().monotonic_ms();
        if (left > 0) {
            flush();
            note_wait();
            clock().sleep_ms(static_cast<int>(left));
        }
        if (queued_tones_.empty()) break;
        bell();
        tone_end_ms_ = clock().monotonic_ms() + queued_tones_.front();
        queued_tones_.erase(queued_tones_.begin());
    }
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
    // A key typed ahead is taken without a wait, so the screen is shown as while any work
    // streams: at most every 20 ms. A key not typed yet is waited for on a screen shown
    // whole.
    if (key_waiting()) {
        present_throttled();
        return decoder_.take_key();
    }
    present();
    note_wait();
    finish_tone();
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
    // Nothing drawn waits behind the wait.
    if (!pending_.empty()) present();
    note_wait();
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
    // What the terminal shows may be another program's output that the renderer never
    // drew (an earlier command's): the screen goes out whole, so that what the program is
    // meant to start on is what it starts on.
    renderer_.invalidate();
    present();
    if (is_tty_) {
        write_all(renderer_.release());
        tcsetattr(in_fd_, TCSADRAIN, &saved_terminal.mode);
    }
    int first_row = video().cursor_row;
    int result = run();
    if (is_tty_) {
        termios raw = saved_terminal.mode;
        cfmakeraw(&raw);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(in_fd_, TCSADRAIN, &raw);
        query_cursor();
    }
    // The program's output stays on the screen until video memory draws over its rows or
    // the next repaint. The terminal may have been resized while the program had it.
    renderer_.foreign_output(first_row);
    size_unknown_ = true;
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
    video_reset(true);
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

void TerminalSpeaker::beep(int, int units) { console_->tone(units * BEEP_UNIT_MS); }

}  // namespace pc
