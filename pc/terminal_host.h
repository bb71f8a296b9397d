// The real host: video memory drawn into the user's terminal, keys read from it.
#pragma once

#include "pc/clock.h"
#include "pc/codeset.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "pc/speaker.h"
#include "pc/video.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace pc {

// Draws video memory as CP437 in UTF-8 with SGR colours, sending only what makes the
// terminal show what it does not show yet: changed cells, blank runs and blank rows as
// the terminal's own erase sequences (with the background colour, as terminals erase),
// and the row scrolls that video memory notes as the terminal's own scrolls.
class TerminalRenderer {
public:
    explicit TerminalRenderer(bool mono) : mono_(mono) {}
    // The escape sequences and text that bring the terminal from what it shows to `v`.
    std::string render(const Video& v);
    void invalidate() { known_ = false; }
    void set_mono(bool mono) { mono_ = mono; invalidate(); }
    // Draws in a codeset other than UTF-8, with these glyphs.
    void use_narrow_glyphs(const NarrowGlyphs& glyphs) { narrow_ = glyphs; invalidate(); }
    // The terminal's cursor, colours and scrolling region were changed behind the
    // renderer's back.
    void forget_cursor() {
        shown_row_ = shown_col_ = -1;
        shown_attr_ = -1;
        shown_cursor_visible_ = -1;
        shown_top_ = shown_bottom_ = -1;
    }
    // Another program wrote to the terminal from `first_row` on, and may have scrolled it.
    // What it wrote stays on view until video memory changes a row, which is then drawn
    // whole; the rows above, which its scrolling may have overwritten, are drawn anew.
    void foreign_output(int first_row);
    // What gives the terminal back to another program as it expects it: the whole screen
    // scrolling. The cursor and colours are forgotten.
    std::string release();

private:
    std::string sgr(uint8_t attr) const;
    // The cell as it looks: every blank reduced to what shows of it.
    Cell look(Cell c) const;
    // How a blank looks when drawn, or erased, while `attr` is the terminal's rendition.
    Cell blank_drawn_with(int attr) const;
    Cell blank_erased_with(int attr) const;
    bool is_blank(Cell look) const { return look.ch == ' '; }
    // Whether the terminal's erase can make the blank: on monochrome only a plain one.
    bool erasable(Cell look) const { return is_blank(look) && !(mono_ && look.attr != 0); }
    void set_attr(std::string& out, uint8_t attr);
    // Makes the rendition one that draws (or erases to) the blank `look`.
    void attr_for_blank(std::string& out, Cell look, bool erasing);
    void move_to(std::string& out, int row, int col);
    void set_region(std::string& out, int top, int bottom);
    void scroll(std::string& out, const RowScroll& s);
    void erase_blank_rows(std::string& out);
    void draw_row(std::string& out, int row);
    void put_cell(std::string& out, int index, Cell look);

    bool mono_;
    std::optional<NarrowGlyphs> narrow_;   // none: UTF-8
    bool line_drawing_ = false;            // G0 is the DEC special graphics set
    bool known_ = false;
    std::array<Cell, SCREEN_ROWS * SCREEN_COLS> shown_{};   // looks; {0, 0} when unknown
    std::array<Cell, SCREEN_ROWS * SCREEN_COLS> want_{};    // looks of the frame being drawn
    std::array<bool, SCREEN_ROWS> foreign_{};   // rows that may hold another program's output
    int shown_row_ = -1, shown_col_ = -1;   // a column of SCREEN_COLS: wrap pending
    int shown_cursor_visible_ = -1;
    int shown_attr_ = -1;
    int shown_top_ = -1, shown_bottom_ = -1;   // the terminal's scrolling region
};

class TerminalConsole final : public Console {
public:
    // Takes over the terminal on in_fd/out_fd: raw mode, alternate screen. When the fds
    // are not a terminal (benchmarks), no mode is changed and the size is taken as 80 x 25.
    TerminalConsole(int in_fd, int out_fd);
    ~TerminalConsole() override;

    bool key_waiting() override;
    uint16_t key_read() override;
    void key_flush() override;
    int wait_input(int fd, int timeout_ms) override;
    void present() override;
    void present_throttled() override;
    void invalidate() override;
    void bell() override;
    // Rings the bell for a tone of `ms` milliseconds. The tone's length is waited out only
    // where the program would wait anyway, before a key that has not been typed yet; a
    // tone that follows one still sounding rings then, so that each tone is heard.
    void tone(int ms);
    int shell_out(const std::function<int()>& run) override;
    void leave_message(const char* text) override;
    void restore() override;

    // Bytes written to the terminal so far (for the benchmark).
    long bytes_written() const { return bytes_written_; }

private:
    void enter();
    void read_available(int timeout_ms);
    void write_all(const std::string& s);
    // Renders video memory into what waits to be written; `flush` writes that in one go.
    void render_pending();
    void flush();
    bool size_ok();
    void show_size_notice();
    void query_cursor();

    int in_fd_, out_fd_;
    bool is_tty_;
    bool active_ = false;
    bool too_small_ = false;
    bool size_unknown_ = true;   // no SIGWINCH could have told of the size since it was last asked
    // Drawn (and bells rung) but not written yet: it goes out in one write when the
    // program waits or presents, and before the terminal is given back.
    std::string pending_;
    KeyDecoder decoder_;
    TerminalRenderer renderer_;
    long bytes_written_ = 0;
    long long last_present_ms_ = 0;
    long long pending_since_ms_ = 0;   // when the held bytes of an escape began
    int64_t tone_end_ms_ = 0;          // on the machine's clock
    std::vector<int> queued_tones_;    // milliseconds of the tones still to ring
    void finish_tone();
};

class TerminalSpeaker final : public Speaker {
public:
    explicit TerminalSpeaker(TerminalConsole* console) : console_(console) {}
    void beep(int frequency, int units) override;

private:
    TerminalConsole* console_;
};

// The machine of a program run by a user: fresh video memory, the user's terminal on
// standard input and output, the system clock and the terminal's bell. It installs itself
// as the process's machine and gives the terminal back when it goes.
class RealHost {
public:
    RealHost();
    ~RealHost();
    RealHost(const RealHost&) = delete;
    RealHost& operator=(const RealHost&) = delete;
    TerminalConsole& console() { return console_; }

private:
    bool video_ready_;   // first: video memory is reset before the console reads its mode
    SystemClock clock_;
    TerminalConsole console_;
    TerminalSpeaker speaker_{&console_};
};

}  // namespace pc
