// vttest, the VT100 conformance program, run against the emulation on a pseudo-terminal:
// its screens must come out as a VT100 draws them, apart from the 80-column width kept in
// 132-column mode and the alignment pattern, which is not drawn, and its report tests
// must get the terminal's answers.
#include "tests/kiv/core/emu_fixture.h"
#include "tests/kiv/core/term_invariants.h"
#include "tests/kiv/core/vttest_session.h"
#include "tests/support/peers.h"

#include <cstdlib>
#include <vector>

namespace {

constexpr int WAIT_MS = 5000;

std::string repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

class Vttest : public EmuTest {
protected:
    void SetUp() override {
        EmuTest::SetUp();
        REQUIRE_PEER("vttest", "vttest");
        std::string error;
        ASSERT_TRUE(session.start("24x80.132", error)) << error;
        ASSERT_TRUE(session.wait_for_text("Enter choice number (0 - 12):", WAIT_MS)) << emulated_screen();
        session.pump_quiet(100, WAIT_MS);
    }

    void TearDown() override {
        EXPECT_TRUE(term_check::answers_well_formed(session.answered()));
    }

    // Types keys and shows what comes until `text` is on the screen and the line is quiet.
    void press(const std::string& keys, const std::string& text) {
        session.type(keys);
        ASSERT_TRUE(session.pump_until(
            [&] { return emulated_screen().find(text) != std::string::npos; }, WAIT_MS))
            << "waiting for \"" << text << "\" after typing \"" << keys << "\"\n" << emulated_screen();
        session.pump_quiet(100, WAIT_MS);
    }

    int row_holding(const std::string& text) const {
        for (int r = 1; r <= 24; r++)
            if (row(r).find(text) != std::string::npos) return r;
        return 0;
    }

    VttestSession session;
};

TEST_F(Vttest, CursorMovementsDrawTheirFramesAt80Columns) {
    press("1\r", "Push <RETURN>");
    // The border of *'s and +'s; the frame of E's inside it would come from the alignment
    // pattern, which is not drawn, so the middle is blank around the text.
    EXPECT_EQ(row(1), repeat('*', 80));
    EXPECT_EQ(row(2), "*" + repeat('+', 78) + "*");
    for (int r = 3; r <= 22; r++) {
        EXPECT_EQ(row(r).substr(0, 2), "*+") << "row " << r;
        EXPECT_EQ(row(r).substr(78), "+*") << "row " << r;
    }
    EXPECT_EQ(row(23), "*" + repeat('+', 78) + "*");
    EXPECT_EQ(row(24), repeat('*', 80));
    EXPECT_EQ(row(10), "*+" + repeat(' ', 76) + "+*");
    EXPECT_EQ(row(11), "*+          The screen should be cleared,  and have an unbroken bor-          +*");
    EXPECT_EQ(row(14), "*+          with  one (1) free position around it.    Push <RETURN>           +*");
    EXPECT_EQ(row(15), "*+" + repeat(' ', 76) + "+*");

    // The same test in 132-column mode: the screen stays 80 wide, so the border starts
    // as before and the rest runs over.
    press("\r", "Push <RETURN>");
    EXPECT_EQ(row(1), repeat('*', 80));

    press("\r", "Test of autowrap");
    ASSERT_TRUE(session.wait_for_text("Push <RETURN>", WAIT_MS)) << emulated_screen();
    EXPECT_EQ(row(2), "The left/right margins should have letters in order:");
    for (int i = 0; i < 18; i++) {
        char upper = static_cast<char>('I' + i), lower = static_cast<char>('i' + i);
        EXPECT_EQ(row(3 + i), upper + repeat(' ', 78) + lower) << "row " << 3 + i;
    }
    // Again in 132-column mode, which the 80 columns show the same.
    press("\r", "Test of autowrap");
    ASSERT_TRUE(session.wait_for_text("Push <RETURN>", WAIT_MS)) << emulated_screen();
    EXPECT_EQ(row(20), "Z" + repeat(' ', 78) + "z");

    press("\r", "Test of cursor-control characters inside ESC sequences.");
    for (int r = 4; r <= 7; r++) EXPECT_EQ(row(r), "A B C D E F G H I") << "row " << r;

    press("\r", "Test of leading zeros in ESC sequences.");
    EXPECT_EQ(row(4), "This is a correct sentence");
}

TEST_F(Vttest, Vt52ModeDrawsItsScreens) {
    press("7\r", "Push <RETURN>");
    const std::string edge = repeat(' ', 9) + repeat('*', 61);
    EXPECT_EQ(row(1), edge);
    EXPECT_EQ(row(24), edge);
    for (int r = 2; r <= 23; r++) {
        EXPECT_EQ(row(r).substr(0, 11), repeat(' ', 9) + "*!") << "row " << r;
        EXPECT_EQ(row(r).substr(68), "!*") << "row " << r;
    }
    EXPECT_EQ(row(10).substr(9), "*!    The screen should be cleared, and have a centered    !*");
    EXPECT_EQ(term_type(), TERM_VT52);

    press("\r", "This is the special graphics character set:");
    EXPECT_EQ(row(8), repeat(' ', 16) + "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNO");
    const std::string graphics = repeat(' ', 15) + "PQRSTUVWXYZ[\\]^" +
                                 "\x20\x04\xb1\x10\x15\x1b\x14\xf8\xf1\x1f\x17\xd9\xbf\xda\xc0\xc5"
                                 "\x5f\xc4\xc4\xc4\x2d\xc3\xb4\xc1\xc2\xb3\xf3\xf2\xe3\xd8\x9c\xfa";
    EXPECT_EQ(row(9), graphics);

    press("\r", "Test of terminal response to IDENTIFY command");
    ASSERT_TRUE(session.wait_for_text("Push <RETURN>", WAIT_MS)) << emulated_screen();
    EXPECT_EQ(row(3), "Response was  <27> K");

    press("\r", "Enter choice number (0 - 12):");
    EXPECT_EQ(term_type(), TERM_VT100) << "vttest returns to ANSI mode";
}

TEST_F(Vttest, ReportsGetTheTerminalsAnswers) {
    press("6\r", "Enter choice number (0 - 7):");
    // vttest shows each answer as it reads it, with its verdict.
    press("3\r", "Test of Device Status Report 6");
    for (const char* report : {"Report is: <27> [ 0 n  -- means \"TERMINAL OK\"",
                               "Report is: <27> [ 5 ; 1 R  -- OK",
                               // Under origin mode the report counts from the top of the screen.
                               "Report is: <27> [ 8 ; 1 R  -- Ignores origin mode"})
        EXPECT_TRUE(session.wait_for_text(report, WAIT_MS)) << report << "\n" << emulated_screen();

    press("\r", "Enter choice number (0 - 7):");
    press("4\r", "Test of Device Attributes report");
    EXPECT_TRUE(session.wait_for_text("Report is: <27> [ ? 1 ; 2 c  -- means VT100 with AVO (could be a VT102)", WAIT_MS))
        << emulated_screen();
}

TEST_F(Vttest, InsertAndDeleteLinesAndCharacters) {
    press("8\r", "Screen accordion test (Insert & Delete Line). Push <RETURN>");
    press("\r", "Top line: A's, bottom line: X's, this line, nothing more. Push <RETURN>");
    EXPECT_EQ(row(1), repeat('A', 80));
    for (int r = 3; r <= 23; r++) EXPECT_EQ(row(r), "") << "row " << r;
    EXPECT_EQ(row(24), repeat('X', 80));

    press("\r", "Test of 'Insert Mode'.");
    EXPECT_EQ(row(1), "A" + repeat('*', 78) + "B");
    press("\r", "Test of 'Delete Character'.");
    EXPECT_EQ(row(1), "AB");

    // Each row loses one more character than the one above it.
    press("\r", "The right column should be staggered");
    ASSERT_TRUE(session.wait_for_text("Push <RETURN>", WAIT_MS)) << emulated_screen();
    for (int r = 6; r <= 24; r++)
        EXPECT_EQ(row(r), repeat(static_cast<char>('A' + r - 1), 80 - r)) << "row " << r;
}

TEST_F(Vttest, CharacterSetScreenShowsNoTailsOfSequences) {
    // vttest designates G2 and G3 (ESC * B, ESC + B), which a VT100 does not have: the
    // sequences go whole, leaving no "B" behind.
    press("3\r", "These are the installed character sets. Push <RETURN>");
    EXPECT_EQ(row(1), "         Selected as G0 (with SI)              Selected as G1 (with SO)");
    EXPECT_EQ(emulated_screen().find("BB"), std::string::npos) << emulated_screen();
    EXPECT_EQ(row(3), "Character set B (US ASCII)");
}

TEST_F(Vttest, KnownBugs) {
    press("9\r", "Enter choice number (0 - 9):");

    // Wrap around with cursor addressing: a row of +'s on top, *'s down the last column.
    press("7\r", "Push <RETURN>");
    EXPECT_EQ(row(1), repeat('+', 79) + "*");
    for (int r = 2; r <= 24; r++) {
        EXPECT_EQ(host.ch(r, 80), '*') << "row " << r;
        EXPECT_NE(host.ch(r, 1), '*') << "row " << r;
    }

    // The right half of a double-width line: spread over the row, and lost when the row
    // goes back to single width, since only the screen's cells hold it.
    press("\r", "Enter choice number (0 - 9):");
    press("8\r", "80 characters in single width");
    const std::string line = "This-is-a-long-line-";
    int r = row_holding(line);
    ASSERT_NE(r, 0) << emulated_screen();
    EXPECT_EQ(row(r), line + line + line + line);
    press("\r", "40 characters in double width");
    const std::string spread = "T h i s - i s - a - l o n g - l i n e - ";
    EXPECT_EQ(host.row_text(r), spread + spread);
    press("\r", "Now the line below should contain 80 characters in single width.\nPush <RETURN>\n");
    EXPECT_EQ(host.row_text(r), spread + spread);
}

}  // namespace
