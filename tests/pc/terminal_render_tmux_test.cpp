// What the renderer sends, played into a real terminal (tmux), shows exactly the cells of
// video memory: after random streams of text, row scrolls in changing windows, erased runs
// and rows, partial-window scrolls and cursor moves, on colour and monochrome screens.
#include "pc/cp437.h"
#include "pc/headless_host.h"
#include "pc/terminal_host.h"
#include "pc/video.h"
#include "tests/support/peers.h"
#include "tests/support/tmux_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using test_support::TmuxSession;

namespace {

constexpr int ANSI_OF_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// One cell of the pane as capture-pane -e describes it.
struct PaneCell {
    std::string text = " ";
    int fg = -1, bg = -1;   // 0-15, or -1 for the default
    bool bold = false, underline = false, blink = false, reverse = false;
};

int utf8_length(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

void apply_sgr(PaneCell& pen, const std::string& params) {
    std::vector<int> p;
    std::stringstream in(params);
    std::string item;
    while (std::getline(in, item, ';')) p.push_back(item.empty() ? 0 : std::atoi(item.c_str()));
    if (p.empty()) p.push_back(0);
    for (size_t i = 0; i < p.size(); i++) {
        int n = p[i];
        if (n == 0) pen = PaneCell{};
        else if (n == 1) pen.bold = true;
        else if (n == 4) pen.underline = true;
        else if (n == 5) pen.blink = true;
        else if (n == 7) pen.reverse = true;
        else if (n == 22) pen.bold = false;
        else if (n == 24) pen.underline = false;
        else if (n == 25) pen.blink = false;
        else if (n == 27) pen.reverse = false;
        else if (n >= 30 && n <= 37) pen.fg = n - 30;
        else if (n == 39) pen.fg = -1;
        else if (n >= 40 && n <= 47) pen.bg = n - 40;
        else if (n == 49) pen.bg = -1;
        else if (n >= 90 && n <= 97) pen.fg = n - 90 + 8;
        else if (n >= 100 && n <= 107) pen.bg = n - 100 + 8;
        else if ((n == 38 || n == 48) && i + 2 < p.size() && p[i + 1] == 5) {
            (n == 38 ? pen.fg : pen.bg) = p[i + 2];
            i += 2;
        }
    }
}

// The pane's rows, cell by cell, from capture-pane -p -e -N.
std::vector<std::vector<PaneCell>> parse_pane(const std::string& captured) {
    std::vector<std::vector<PaneCell>> rows;
    std::stringstream in(captured);
    std::string line;
    PaneCell pen;   // tmux carries the rendition from one row into the next
    while (std::getline(in, line)) {
        std::vector<PaneCell> row;
        for (size_t i = 0; i < line.size();) {
            if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
                size_t end = line.find_first_of("ABCDEFGHJKLMSTfhlmnr", i + 2);
                if (end == std::string::npos) break;
                if (line[end] == 'm') apply_sgr(pen, line.substr(i + 2, end - i - 2));
                i = end + 1;
                continue;
            }
            int n = utf8_length(static_cast<unsigned char>(line[i]));
            PaneCell cell = pen;
            cell.text = line.substr(i, static_cast<size_t>(n));
            row.push_back(cell);
            i += static_cast<size_t>(n);
        }
        rows.push_back(row);
    }
    return rows;
}

// A blank, a NUL, or a character drawn in its own background shows nothing.
bool shows_blank(const pc::Cell& want, bool mono) {
    uint8_t a = want.attr;
    bool invisible = mono ? (a & 0x77) == 0 : (a & 0x0F) == (a >> 4 & 0x07) && (a & 0x08) == 0;
    return invisible || want.ch == ' ' || want.ch == 0;
}

// Whether the pane's cell shows what video memory's cell shows.
std::string mismatch(const pc::Cell& want, const PaneCell& got, bool mono) {
    uint8_t a = want.attr;
    bool blank = shows_blank(want, mono);
    std::string text = blank ? " " : pc::cp437_utf8(want.ch);
    if (got.text != text) return "text '" + got.text + "' instead of '" + text + "'";
    if (!mono) {
        int bg = ANSI_OF_PC[a >> 4 & 7];
        if (got.bg != bg) return "background " + std::to_string(got.bg) + " instead of " + std::to_string(bg);
        if (blank) return "";
        int fg = (a & 8 ? 8 : 0) + ANSI_OF_PC[a & 7];
        if (got.fg != fg) return "foreground " + std::to_string(got.fg) + " instead of " + std::to_string(fg);
        if (got.blink != static_cast<bool>(a & 0x80)) return "blink";
        return "";
    }
    bool reverse = (a & 0x77) == 0x70;
    bool underline = !reverse && (a & 7) == 1;
    if (got.reverse != reverse) return "reverse";
    if (got.underline != underline) return "underline";
    if (blank) return "";
    if (got.bold != static_cast<bool>(a & 8)) return "bold";
    if (got.blink != static_cast<bool>(a & 0x80)) return "blink";
    return "";
}

// A random change of video memory, as programs make them.
void random_change(std::mt19937& rng, bool mono) {
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const uint8_t colour_attrs[] = {0x07, 0x07, 0x07, 0x70, 0x1F, 0x4E, 0x0F, 0x87, 0x11, 0x30, 0x02};
    const uint8_t mono_attrs[] = {0x07, 0x07, 0x07, 0x70, 0x01, 0x0F, 0x87, 0x00, 0x09, 0xF0};
    uint8_t attr = mono ? mono_attrs[pick(sizeof mono_attrs)] : colour_attrs[pick(sizeof colour_attrs)];
    pc::Video& v = pc::video();
    switch (pick(10)) {
    case 0:
    case 1:
    case 2: {   // a line of text, as a host prints one
        int row = pick(pc::SCREEN_ROWS), col = pick(40), length = 1 + pick(60);
        for (int c = col; c < col + length && c < pc::SCREEN_COLS; c++) {
            int k = pick(20);
            uint8_t ch = k == 0 ? static_cast<uint8_t>(0xB0 + pick(40)) : k == 1 ? ' ' : static_cast<uint8_t>('a' + pick(26));
            v.at(row, c) = pc::Cell{ch, attr};
        }
        break;
    }
    case 3: {   // text scrolling up a window of whole rows: the terminal's own scroll
        int top = pick(12), bottom = top + 1 + pick(pc::SCREEN_ROWS - top - 1);
        int lines = 1 + pick(3);
        for (int i = 0; i < lines; i++) {
            pc::bios_scroll_up(1, static_cast<uint8_t>(pick(2) ? 0x07 : attr), top, 0, bottom, pc::SCREEN_COLS - 1);
            for (int c = 0; c < 30; c++) v.at(bottom, c) = pc::Cell{static_cast<uint8_t>('A' + pick(26)), 0x07};
        }
        break;
    }
    case 4: {
        int top = pick(20), bottom = top + pick(pc::SCREEN_ROWS - top);
        pc::bios_scroll_down(1 + pick(3), attr, top, 0, bottom, pc::SCREEN_COLS - 1);
        break;
    }
    case 5: {   // a window of part of the screen's width
        int top = pick(20), left = pick(60);
        pc::bios_scroll_up(pick(3), attr, top, left, top + pick(5), left + pick(20));
        break;
    }
    case 6: {   // erased rows
        int top = pick(pc::SCREEN_ROWS), bottom = top + pick(pc::SCREEN_ROWS - top);
        pc::bios_scroll_up(0, attr, top, 0, bottom, pc::SCREEN_COLS - 1);
        break;
    }
    case 7: {   // an erased run inside a row
        pc::bios_set_cursor(pick(pc::SCREEN_ROWS), pick(pc::SCREEN_COLS));
        pc::bios_write_char_attr(' ', attr, 1 + pick(90));
        break;
    }
    case 8: {   // teletype output at the bottom: the whole screen scrolls
        pc::bios_set_cursor(pc::SCREEN_ROWS - 1, 0);
        for (int i = 0, n = 1 + pick(3); i < n; i++)
            for (char ch : std::string("tty line\r\n")) pc::bios_teletype(static_cast<uint8_t>(ch));
        break;
    }
    default:
        pc::bios_set_cursor_shape(pick(4) == 0 ? 0x20 : 6, 7);
        break;
    }
    pc::bios_set_cursor(pick(pc::SCREEN_ROWS), pick(pc::SCREEN_COLS));
}

// Plays `stream` into tmux and checks that the pane shows video memory: every row, or
// those that `rows` marks.
void expect_pane_shows_video(const std::string& stream, bool mono, int terminal_rows,
                             const std::vector<bool>& rows = {}) {
    char dir_template[] = "/tmp/render_tmux_XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    std::string dir = dir_template;
    std::ofstream(dir + "/stream", std::ios::binary) << stream;
    // tmux leaves out the erased cells at the end of a row when it shows them: a mark in
    // the last column afterwards brings the rest of each row out.
    std::string marks = "\x1b[r\x1b[0m";
    for (int r = 1; r <= pc::SCREEN_ROWS; r++) marks += "\x1b[" + std::to_string(r) + ";80H#";
    std::ofstream(dir + "/marks", std::ios::binary) << marks;
    TmuxSession t("stty raw -echo -opost; cat stream; touch done; head -c1 >/dev/null; cat marks; touch marked; "
                  "exec sleep 60",
                  dir, pc::SCREEN_COLS, terminal_rows);
    auto wait_file = [&dir](const char* name) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (access((dir + "/" + name).c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    wait_file("done");
    auto whole = parse_pane(t.tmux("capture-pane -p -e -N"));
    std::string cursor = t.tmux("display-message -p '#{cursor_y} #{cursor_x} #{cursor_flag}'");
    t.send("x", true);
    wait_file("marked");
    auto marked = parse_pane(t.tmux("capture-pane -p -e -N"));
    std::system(("rm -rf " + dir).c_str());

    const pc::Video& v = pc::video();
    ASSERT_GE(whole.size(), static_cast<size_t>(pc::SCREEN_ROWS));
    ASSERT_GE(marked.size(), static_cast<size_t>(pc::SCREEN_ROWS));
    int wrong = 0;
    for (int r = 0; r < pc::SCREEN_ROWS; r++) {
        if (r < static_cast<int>(rows.size()) && !rows[static_cast<size_t>(r)]) continue;
        const auto& row = marked[static_cast<size_t>(r)];
        const auto& last = whole[static_cast<size_t>(r)];
        ASSERT_EQ(row.size(), static_cast<size_t>(pc::SCREEN_COLS)) << "row " << r;
        for (int col = 0; col < pc::SCREEN_COLS; col++) {
            std::string why;
            if (col < pc::SCREEN_COLS - 1)
                why = mismatch(v.at(r, col), row[static_cast<size_t>(col)], mono);
            else if (last.size() == static_cast<size_t>(pc::SCREEN_COLS))
                why = mismatch(v.at(r, col), last[static_cast<size_t>(col)], mono);
            else if (!shows_blank(v.at(r, col), mono))
                why = "a blank where there is text";
            if (!why.empty() && wrong++ < 5)
                ADD_FAILURE() << "row " << r << " column " << col << ": " << why << " (cell " << int(v.at(r, col).ch) << "/" << int(v.at(r, col).attr) << ")";
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(cursor, std::to_string(v.cursor_row) + " " + std::to_string(v.cursor_col) + " " +
                      (v.cursor_visible() ? "1" : "0") + "\n");
}

struct Case {
    unsigned seed;
    bool mono;
    int terminal_rows = pc::SCREEN_ROWS;   // a terminal may be taller than the screen
};

class RenderedInTmux : public testing::TestWithParam<Case> {};

TEST_P(RenderedInTmux, PaneShowsVideoMemory) {
    REQUIRE_PEER("tmux", "tmux");
    const Case& c = GetParam();
    if (c.mono) setenv("PC_VIDEO", "mono", 1);
    pc::HeadlessHost host;
    unsetenv("PC_VIDEO");
    pc::TerminalRenderer renderer(c.mono);
    std::mt19937 rng(c.seed);
    std::string stream;
    for (int frame = 0; frame < 300; frame++) {
        int changes = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < changes; i++) random_change(rng, c.mono);
        stream += renderer.render(pc::video());
        pc::video().scroll_count = 0;
    }

    expect_pane_shows_video(stream, c.mono, c.terminal_rows);
}

INSTANTIATE_TEST_SUITE_P(Streams, RenderedInTmux,
                         testing::Values(Case{1, false}, Case{2, false}, Case{3, false}, Case{4, true}, Case{5, true},
                                         Case{6, false, 30}),
                         [](const testing::TestParamInfo<Case>& p) {
                             return std::string(p.param.mono ? "Mono" : "Colour") + std::to_string(p.param.seed) +
                                    (p.param.terminal_rows > pc::SCREEN_ROWS ? "Tall" : "");
                         });

// A command run from the program prints more lines than the screen holds, scrolling the
// terminal under the renderer: the rows the program then draws (its own lines above the
// command's output, a changed row among it) show what video memory holds.
TEST(RenderedInTmux, RowsDrawnAfterAnotherProgramsOutput) {
    REQUIRE_PEER("tmux", "tmux");
    pc::HeadlessHost host;
    pc::TerminalRenderer renderer(false);
    pc::Video& v = pc::video();
    auto put = [&v](int row, const std::string& text, uint8_t attr) {
        for (int c = 0; c < pc::SCREEN_COLS; c++)
            v.at(row, c) = pc::Cell{static_cast<uint8_t>(c < static_cast<int>(text.size()) ? text[c] : ' '), attr};
    };
    put(0, "Press [?] for help, [Esc] to cancel.", 0x07);
    put(1, "<Kiv>: DOS \"\"", 0x07);
    put(pc::SCREEN_ROWS - 1, std::string(pc::SCREEN_COLS, '.'), 0x1F);
    pc::bios_set_cursor(2, 0);
    std::string stream = renderer.render(v);
    stream += renderer.release();
    for (int i = 0; i < 40; i++) stream += "output line " + std::to_string(i) + "\r\n";
    renderer.foreign_output(2);

    put(1, "<Kiv>: ", 0x07);
    put(10, "a message", 0x4E);
    pc::bios_set_cursor(1, 7);
    stream += renderer.render(v);
    std::vector<bool> rows(pc::SCREEN_ROWS, false);
    rows[0] = rows[1] = rows[10] = true;
    expect_pane_shows_video(stream, false, pc::SCREEN_ROWS, rows);
}

}  // namespace
