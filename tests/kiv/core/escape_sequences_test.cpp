// Byte strings from the host and what the VT100 and VT52 emulations make of them: the
// screen, the cursor and the answers queued for the host.
#include "tests/kiv/core/emu_fixture.h"

#include "kiv/core/kiv_settings.h"

#include <utility>
#include <vector>

namespace {

struct SequenceCase {
    const char* name;
    int type;
    std::string input;
    std::vector<std::pair<int, std::string>> rows;   // (row, trimmed text) that must show
    int row, col;                                     // the cursor afterwards
    std::string answer = "";
};

const std::string E = "\x1b";

const SequenceCase CASES[] = {
    // Erase and home.
    {"ErasingTheDisplayKeepsTheCursor", TERM_VT100, "abc\r\ndef" + E + "[2;3H" + E + "[2J", {{1, ""}, {2, ""}}, 2, 3},
    {"CursorHomeAfterErase", TERM_VT100, "abc" + E + "[2J" + E + "[H", {{1, ""}}, 1, 1},
    {"EraseToEndOfLine", TERM_VT100, "abcdef" + E + "[1;3H" + E + "[K", {{1, "ab"}}, 1, 3},
    {"EraseFromStartOfLine", TERM_VT100, "abcdef" + E + "[1;3H" + E + "[1K", {{1, "   def"}}, 1, 3},
    {"EraseWholeLine", TERM_VT100, "abcdef\r\nx" + E + "[1;3H" + E + "[2K", {{1, ""}, {2, "x"}}, 1, 3},
    {"EraseToEndOfDisplay", TERM_VT100, "abc\r\ndef\r\nghi" + E + "[2;2H" + E + "[J", {{1, "abc"}, {2, "d"}, {3, ""}}, 2, 2},
    {"EraseFromStartOfDisplay", TERM_VT100, "abc\r\ndef\r\nghi" + E + "[2;2H" + E + "[1J", {{1, ""}, {2, "  f"}, {3, "ghi"}}, 2, 2},
    {"EraseWithUnknownParameterDoesNothing", TERM_VT100, "abc" + E + "[3J" + E + "[3K", {{1, "abc"}}, 1, 4},

    // Cursor addressing, origin mode and margins.
    {"OriginModeAddressesFromTheTopMargin", TERM_VT100, E + "[5;10r" + E + "[?6h" + E + "[1;1H", {}, 5, 1},
    {"OriginModeOffAddressesTheScreen", TERM_VT100, E + "[5;10r" + E + "[?6h" + E + "[?6l" + E + "[1;1H", {}, 1, 1},
    {"OriginModeConfinesToTheRegion", TERM_VT100, E + "[5;10r" + E + "[?6h" + E + "[20;3H", {}, 10, 3},
    {"OriginModeSetDoesNotMoveTheCursor", TERM_VT100, E + "[5;10r" + E + "[3;4H" + E + "[?6h", {}, 3, 4},
    {"SettingMarginsHomesTheCursor", TERM_VT100, E + "[7;7H" + E + "[5;10r", {}, 1, 1},
    {"AddressesFarOutsideAreClamped", TERM_VT100, E + "[999;999H", {}, 24, 80},
    {"ZeroAddressesCountAsOne", TERM_VT100, E + "[5;5H" + E + "[0;0H", {}, 1, 1},
    {"HugeParameterKeepsABoundedValue", TERM_VT100, E + "[99999999999999999999B" + E + "[99999999999C", {}, 24, 80},
    {"CursorMovesStopAtTheMargins", TERM_VT100, E + "[5;10r" + E + "[7;1H" + E + "[20B" + E + "[A", {}, 9, 1},
    {"CursorMovesDefaultToOne", TERM_VT100, E + "[5;5H" + E + "[A" + E + "[D" + E + "[0B" + E + "[C", {}, 5, 5},
    {"ParametersCountAsNegativeWhenPrivate", TERM_VT100, E + "[5;5H" + E + "[?3A", {}, 4, 5},

    // Reports and identification.
    {"CursorPositionReport", TERM_VT100, E + "[3;7H" + E + "[6n", {}, 3, 7, E + "[3;7R"},
    {"CursorPositionReportCountsFromTheScreenInOriginMode", TERM_VT100,
     E + "[5;10r" + E + "[?6h" + E + "[2;3H" + E + "[6n", {}, 6, 3, E + "[6;3R"},
    {"StatusReportIsOk", TERM_VT100, E + "[5n", {}, 1, 1, E + "[0n"},
    {"PrinterStatusIsNoPrinter", TERM_VT100, E + "[?15n", {}, 1, 1, E + "[?13n"},
    {"UnknownReportsAreIgnored", TERM_VT100, E + "[7n" + E + "[?6n" + E + "[15n", {}, 1, 1, ""},
    {"DeviceAttributes", TERM_VT100, E + "[c" + E + "[0c", {}, 1, 1, E + "[?1;2c" + E + "[?1;2c"},
    {"IdentifyByEscZ", TERM_VT100, E + "Z", {}, 1, 1, E + "[?1;2c"},
    {"Vt52Identify", TERM_VT52, E + "Z", {}, 1, 1, E + "K"},

    // Sequences cut short, unknown, or with controls inside.
    {"CancelAbandonsTheSequence", TERM_VT100, E + "[3\x18" "A", {{1, "A"}}, 1, 2},
    {"SubstituteAbandonsTheSequence", TERM_VT100, E + "[3\x1a" "A", {{1, "A"}}, 1, 2},
    {"NewEscRestartsTheSequence", TERM_VT100, E + "[3;4" + E + "[2;2H", {}, 2, 2},
    {"ControlsInsideASequenceAreExecuted", TERM_VT100, "abc" + E + "[1\rC", {{1, "abc"}}, 1, 2},
    {"UnknownFinalIsDropped", TERM_VT100, E + "[5zX", {{1, "X"}}, 1, 2},
    {"UnknownEscapeIsDropped", TERM_VT100, E + "QX", {{1, "X"}}, 1, 2},
    // Sequences of other terminals, read to their end and dropped whole, answering nothing.
    {"SecondaryAttributesRequestIsDropped", TERM_VT100, E + "[>0cX", {{1, "X"}}, 1, 2},
    {"ModeRequestWithIntermediateIsDropped", TERM_VT100, E + "[?1;2$pX", {{1, "X"}}, 1, 2},
    {"OtherPrivateMarkersAreDropped", TERM_VT100, E + "[=1c" + E + "[<5hX", {{1, "X"}}, 1, 2},
    {"SubParametersAreDropped", TERM_VT100, E + "[38:5:1mX", {{1, "X"}}, 1, 2},
    {"CursorStyleWithBlankIntermediateIsDropped", TERM_VT100, E + "[2 qX", {{1, "X"}}, 1, 2},
    {"DesignatingG2AndG3IsDropped", TERM_VT100, E + "*B" + E + "+BX", {{1, "X"}}, 1, 2},
    {"EscapeWithSeveralIntermediatesIsDropped", TERM_VT100, E + " !%GX", {{1, "X"}}, 1, 2},
    {"TitleStringEndedByBelIsDropped", TERM_VT100, E + "]0;a titleX", {{1, "X"}}, 1, 2},
    {"DeviceControlStringEndedBySt", TERM_VT100, E + "P1$r0m" + E + "\\X", {{1, "X"}}, 1, 2},
    {"KnownSequenceAfterADroppedOne", TERM_VT100, E + "[>c" + E + "[2;3H", {}, 2, 3},
    {"EleventhParameterIsNotStored", TERM_VT100, E + "[1;2;3;4;5;6;7;8;9;10;5;5;5H" + E + "[6n", {}, 1, 2, E + "[1;2R"},

    // VT52.
    {"Vt52CursorAddress", TERM_VT52, E + "Y$)", {}, 5, 10},
    {"Vt52CursorAddressIsClamped", TERM_VT52, E + "Y~~", {}, 24, 80},
    {"Vt52CursorMoves", TERM_VT52, E + "Y$)" + E + "A" + E + "A" + E + "B" + E + "C" + E + "D" + E + "D", {}, 4, 9},
    {"Vt52Home", TERM_VT52, E + "Y$)" + E + "H", {}, 1, 1},
    {"Vt52EraseToEndOfLine", TERM_VT52, "abcdef" + E + "Y  " + E + "C" + E + "C" + E + "K", {{1, "ab"}}, 1, 3},
    {"Vt52EraseToEndOfDisplay", TERM_VT52, "abc\r\ndef" + E + "Y  " + E + "C" + E + "J", {{1, "a"}, {2, ""}}, 1, 2},
    {"Vt52EraseDisplayKeepsTheCursor", TERM_VT52, "abc\r\ndef" + E + "E", {{1, ""}, {2, ""}}, 2, 4},
    {"Vt52GraphicsAndAscii", TERM_VT52, E + "Fq" + E + "Gq", {{1, "\xc4q"}}, 1, 3},
    {"Vt52ReverseIndexScrollsAtTheTop", TERM_VT52, "abc" + E + "I", {{1, ""}, {2, "abc"}}, 1, 4},
    {"Vt52IgnoresVt100Sequences", TERM_VT52, E + "[A", {{1, "A"}}, 1, 2},
    {"Vt52ReturnsToAnsi", TERM_VT52, E + "<" + E + "[3;4H", {}, 3, 4},
    {"Vt100SwitchesToVt52", TERM_VT100, E + "[3;3H" + E + "[?2l" + E + "[A", {{3, "  A"}}, 3, 4},
    {"Vt100StaysWithDecanmSet", TERM_VT100, E + "[3;3H" + E + "[?2h" + E + "[A", {}, 2, 3},

    // Lines and characters.
    {"InsertLine", TERM_VT100, "1\r\n2\r\n3" + E + "[2;2H" + E + "[L", {{1, "1"}, {2, ""}, {3, "2"}, {4, "3"}}, 2, 1},
    {"DeleteLine", TERM_VT100, "1\r\n2\r\n3" + E + "[1;1H" + E + "[M", {{1, "2"}, {2, "3"}, {3, ""}}, 1, 1},
    {"InsertLinesStopAtTheBottomMargin", TERM_VT100,
     E + "[1;3r" + E + "[1;1H1\r\n2\r\n3" + E + "[4;1H4" + E + "[1;1H" + E + "[9L", {{1, ""}, {3, ""}, {4, "4"}}, 1, 1},
    {"InsertLineOutsideTheRegionDoesNothing", TERM_VT100,
     "1\r\n2" + E + "[3;5r" + E + "[1;1H" + E + "[L", {{1, "1"}, {2, "2"}}, 1, 1},
    {"DeleteCharacters", TERM_VT100, "abcdef" + E + "[1;2H" + E + "[2P", {{1, "adef"}}, 1, 2},
    {"DeleteMoreCharactersThanTheRowHolds", TERM_VT100, "abcdef" + E + "[1;2H" + E + "[999P", {{1, "a"}}, 1, 2},
    {"InsertMode", TERM_VT100, "abc" + E + "[1;1H" + E + "[4hXY" + E + "[4lZ", {{1, "XYZbc"}}, 1, 4},
    {"NewlineMode", TERM_VT100, E + "[20hab\ncd" + E + "[20l\nx", {{1, "ab"}, {2, "cd"}, {3, "  x"}}, 3, 4},
    {"ColumnModeErasesAndHomes", TERM_VT100, "abc" + E + "[5;5H" + E + "[?3h", {{1, ""}}, 1, 1},
    {"AutoWrapOff", TERM_VT100, E + "[?7l" + E + "[1;79Habcd", {{1, std::string(78, ' ') + "ad"}, {2, ""}}, 1, 80},
    {"IndexAndReverseIndex", TERM_VT100, E + "[2;5H" + E + "D" + E + "D" + E + "M", {}, 3, 5},
    {"NextLine", TERM_VT100, E + "[2;5H" + E + "E", {}, 3, 1},
    {"SaveAndRestoreCursor", TERM_VT100, E + "[5;6H" + E + "7" + E + "[1;1H" + E + "8", {}, 5, 6},
    {"HardResetHomesAndErases", TERM_VT100, "abc" + E + "[5;10r" + E + "[3;3H" + E + "c" + E + "[24;1H\n", {{1, ""}}, 24, 1},
    {"DoubleWidthSpreadsTheLeftHalf", TERM_VT100, "ABC" + E + "#6", {{1, "A B C"}}, 1, 7},
    {"AlignmentIsNotDrawn", TERM_VT100, "ABC" + E + "#8", {{1, "ABC"}, {2, ""}}, 1, 4},

    // Tab stops.
    {"ClearAllTabsThenTabGoesToTheLastColumn", TERM_VT100, E + "[3g\tX", {{1, std::string(79, ' ') + "X"}}, 1, 80},
    {"SetTab", TERM_VT100, E + "[3g" + E + "[1;5H" + E + "H\r\tX", {{1, "    X"}}, 1, 6},
    {"ClearOneTab", TERM_VT100, E + "[1;9H" + E + "[g\r\tX", {{1, std::string(16, ' ') + "X"}}, 1, 18},
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class Sequences : public EmuTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(Sequences, ShowAndAnswer) {
    const SequenceCase& c = GetParam();
    start(c.type);
    feed(c.input);
    for (const auto& [r, text] : c.rows) EXPECT_EQ(row(r), text) << "row " << r;
    EXPECT_EQ(cursor_row(), c.row);
    EXPECT_EQ(cursor_col(), c.col);
    EXPECT_EQ(emu().row, c.row);
    EXPECT_EQ(answers(), c.answer);
}

INSTANTIATE_TEST_SUITE_P(Vt, Sequences, ::testing::ValuesIn(CASES),
                         [](const auto& c) { return std::string(c.param.name); });

// The attribute of the character drawn after each rendition.
struct RenditionCase {
    std::string input;
    uint8_t attr;
};

TEST_F(EmuTest, RenditionReplacesThePreviousOne) {
    const RenditionCase cases[] = {
        {E + "[1mX", 15},
        {E + "[1m" + E + "[4mX", 1},
        {E + "[4mX", 1},
        {E + "[5mX", 135},
        {E + "[7mX", 112},
        {E + "[4;7mX", 112},
        {E + "[1;4;5mX", 137},
        {E + "[1;7mX", 120},
        {E + "[7m" + E + "[mX", 7},
        {E + "[1m" + E + "[0mX", 7},
        {E + "[2;3;6;8mX", 7},
        {E + "[?5h" + E + "[7mX", 7},
        {E + "[?5h" + E + "[1mX", 120},
        {E + "[?5h" + E + "[4mX", 112},
        // The tenth parameter still counts, the eleventh does not.
        {E + "[0;0;0;0;0;0;0;0;0;4mX", 1},
        {E + "[0;0;0;0;0;0;0;0;0;0;4mX", 7},
    };
    for (const RenditionCase& c : cases) {
        start(TERM_VT100);
        feed(c.input);
        EXPECT_EQ(host.ch(1, 1), 'X') << c.input.substr(1);
        EXPECT_EQ(host.attr(1, 1), c.attr) << c.input.substr(1);
    }
}

TEST_F(EmuTest, Vt52RenditionIsReverseOrNormal) {
    start(TERM_VT52);
    feed(E + "pA" + E + "qB");
    EXPECT_EQ(host.attr(1, 1), 112);
    EXPECT_EQ(host.attr(1, 2), 7);
}

TEST_F(EmuTest, ReverseScreenAppliesToLaterDrawingOnly) {
    feed("old" + E + "[5;10r" + E + "[?5h" + E + "[4;1Hnew" + E + "[2;1H" + E + "[K");
    EXPECT_EQ(host.attr(1, 1), 7) << "cells already drawn keep their attribute";
    EXPECT_EQ(host.attr(4, 1), 112);
    EXPECT_EQ(host.attr(2, 1), 112) << "erasing uses the reverse base";
    EXPECT_EQ(host.attr(2, 80), 112);
    EXPECT_TRUE(emu().absolute) << "reverse screen leaves origin mode alone";
    feed(E + "[?5l" + E + "[3;1H" + E + "[K");
    EXPECT_EQ(host.attr(3, 1), 7);
}

TEST_F(EmuTest, SaveCursorKeepsAttributeAndCharacterSet) {
    feed(E + ")0" + E + "[5;6H" + E + "[1m\x0e" + E + "7" + E + "[1;1H" + E + "[m\x0f" + E + "8q");
    EXPECT_EQ(host.ch(5, 6), 196);
    EXPECT_EQ(host.attr(5, 6), 15);
}

TEST_F(EmuTest, HardResetKeepsInsertAndKeyboardModes) {
    feed(E + "[4h" + E + "[20h" + E + "[?1h" + E + "=" + E + "[?6h" + E + "[?7l" + E + "[1m" + E + "c");
    EXPECT_TRUE(emu().insert_mode);
    EXPECT_TRUE(emu().newline_mode);
    EXPECT_TRUE(escape().cursor_key_mode);
    EXPECT_TRUE(escape().keypad_mode);
    EXPECT_TRUE(emu().absolute);
    EXPECT_TRUE(emu().auto_wrap);
    EXPECT_EQ(emu().attr, 7);
}

TEST_F(EmuTest, HostSwitchToVt52ClearsModesButKeepsTheCursor) {
    settings().terminal = TERM_VT100;
    feed(E + "[20h" + E + "[?1h" + E + "=" + E + "[7;9H" + E + "[?2l");
    EXPECT_EQ(term_type(), TERM_VT52);
    EXPECT_EQ(settings().terminal, TERM_VT100) << "the Terminal setting stays";
    EXPECT_FALSE(emu().newline_mode);
    EXPECT_FALSE(escape().cursor_key_mode);
    EXPECT_FALSE(escape().keypad_mode);
    EXPECT_EQ(emu().rows, 24);
    EXPECT_EQ(cursor_row(), 7);
    EXPECT_EQ(cursor_col(), 9);
}

TEST_F(EmuTest, ModesAfterTheSwitchInOneSequenceStillApply) {
    feed(E + "[?2;7l");
    EXPECT_EQ(term_type(), TERM_VT52);
    EXPECT_FALSE(emu().auto_wrap);
}

TEST_F(EmuTest, KeypadModeByEscapes) {
    feed(E + "=");
    EXPECT_TRUE(escape().keypad_mode);
    feed(E + ">");
    EXPECT_FALSE(escape().keypad_mode);
    start(TERM_VT52);
    feed(E + "=");
    EXPECT_TRUE(escape().keypad_mode);
}

TEST_F(EmuTest, CharacterSetDesignators) {
    feed(E + "(0lqkxmj" + E + "(A#a" + E + "(Bq#" + E + "(Zq#");
    EXPECT_EQ(row(1), "\xda\xc4\xbf\xb3\xc0\xd9\x9c" "aq#q#");
}

TEST_F(EmuTest, ShiftOutUsesG1) {
    feed(E + ")0q\x0eq\x0fq" + E + ")A\x0e#");
    EXPECT_EQ(row(1), "q\xc4q\x9c");
}

TEST_F(EmuTest, DoubleHeightHalves) {
    feed("AB\r\nAB" + E + "[1;1H" + E + "#3" + E + "[2;1H" + E + "#4");
    EXPECT_EQ(row(1), "\xc4\xbf\xc4\xbf");
    EXPECT_EQ(row(2), "A\xb3" "B\xb3");
}

}  // namespace
