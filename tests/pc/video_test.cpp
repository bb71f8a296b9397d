// The BIOS video services and the terminal renderer.
#include "pc/headless_host.h"
#include "pc/terminal_host.h"
#include "pc/video.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(BiosVideo, TeletypeWrapsAndScrollsAtTheBottom) {
    pc::HeadlessHost host;
    pc::bios_set_cursor(24, 78);
    pc::video().at(0, 0).ch = 'X';
    for (char c : std::string("abc")) pc::bios_teletype(static_cast<uint8_t>(c));
    // 'a' and 'b' filled row 25; 'c' wrapped, scrolling the screen up by one row.
    EXPECT_EQ(host.row_trimmed(24).substr(78), "ab");
    EXPECT_EQ(host.row_trimmed(25), "c");
    EXPECT_NE(host.ch(1, 1), 'X');
    int row = 0, col = 0;
    pc::bios_get_cursor(row, col);
    EXPECT_EQ(row, 24);
    EXPECT_EQ(col, 1);
}

TEST(BiosVideo, TeletypeControlCharacters) {
    pc::HeadlessHost host;
    for (char c : std::string("ab\bX\rY\nZ\a")) pc::bios_teletype(static_cast<uint8_t>(c));
    EXPECT_EQ(host.row_trimmed(1), "YX");
    EXPECT_EQ(host.row_trimmed(2), " Z");
    EXPECT_EQ(host.console.bells_, 1);
}

TEST(BiosVideo, ScrollWindowUpAndDownWithFill) {
    pc::HeadlessHost host;
    for (int r = 0; r < 5; r++) pc::video().at(r, 0).ch = static_cast<uint8_t>('0' + r);
    pc::bios_scroll_up(2, 0x70, 0, 0, 4, 79);
    EXPECT_EQ(host.ch(1, 1), '2');
    EXPECT_EQ(host.ch(3, 1), '4');
    EXPECT_EQ(host.ch(4, 1), ' ');
    EXPECT_EQ(host.attr(5, 80), 0x70);
    pc::bios_scroll_down(1, 7, 0, 0, 4, 79);
    EXPECT_EQ(host.ch(2, 1), '2');
    EXPECT_EQ(host.ch(1, 1), ' ');
    // A line count of 0 blanks the window.
    pc::bios_scroll_up(0, 7, 0, 0, 24, 79);
    EXPECT_EQ(host.screen_text(), std::string(24, '\n'));
}

TEST(BiosVideo, MonochromeModeComesFromTheEnvironment) {
    setenv("PC_VIDEO", "mono", 1);
    {
        pc::HeadlessHost host;
        EXPECT_EQ(pc::bios_video_mode(), 7);
        EXPECT_EQ(pc::bios_equipment() & 0x30, 0x30);
    }
    unsetenv("PC_VIDEO");
    pc::HeadlessHost host;
    EXPECT_EQ(pc::bios_video_mode(), 3);
    EXPECT_EQ(pc::bios_equipment() & 0x30, 0x20);
}

// NO_COLOR (not empty) asks the user's terminal for the monochrome look; PC_VIDEO, the
// program's own setting, wins over it, and a headless machine keeps to PC_VIDEO.
TEST(BiosVideo, NoColorGivesTheMonochromeLookOnTheUsersTerminal) {
    const struct {
        const char* no_color;
        const char* pc_video;
        bool user_terminal;
        int mode;
    } cases[] = {
        {"1", nullptr, true, 7}, {"", nullptr, true, 3}, {"1", "colour", true, 3},
        {nullptr, "mono", true, 7}, {"1", nullptr, false, 3},
    };
    for (const auto& c : cases) {
        if (c.no_color) setenv("NO_COLOR", c.no_color, 1);
        if (c.pc_video) setenv("PC_VIDEO", c.pc_video, 1);
        pc::HeadlessHost host;
        pc::video_reset(c.user_terminal);
        EXPECT_EQ(pc::bios_video_mode(), c.mode) << (c.no_color ? c.no_color : "-") << (c.pc_video ? c.pc_video : "-");
        unsetenv("NO_COLOR");
        unsetenv("PC_VIDEO");
    }
}

TEST(TerminalRenderer, SendsOnlyWhatChanged) {
    pc::HeadlessHost host;
    pc::TerminalRenderer r(false);
    std::string first = r.render(pc::video());
    EXPECT_NE(first.find("\x1b[2J"), std::string::npos);   // a blank screen goes as one erase
    EXPECT_LT(first.size(), 40u);
    EXPECT_TRUE(r.render(pc::video()).empty());
    pc::video().at(4, 9) = pc::Cell{'Q', 0x1F};
    std::string change = r.render(pc::video());
    EXPECT_NE(change.find("\x1b[5;10H"), std::string::npos);
    EXPECT_NE(change.find('Q'), std::string::npos);
    EXPECT_LT(change.size(), 40u);
}

TEST(TerminalRenderer, ScrolledRowsAndBlankRowsGoAsTheTerminalsOwnSequences) {
    pc::HeadlessHost host;
    pc::TerminalRenderer r(false);
    for (int row = 0; row < 24; row++)
        for (int col = 0; col < 70; col++) pc::video().at(row, col) = pc::Cell{static_cast<uint8_t>('a' + (row + col) % 26), 7};
    r.render(pc::video());
    pc::video().scroll_count = 0;

    // One line scrolled up in rows 1-24: the region is set and scrolled, and only the new
    // bottom row is drawn.
    pc::bios_scroll_up(1, 7, 0, 0, 23, 79);
    std::string scrolled = r.render(pc::video());
    pc::video().scroll_count = 0;
    EXPECT_NE(scrolled.find("\x1b[1;24r"), std::string::npos) << scrolled;
    EXPECT_LT(scrolled.size(), 30u) << scrolled;

    // The same rows blanked: one erase of the region, not 1,920 blanks.
    pc::bios_scroll_up(0, 7, 0, 0, 23, 79);
    std::string cleared = r.render(pc::video());
    pc::video().scroll_count = 0;
    EXPECT_LE(cleared.size(), 16u) << cleared;

    // A row of text ending in blanks erases the rest of the row.
    for (int col = 0; col < 5; col++) pc::video().at(3, col) = pc::Cell{'x', 7};
    r.render(pc::video());
    for (int col = 0; col < 70; col++) pc::video().at(3, col) = pc::Cell{'y', 7};
    r.render(pc::video());
    for (int col = 1; col < 70; col++) pc::video().at(3, col) = pc::Cell{' ', 7};
    std::string tail = r.render(pc::video());
    EXPECT_NE(tail.find("\x1b[K"), std::string::npos) << tail;
    EXPECT_LT(tail.size(), 16u) << tail;
}

TEST(TerminalRenderer, DrawsCp437AsUnicodeAndAttributesAsColours) {
    pc::HeadlessHost host;
    pc::TerminalRenderer r(false);
    r.render(pc::video());
    pc::video().at(0, 0) = pc::Cell{0xC4, 0x1E};   // a line-drawing dash, yellow on blue
    std::string out = r.render(pc::video());
    EXPECT_NE(out.find("\xe2\x94\x80"), std::string::npos);
    EXPECT_NE(out.find("\x1b[0;93;44m"), std::string::npos);
}

TEST(TerminalRenderer, MonochromeUnderlinesAttributeOneAndReversesSeventy) {
    setenv("PC_VIDEO", "mono", 1);
    pc::HeadlessHost host;
    unsetenv("PC_VIDEO");
    pc::TerminalRenderer r(true);
    r.render(pc::video());
    pc::video().at(0, 0) = pc::Cell{'U', 0x01};
    pc::video().at(0, 10) = pc::Cell{'R', 0x70};
    std::string out = r.render(pc::video());
    EXPECT_NE(out.find("\x1b[0;4mU"), std::string::npos);
    EXPECT_NE(out.find("\x1b[0;7mR"), std::string::npos);
}

TEST(TerminalRenderer, HiddenCursorIsHiddenOnTheTerminal) {
    pc::HeadlessHost host;
    pc::TerminalRenderer r(false);
    r.render(pc::video());
    pc::bios_set_cursor_shape(0x46, 7);
    EXPECT_NE(r.render(pc::video()).find("\x1b[?25l"), std::string::npos);
    pc::bios_set_cursor_shape(7, 7);
    EXPECT_NE(r.render(pc::video()).find("\x1b[?25h"), std::string::npos);
}

// Outside UTF-8 the lines go through the terminal's DEC special graphics set (G0), and
// what neither the codeset nor that set can show as '?'; every frame ends in ASCII.
TEST(TerminalRenderer, OutsideUtf8LinesAreDecGraphicsAndTheRestIsTheCodesetsOrAQuestionMark) {
    pc::HeadlessHost host;
    pc::TerminalRenderer r(false);
    r.use_narrow_glyphs(pc::narrow_glyphs("C"));
    r.render(pc::video());
    const uint8_t cells[] = {0xDA, 0xC4, 0xBF, 'A', 0x82, 0x01, 0xCD, 0xFA};   // ┌─┐Aé☺═·
    for (int col = 0; col < 8; col++) pc::video().at(0, col) = pc::Cell{cells[col], 7};
    std::string out = r.render(pc::video());
    EXPECT_NE(out.find("\x1b(0lqk\x1b(BA??\x1b(0q~\x1b(B"), std::string::npos) << out;
    for (char c : out) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << out;
    EXPECT_TRUE(r.render(pc::video()).empty());

    pc::NarrowGlyphs c_locale = pc::narrow_glyphs("C");
    EXPECT_EQ(c_locale[0xFF].text, " ");   // a no-break space
    EXPECT_EQ(c_locale[0xB0].text, "a");
    EXPECT_TRUE(c_locale[0xB0].line_drawing);
    EXPECT_FALSE(c_locale['q'].line_drawing);
}

TEST(Locale, ItsCodesetDecidesWhetherTheTerminalSpeaksUtf8) {
    const char* saved = std::getenv("LC_ALL");
    std::string kept = saved ? saved : "";
    const struct {
        const char* lc_all;
        bool utf8;
    } cases[] = {{"C.UTF-8", true}, {"C", false}, {"POSIX", false}, {"xx_NO.SUCH", false}};
    for (const auto& c : cases) {
        setenv("LC_ALL", c.lc_all, 1);
        EXPECT_EQ(pc::locale_is_utf8(), c.utf8) << c.lc_all;
    }
    if (saved) setenv("LC_ALL", kept.c_str(), 1);
    else unsetenv("LC_ALL");
}
