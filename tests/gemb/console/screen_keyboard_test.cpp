// The screen and keyboard layer: positioned writes, reading fields back, the field editor.
#include "gemb/console/keyboard.h"
#include "gemb/console/screen.h"
#include "pc/headless_host.h"
#include "pc/keyboard.h"
#include "pc/video.h"

#include <gtest/gtest.h>

namespace {

// Drives the screen and key routines against a pc::HeadlessHost, which stands in for the display,
// keyboard and speaker and lets a test look at the result. Each test builds its own host before
// the first call, so no screen contents, queued keys or beeps carry over. Keys are queued in full
// before the routine that reads them runs. Rows and columns count from 1, while substr offsets and
// pc::video().cursor_col count from 0.
uint16_t extended(uint8_t scan) { return pc::key_word(scan, 0); }

}  // namespace

TEST(Screen, GetsCutsTrailingBlanksOnly) {
    pc::HeadlessHost host;
    scr_puts(3, 10, ATTR_FIELD, "        ");
    EXPECT_EQ(scr_gets(3, 10, 8), "");
    scr_puts(3, 10, ATTR_FIELD, "AB  C   ");
    EXPECT_EQ(scr_gets(3, 10, 8), "AB  C");
}

TEST(Screen, PutsContinuesOnTheNextRowAndStopsAtTheEnd) {
    pc::HeadlessHost host;
    // 90 characters from column 1 fill the 80 columns of row 1 and leave 10 for row 2, so the
    // attribute must stop after column 10 there.
    scr_puts(1, 1, ATTR_BRIGHT, std::string(90, 'x'));
    EXPECT_EQ(host.row_trimmed(1), std::string(80, 'x'));
    EXPECT_EQ(host.row_trimmed(2), std::string(10, 'x'));
    EXPECT_EQ(host.attr(2, 10), ATTR_BRIGHT);
    EXPECT_EQ(host.attr(2, 11), ATTR_NORMAL);
    // Past row 25 nothing is written and nothing breaks.
    scr_puts(25, 75, ATTR_NORMAL, "0123456789");
    // Offset 74 is column 75, which leaves six cells up to column 80: "012345" lands and "6789" is
    // dropped.
    EXPECT_EQ(host.row_text(25).substr(74), "012345");
    scr_attr(25, 79, ATTR_FIELD, 10);
    EXPECT_EQ(host.attr(25, 80), ATTR_FIELD);
    // Columns 79 and 80 hold "4" and "5"; a read of four cells ends with the screen instead of
    // failing.
    EXPECT_EQ(scr_gets(25, 79, 4), "45");
}

TEST(Screen, PutsTextKeepsAttributesAndAttrKeepsCharacters) {
    pc::HeadlessHost host;
    scr_attr(5, 5, ATTR_FIELD, 3);
    scr_puts_text(5, 5, "abc");
    EXPECT_EQ(host.row_text(5).substr(4, 3), "abc");
    EXPECT_EQ(host.attr(5, 7), ATTR_FIELD);
    // A count of zero must leave even the first cell alone.
    scr_attr(5, 5, ATTR_BRIGHT, 0);
    EXPECT_EQ(host.attr(5, 5), ATTR_FIELD);
}

TEST(Screen, ClearBoxBlanksOnlyTheBox) {
    pc::HeadlessHost host;
    scr_puts(2, 1, ATTR_NORMAL, std::string(80, '#'));
    scr_clear_box(2, 3, 2, 5, ATTR_FIELD);
    // Both edges belong to the box: columns 3 to 5 are blanked, 2 and 6 keep their "#".
    EXPECT_EQ(host.row_text(2).substr(0, 6), "##   #");
    EXPECT_EQ(host.attr(2, 4), ATTR_FIELD);
    EXPECT_EQ(host.attr(2, 6), ATTR_NORMAL);
}

TEST(Screen, CursorShowHasOneScanLineForTheAdapter) {
    for (const char* mode : {"mono", "colour"}) {
        // The mode is set before the host is built, and removed after the loop so that later tests
        // do not inherit it.
        setenv("PC_VIDEO", mode, 1);
        pc::HeadlessHost host;
        cursor_hide();
        EXPECT_FALSE(pc::video().cursor_visible());
        cursor_show();
        uint8_t expected = std::string(mode) == "mono" ? 13 : 7;
        EXPECT_EQ(pc::video().cursor_start, expected);
        EXPECT_EQ(pc::video().cursor_end, expected);
        EXPECT_TRUE(pc::video().cursor_visible());
    }
    unsetenv("PC_VIDEO");
}

TEST(Keys, ExtendedKeysAre256PlusScanCode) {
    pc::HeadlessHost host;
    host.console.type_bytes("\x1b[5~\x1b[6;5~\x1b[Zq");
    EXPECT_EQ(key_get(), KEY_PGUP);
    EXPECT_EQ(key_get(), KEY_CTRL_PGDN);
    EXPECT_EQ(key_get(), KEY_BACKTAB);
    EXPECT_EQ(key_get(), 'q');
}

TEST(Keys, CtrlCEndsTheProgram) {
    pc::HeadlessHost host;
    host.console.type("\x03");
    EXPECT_THROW(key_get(), pc::ProgramExit);
}

TEST(Beep, RangeAndDuration) {
    pc::HeadlessHost host;
    beep(19, 3);
    beep(20001, 3);
    beep(1000, 0);
    error_beep();
    // 19 and 20001 fall outside the range and make no sound. A duration of 0 is raised to 1,
    // giving the first pair; the second comes from error_beep.
    EXPECT_EQ(host.speaker.beeps, (std::vector<std::pair<int, int>>{{1000, 1}, {1000, 3}}));
}

struct FieldCase {
    const char* name;
    std::vector<uint16_t> keys;
    const char* field;        // what scr_gets reads back
    int result;
    int cursor_col;           // where the cursor stands at the end
    int beeps;
};

TEST(FieldInput, EditsOnTheScreen) {
    const uint16_t HOME = extended(pc::scan::HOME), LEFT = extended(pc::scan::LEFT),
                   RIGHT = extended(pc::scan::RIGHT), F1 = extended(pc::scan::F1);
    // The field starts at column 10, so three typed letters leave the cursor at 13. Home after
    // "ab" goes back to 10, and the X typed there replaces only the "a" and leaves the cursor at
    // 11.
    const FieldCase cases[] = {
        {"typing then Enter", {'a', 'b', 'c', '\r'}, "abc", 0, 13, 0},
        {"Esc", {'a', 0x011B}, "a", 1, 11, 0},
        {"Left at the start stays", {LEFT, LEFT, 'x', '\r'}, "x", 0, 11, 0},
        {"Backspace erases nothing", {'a', 'b', 8, '\r'}, "ab", 0, 11, 0},
        {"Home returns without erasing", {'a', 'b', HOME, 'X', '\r'}, "Xb", 0, 11, 0},
        {"Right moves over", {RIGHT, RIGHT, 'z', '\r'}, "  z", 0, 13, 0},
        {"an unhandled extended key beeps", {'a', F1, 'b', '\r'}, "ab", 0, 12, 1},
    };
    for (const FieldCase& c : cases) {
        pc::HeadlessHost host;
        scr_attr(1, 10, ATTR_FIELD, 5);
        // Values below 256 are plain characters and get a scan code added; larger ones, such as
        // Esc as 0x011B, are already whole key words and go in unchanged.
        for (uint16_t k : c.keys) host.console.push_word(k == '\r' ? 0x1C0D : k < 256 ? pc::key_word(0x10, static_cast<uint8_t>(k)) : k);
        EXPECT_EQ(field_input(1, 10), c.result) << c.name;
        EXPECT_EQ(scr_gets(1, 10, 5), c.field) << c.name;
        EXPECT_EQ(pc::video().cursor_col + 1, c.cursor_col) << c.name;
        EXPECT_EQ(host.speaker.beeps.size(), static_cast<size_t>(c.beeps)) << c.name;
        EXPECT_EQ(host.attr(1, 10), ATTR_FIELD) << c.name;
    }
}

TEST(FieldInput, TypingPastTheFieldStaysOnScreenButIsNotRead) {
    pc::HeadlessHost host;
    scr_attr(1, 10, ATTR_FIELD, 2);
    host.console.type("abcd\r");
    // field_input is given only a starting position, so the length of the field matters to the
    // reader, scr_gets, and not to the typing.
    field_input(1, 10);
    EXPECT_EQ(scr_gets(1, 10, 2), "ab");
    EXPECT_EQ(host.row_trimmed(1).substr(9), "abcd");
    EXPECT_EQ(host.attr(1, 12), ATTR_NORMAL);
}

TEST(FieldInput, TypingPastColumn80DoesNotWrite) {
    pc::HeadlessHost host;
    host.console.type("abcd\r");
    field_input(1, 79);
    EXPECT_EQ(host.row_text(1).substr(78), "ab");
    EXPECT_EQ(host.ch(2, 1), ' ');
    // The cursor rests on index 79, which is column 80. Unlike scr_puts, typing does not continue
    // on the next row.
    EXPECT_EQ(pc::video().cursor_col, 79);
}
