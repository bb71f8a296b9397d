// The emulated screen: wrap, scrolling regions, tabs, character sets, double-size lines,
// insert and delete; the PC and Debug types; and the video layer beneath them.
#include "tests/kiv/core/emu_fixture.h"

#include "kiv/core/video.h"
#include "pc/terminal_host.h"

#include <cstdlib>

namespace {

// Kept apart from the text after it because a hex escape takes in every hex digit that follows:
// "\x1bc" would be one character, while E + "c" is ESC and then c.
const std::string E = "\x1b";

std::string repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }
// The alphabet repeats every 26 letters, so the 80th character is 'b' and the 81st is 'c';
// neighbouring cells differ, and a shift by one shows up.
std::string letters(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += static_cast<char>('a' + i % 26);
    return s;
}

TEST_F(EmuTest, AutoWrapPutsThe81stCharacterOnTheNextRow) {
    feed(letters(80) + "Z");
    EXPECT_EQ(row(1), letters(80));
    EXPECT_EQ(row(2), "Z");
    EXPECT_EQ(cursor_row(), 2);
    EXPECT_EQ(cursor_col(), 2);
}

TEST_F(EmuTest, WithoutAutoWrapThe81stReplacesThe80th) {
    feed(E + "[?7l" + letters(80) + "Z");
    EXPECT_EQ(row(1), letters(79) + "Z");
    EXPECT_EQ(row(2), "");
    EXPECT_EQ(cursor_col(), 80);
}

TEST_F(EmuTest, FullRowThenCrLfLeavesNoEmptyLine) {
    // The 80th letter leaves the cursor on row 1 with the wrap still owed. The carriage return
    // drops it and the line feed goes to row 2; wrapping at once would have put "next" on row 3.
    feed(letters(80) + "\r\nnext");
    EXPECT_EQ(row(2), "next");
    EXPECT_EQ(cursor_row(), 2);
}

// A character in the last column leaves the wrap pending; a backspace or carriage return
// from there is a real move and must not leave the next character wrapping early.
TEST_F(EmuTest, MovingOffTheLastColumnCancelsThePendingWrap) {
    // The backspace goes from column 80 to 79, so X and Y replace the last two letters. Y leaves a
    // wrap pending again, which the carriage return in the next feed has to cancel.
    feed(letters(80) + "\bXY");
    EXPECT_EQ(row(1), letters(78) + "XY");
    EXPECT_EQ(row(2), "");
    feed("\r" + repeat('-', 80));
    EXPECT_EQ(row(1), repeat('-', 80));
    EXPECT_EQ(row(2), "");
    EXPECT_EQ(cursor_row(), 1);
}

TEST_F(EmuTest, WrapOnTheBottomRowScrolls) {
    // The first 80 letters fill row 24. The 81st, 'c', wraps there, which scrolls the full row up
    // to 23 and pushes "top" off the screen.
    feed("top" + E + "[24;1H" + letters(81));
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(row(23), letters(80));
    EXPECT_EQ(row(24), "c");
}

TEST_F(EmuTest, LineFeedAtTheBottomMarginScrollsOnlyTheRegion) {
    for (int r = 1; r <= 24; r++) feed(E + "[" + std::to_string(r) + ";1Hrow" + std::to_string(r));
    // Setting margins homes the cursor, so it must be placed on row 20 afterwards for the line
    // feed to meet the bottom margin.
    feed(E + "[5;20r" + E + "[20;1H\n");
    EXPECT_EQ(row(4), "row4");
    EXPECT_EQ(row(5), "row6");
    EXPECT_EQ(row(19), "row20");
    EXPECT_EQ(row(20), "");
    EXPECT_EQ(row(21), "row21");
    EXPECT_EQ(row(24), "row24");
    EXPECT_EQ(cursor_row(), 20);
}

TEST_F(EmuTest, ReverseIndexAtTheTopMarginScrollsTheRegionDown) {
    // "five" moves from row 5 to row 6 and "twenty" is pushed out at the bottom margin, while
    // "below", one row outside the region, stays.
    feed(E + "[5;1Hfive" + E + "[20;1Htwenty" + E + "[21;1Hbelow" + E + "[5;20r" + E + "[5;1H" + E + "M");
    EXPECT_EQ(row(5), "");
    EXPECT_EQ(row(6), "five");
    EXPECT_EQ(row(20), "");
    EXPECT_EQ(row(21), "below");
}

TEST_F(EmuTest, LineFeedBelowTheRegionMovesDownToTheScreenEnd) {
    feed(E + "[5;20r" + E + "[22;1Hx" + E + "[22;1H\n");
    EXPECT_EQ(cursor_row(), 23);
    // Row 24 is the end of the screen but not the bottom margin, so the line feed neither moves
    // the cursor nor scrolls.
    feed(E + "[24;1H\n");
    EXPECT_EQ(cursor_row(), 24);
    EXPECT_EQ(row(22), "x") << "nothing scrolled";
}

TEST_F(EmuTest, TabStops) {
    struct Case {
        int from, to;
    };
    // Stops lie at 1, 9, 17 and so on up to 73. A tab looks beyond the cursor's own column, so 9
    // goes to 17, and past 73 it ends at column 80.
    const Case cases[] = {{1, 9}, {8, 9}, {9, 17}, {72, 73}, {73, 80}, {80, 80}};
    for (const Case& c : cases) {
        emu_goto(1, c.from);
        feed("\t");
        EXPECT_EQ(emu().column, c.to) << "from " << c.from;
    }
}

TEST_F(EmuTest, TermResetRestoresTabStopsAndKeepsTheCursor) {
    feed(E + "[3g" + E + "[5;10r" + E + "[7;33H");
    term_reset();
    EXPECT_EQ(cursor_row(), 7);
    EXPECT_EQ(cursor_col(), 33);
    EXPECT_EQ(emu().top, 1);
    EXPECT_EQ(emu().bottom, 24);
    // Column 9 proves that the default stops are back: with the stops still cleared, the tab would
    // run to column 80.
    feed("\r\t");
    EXPECT_EQ(emu().column, 9);
}

TEST_F(EmuTest, DecSpecialGraphicsDrawsLinesAndCorners) {
    feed(E + "(0" "qxlkmj_`afg~");
    // Entry i is the cell that the i-th input character draws: q gives 196 in column 1, ~ gives
    // 250 in column 12. Raw cells are compared because '_' draws a blank.
    const uint8_t expected[] = {196, 179, 218, 191, 192, 217, 32, 4, 177, 248, 241, 250};
    for (int i = 0; i < static_cast<int>(sizeof expected); i++)
        EXPECT_EQ(host.ch(1, i + 1), expected[i]) << "column " << i + 1;
    feed("AZ^");
    EXPECT_EQ(row(1).substr(12), "AZ^") << "below 95 nothing changes";
}

TEST_F(EmuTest, UnitedKingdomSetChangesOnlyThePound) {
    feed(E + "(A" "a#b$~");
    // The literal is split because b is a hex digit and would otherwise be read as part of \x9c.
    EXPECT_EQ(row(1), "a\x9c" "b$~");
}

TEST_F(EmuTest, DoubleWidthLineHalvesTheColumns) {
    // A double-width row holds 40 columns, column n taking cells 2n-1 and 2n. The 40th letter is
    // thus in cell 79, and the 41st wraps to row 3, where the last column is 80 again.
    feed(E + "[2;1H" + E + "#6" + letters(41));
    EXPECT_EQ(emu().last_column, 80) << "the wrap left the double-width row";
    EXPECT_EQ(host.ch(2, 1), 'a');
    EXPECT_EQ(host.ch(2, 2), ' ');
    EXPECT_EQ(host.ch(2, 79), letters(40)[39]);
    EXPECT_EQ(row(3), letters(41).substr(40));
}

TEST_F(EmuTest, DoubleWidthCursorIsDrawnOnItsLeftCell) {
    feed(E + "#6" + E + "[1;10H");
    // Column 10 takes cells 19 and 20. screen_column counts from 0, hence 18 for the same cell.
    EXPECT_EQ(cursor_col(), 19);
    EXPECT_EQ(emu().screen_column, 18);
    feed(E + "[1;60H");
    EXPECT_EQ(emu().column, 40);
}

// A row change onto a double-size line keeps the column on that line, so the cursor and
// the characters drawn there never spill into the next row.
TEST_F(EmuTest, MovingOntoADoubleSizeLineKeepsTheColumnOnIt) {
    // Column 70 does not exist on row 2, so moving down brings the cursor to column 40 and X lands
    // in cell 79.
    feed(E + "[2;1H" + E + "#6" + E + "[1;70H" + E + "[BX");
    EXPECT_EQ(emu().row, 2);
    EXPECT_EQ(host.ch(2, 79), 'X');
    EXPECT_EQ(row(3), "");
}

TEST_F(EmuTest, UnderlineIsHiddenOnBlanksAndTopHalves) {
    // Doubling puts A in cells 1 and 2, the blank in 3 and 4, and B in 5 and 6. The underline
    // rendition is never switched off, so the text fed for row 2 carries it too.
    feed(E + "[4mA B" + E + "#3");
    EXPECT_EQ(host.attr(1, 1), 7);
    EXPECT_EQ(host.attr(1, 3), 7);
    EXPECT_EQ(host.attr(1, 5), 7);
    feed(E + "[2;1HA B" + E + "#4");
    EXPECT_EQ(host.attr(2, 1), 1) << "the bottom half shows the underline";
    EXPECT_EQ(host.attr(2, 3), 7) << "but not under a blank";
}

TEST_F(EmuTest, LineSizesMoveWithScrolling) {
    // line_size is indexed by screen row from 1. The reverse index moves the double-width row from
    // 2 to 3, and the line feed on row 24 moves it back.
    feed(E + "[2;1H" + E + "#6" + E + "[1;1H" + E + "M");
    EXPECT_EQ(emu().line_size[3], LINE_DOUBLE_WIDTH);
    EXPECT_EQ(emu().line_size[2], LINE_SINGLE);
    feed(E + "[24;1H\n");
    EXPECT_EQ(emu().line_size[2], LINE_DOUBLE_WIDTH);
}

TEST_F(EmuTest, ErasingWholeRowsMakesThemSingleSize) {
    feed(E + "[2;1H" + E + "#6" + E + "[3;1H" + E + "#6" + E + "[3;5H" + E + "[1J");
    EXPECT_EQ(emu().line_size[2], LINE_SINGLE);
    EXPECT_EQ(emu().line_size[3], LINE_DOUBLE_WIDTH) << "partly erased";
}

// Erasing on a double-size line starts at the cells the cursor is drawn on.
TEST_F(EmuTest, EraseOnADoubleWidthLineStartsAtTheCursorsCells) {
    // The row shows "A B C D E F" once doubled. Column 3 starts at cell 5, so erasing to the end
    // keeps "A B"; below, column 2 ends at cell 4, so erasing from the start clears four cells.
    feed("ABCDEF" + E + "#6" + E + "[1;3H" + E + "[K");
    EXPECT_EQ(row(1), "A B");
    feed(E + "[2;1HABCDEF" + E + "#6" + E + "[2;2H" + E + "[1K");
    EXPECT_EQ(row(2), "    C D E F");
}

TEST_F(EmuTest, InsertModeOnADoubleWidthLineShiftsByTwoCells) {
    feed("AB" + E + "#6" + E + "[1;1H" + E + "[4hX");
    EXPECT_EQ(row(1), "X A B");
}

TEST_F(EmuTest, DeleteCharsOnADoubleWidthLine) {
    feed("ABC" + E + "#6" + E + "[1;1H" + E + "[P");
    EXPECT_EQ(row(1), "B C");
}

TEST_F(EmuTest, InsertedLinesKeepTheCursorRowsAttributes) {
    // The rendition is back to 7 before the line is inserted, so the 112 found in the new blank
    // row can come only from the cells of the row the cursor was on.
    feed(E + "[7mabc" + E + "[m\r" + E + "[L");
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(host.attr(1, 2), 112);
    EXPECT_EQ(host.attr(1, 4), 7);
    EXPECT_EQ(row(2), "abc");
}

TEST_F(EmuTest, BellRingsInEveryState) {
    // The second bell arrives inside a control sequence: it rings at once and the sequence still
    // runs on to its final J.
    feed("\a" + E + "[\a2J");
    EXPECT_EQ(host.console.bells_, 2);
    EXPECT_EQ(emu().row, 1);
}

TEST_F(EmuTest, OtherControlsAreIgnored) {
    // The length 8 takes in the literal's terminating zero, so a NUL is fed as well and must also
    // leave nothing on the screen.
    feed(std::string("a\x01\x02\x05\x1c\x1f" "b", 8));
    EXPECT_EQ(row(1), "ab");
}

TEST_F(EmuTest, StatusRowIsNotTouchedByTheEmulation) {
    // The video layer counts rows from 0, so row 24 here is row 25 for row(), one below the 24
    // rows the emulation uses.
    for (int c = 0; c < 80; c++) pc::video().at(24, c) = pc::Cell{250, 7};
    feed(E + "[24;1H" + letters(200) + E + "[J\n\n" + E + "[99B" + E + "[2J" + E + "c");
    EXPECT_EQ(row(25), repeat('\xfa', 80));
}

TEST_F(EmuTest, PcTypePassesEverythingToTheConsole) {
    start(TERM_PC);
    EXPECT_EQ(emu().rows, 25);
    feed(E + "[2Jab\r\nc\a");
    EXPECT_EQ(row(1), "\x1b[2Jab");
    EXPECT_EQ(row(2), "c");
    EXPECT_EQ(host.console.bells_, 1);
}

TEST_F(EmuTest, DebugTypeNamesEveryCharacter) {
    start(TERM_DEBUG);
    feed(E + "[A\x7f" "b\r\nc");
    // ESC becomes ^[ and is followed by the plain "[A". CR is named without being carried out,
    // while LF is named first and then starts a new row.
    EXPECT_EQ(row(1), "^[[A#127b^M^J");
    EXPECT_EQ(row(2), "c");
}

TEST_F(EmuTest, DebugNamesThatWouldPassTheRowEndStartANewRow) {
    start(TERM_DEBUG);
    // One cell is left on row 1 and ^[ needs two, so the name moves to row 2 whole instead of
    // being split.
    feed(repeat('x', 79) + E);
    EXPECT_EQ(row(1), repeat('x', 79));
    EXPECT_EQ(row(2), "^[");
}

// On the last row there is no next row to run on into: the screen scrolls instead of
// every later name landing on the last cell.
TEST_F(EmuTest, DebugTextFillingTheBottomRowScrollsOnToANewRow) {
    start(TERM_DEBUG);
    // Zero-based row 24 is the 25th row, which the Debug type draws on as well.
    pc::bios_set_cursor(24, 0);
    feed(repeat('x', 80) + "yz");
    EXPECT_EQ(row(24), repeat('x', 80));
    EXPECT_EQ(row(25), "yz");
    feed(repeat('w', 78) + E);
    EXPECT_EQ(row(24), "yz" + repeat('w', 78));
    EXPECT_EQ(row(25), "^[");
}

TEST_F(EmuTest, ShownFormIsWhatTheTypeShows) {
    struct Case {
        int type, ch;
        std::string form;
    };
    // For Debug, the form of a line feed holds both its name and the line break; 30, 127 and 199
    // are shown by their decimal codes.
    const Case cases[] = {
        {TERM_VT100, 'a', "a"}, {TERM_VT100, 27, "\x1b"}, {TERM_PC, 10, "\n"},
        {TERM_DEBUG, 'a', "a"}, {TERM_DEBUG, 27, "^["}, {TERM_DEBUG, 10, "^J\n"},
        {TERM_DEBUG, 30, "#30"}, {TERM_DEBUG, 127, "#127"}, {TERM_DEBUG, 199, "#199"},
    };
    for (const Case& c : cases) {
        start(c.type);
        EXPECT_EQ(term_shown_form(c.ch), c.form) << c.type << " " << c.ch;
    }
}

TEST_F(EmuTest, SetTypeResetsTheEmulationButKeepsTheCursor) {
    // Moves the margins, origin mode, newline mode, character set and auto wrap off their
    // defaults, so that a reset that skips one of them fails below.
    feed(E + "[5;10r" + E + "[?6h" + E + "[20h" + E + "(0" + E + "[3" + E + "[?7l");
    emu_goto(7, 9);
    term_set_type(TERM_VT52);
    EXPECT_EQ(escape().state, ESC_NONE);
    EXPECT_EQ(escape().params[0], 0);
    EXPECT_TRUE(emu().absolute);
    EXPECT_TRUE(emu().auto_wrap);
    EXPECT_FALSE(emu().newline_mode);
    EXPECT_EQ(emu().charset[0], 'B');
    EXPECT_EQ(emu().top, 1);
    EXPECT_EQ(emu().bottom, 24);
    EXPECT_EQ(cursor_row(), 7);
    EXPECT_EQ(cursor_col(), 9);
}

TEST_F(EmuTest, UnderlineShowsAsUnderlineOnMonochromeAndBlueOnColour) {
    feed(E + "[4mX");
    ASSERT_EQ(host.attr(1, 1), ATTR_UNDERLINE);
    // The mode is changed in a copy, so the same drawn cell can be rendered both ways while the
    // running screen keeps its own mode.
    pc::Video shown = pc::video();
    shown.mode = 7;
    EXPECT_NE(pc::TerminalRenderer(true).render(shown).find("\x1b[0;4mX"), std::string::npos);
    shown.mode = 3;
    EXPECT_NE(pc::TerminalRenderer(false).render(shown).find("\x1b[0;34;40mX"), std::string::npos);
}

TEST_F(EmuTest, CharactersAreTakenAsBytes) {
    // Just the low byte counts: 353 is 256 + 97, 'a', and -158 is -256 + 98, 'b'.
    term_putc(0x100 + 'a');
    term_putc(-256 + 'b');
    EXPECT_EQ(row(1), "ab");
}

// ---- video layer ------------------------------------------------------------------

TEST_F(EmuTest, VidPutsAttrRunsOnAndStopsAtTheScreenEnd) {
    // Positions are packed as row * 256 + column, both from 0. Two of the four characters fit on
    // row 1 and the rest run on to row 2.
    vid_goto(0 * 256 + 78);
    vid_puts_attr("abcd", 112);
    EXPECT_EQ(row(1).substr(78), "ab");
    EXPECT_EQ(row(2), "cd");
    EXPECT_EQ(host.attr(2, 1), 112);
    EXPECT_EQ(vid_where(), 1 * 256 + 2);
    // From the last two cells of the screen, x and y fit and z is dropped; the cursor stays on the
    // last cell and nothing scrolls.
    vid_goto(24 * 256 + 78);
    vid_puts("xyz");
    EXPECT_EQ(row(25).substr(78), "xy");
    EXPECT_EQ(vid_where(), 24 * 256 + 79);
}

TEST_F(EmuTest, VidFillAndClearLines) {
    vid_goto(2 * 256 + 5);
    // Of the 100 cells, 75 fill row 3 from its sixth column and 25 go on to row 4.
    vid_fill('*', 15, 100);
    EXPECT_EQ(row(3), repeat(' ', 5) + repeat('*', 75));
    EXPECT_EQ(row(4), repeat('*', 25));
    EXPECT_EQ(vid_where(), 2 * 256 + 5) << "the cursor does not move";
    // Clearing starts at the cursor, so the five stars in front of it survive; the second line is
    // cleared in full.
    vid_goto(2 * 256 + 10);
    vid_clear_lines(2);
    EXPECT_EQ(row(3), repeat(' ', 5) + repeat('*', 5));
    EXPECT_EQ(row(4), "");
}

TEST_F(EmuTest, VidMoveHandlesOverlapAndTheScreenEnd) {
    vid_puts("abcdef");
    // Arguments are source cell, count and target cell. Copying upwards one cell at a time would
    // smear the first letter into "aaaaaa", so overlapping cells must be read before they are
    // overwritten.
    vid_move(0, 5, 1);
    EXPECT_EQ(row(1), "aabcde");
    vid_move(1, 5, 0);
    EXPECT_EQ(row(1), "abcdee");
    // Two cells remain before the screen ends, so two of the 100 are copied.
    vid_move(0, 100, VID_CELLS - 2);
    EXPECT_EQ(row(25).substr(78), "ab");
    vid_move(-5, 10, 0);
    vid_move(0, 10, VID_CELLS);
    EXPECT_EQ(row(1), "abcdee");
}

TEST_F(EmuTest, VidSaveAndRestoreRoundTrip) {
    vid_puts_attr("hi", 79);
    // Two bytes a cell, character and attribute, for one row of 80 cells.
    uint8_t saved[160];
    vid_save(0, 80, saved);
    // vid_puts_attr left the cursor behind "hi", and clearing starts at the cursor, so it has to
    // return to the first cell.
    vid_goto(0);
    vid_clear_lines(1);
    vid_restore(80, 80, saved);
    EXPECT_EQ(row(2), "hi");
    EXPECT_EQ(host.attr(2, 2), 79);
}

TEST_F(EmuTest, VidScrollUpAndDown) {
    vid_puts("one");
    // The last two arguments are the packed corners, here rows 1 to 3 at full width. The row that
    // scrolling frees is filled with the given attribute, 112.
    vid_scroll(VID_SCROLL_DOWN, 1, 112, 0, 2 * 256 + 79);
    EXPECT_EQ(row(2), "one");
    EXPECT_EQ(host.attr(1, 1), 112);
    vid_scroll(VID_SCROLL_UP, 1, 7, 0, 2 * 256 + 79);
    EXPECT_EQ(row(1), "one");
}

TEST(VidDetect, MonochromeAdapterGivesSegmentB000) {
    struct Case {
        const char* video;
        uint16_t segment;
    };
    const Case cases[] = {{"mono", VID_SEGMENT_MONO}, {"colour", VID_SEGMENT_COLOUR}};
    for (const Case& c : cases) {
        // Set before the host is built. A plain TEST is used because the fixture's own host would
        // exist before the body runs.
        setenv("PC_VIDEO", c.video, 1);
        pc::HeadlessHost host;
        vid_detect();
        EXPECT_EQ(video_state().vid_segment, c.segment) << c.video;
    }
    // The environment belongs to the whole process, so a value left here would reach tests that
    // run later.
    unsetenv("PC_VIDEO");
}

}  // namespace
