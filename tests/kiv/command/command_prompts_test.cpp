/*
 * Drives the prompts with scripted keys and checks the returned value, the stored answer, the
 * bells and the command line on row 2. Successive prompts continue one line, so cases that must
 * not affect each other start from a new CommandMode and cmd_enter, and end with cmd_leave. Keys a
 * prompt leaves unread stay queued and have to be drained before the next case. The later tests
 * cover lines too long for the screen, the help texts, restoring the terminal screen, and prompts
 * answered by a script.
 */
#include "tests/kiv/command/command_fixture.h"
#include "kiv/command/names.h"
#include "kiv/command/settings_table.h"

namespace {

using Prompts = CommandModeTest;

// Once a single entry fits, the rest of its name is filled in after the typed letters, so do shows
// as doS; accepting redraws it as the table spells it. Backspace takes back typed letters, not
// filled-in ones: two of them empty doS, and the second do starts afresh without a bell. In SEx,
// the x rings and so does the Enter on the ambiguous SE, which makes 2.
TEST_F(Prompts, CommandNamesCompleteWhileOneEntryIsLeftAndRefuseWhatMatchesNothing) {
    struct Case {
        const char* typed;
        const char* line_before_enter;
        int result;   // -1: Enter is refused with a bell and Esc follows
        const char* accepted_line;
        int bells;
    } cases[] = {
        {"s", "<Kiv>: s", -1, nullptr, 1},
        {"se", "<Kiv>: se", -1, nullptr, 1},
        {"sen", "<Kiv>: send", 9, "<Kiv>: Send", 0},
        {"st", "<Kiv>: stop", 11, "<Kiv>: Stop", 0},
        {"x", "<Kiv>:", 4, "<Kiv>: List", 1},       // x disappears with a bell; Enter takes the default
        {"SEx", "<Kiv>: SE", -1, nullptr, 2},
        {"do\b\bdo", "<Kiv>: doS", 1, "<Kiv>: DOS", 0},
        {"", "<Kiv>:", 4, "<Kiv>: List", 0},
    };
    auto names = names_of(command_table);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        command_mode() = CommandMode{};
        cmd_enter();
        // The bell count runs on through all the cases, so each one compares against its own
        // start.
        int bells = host.console.bells_;
        keys(std::string(c.typed) + "\r\x1b");
        std::vector<std::string> seen;
        // Called before a key is taken, so seen[n] is the line after n typed keys, and the entry
        // at strlen(typed) is what Enter finds.
        host.console.on_key = [&](uint16_t) { seen.push_back(row(2)); };
        int result = prompt_choice("<Kiv>: ", names, COMMAND_DEFAULT);
        // An accepted answer reads the typed keys and Enter; a refused one also reads the Esc,
        // hence 2 instead of 1.
        ASSERT_EQ(seen.size(), std::strlen(c.typed) + (c.result == -1 ? 2u : 1u));
        EXPECT_EQ(seen[std::strlen(c.typed)], c.line_before_enter);
        EXPECT_EQ(result, c.result);
        if (c.accepted_line) {
            EXPECT_EQ(row(2), c.accepted_line);
            EXPECT_EQ(host.console.keys_left(), 1u);   // the Esc is left over
        }
        EXPECT_EQ(host.console.bells_ - bells, c.bells);
        // The callback refers to seen, which ends with this round of the loop.
        host.console.on_key = nullptr;
        while (host.console.keys_left()) host.console.key_read();
        cmd_leave();
    }
}

// Ctrl-X (\x18) clears what was typed so far, so abc is gone and only xy remains. An empty answer
// with an empty default is still accepted and returns 1, not the 0 of a cancelled prompt.
TEST_F(Prompts, TextPromptsTakeDefaultsHelpAndLiteralKeys) {
    struct Case {
        const char* typed;
        const char* default_answer;
        std::string answer;
    } cases[] = {
        {"\r", "dflt", "dflt"},
        {"\r", "", ""},
        {"abc\r", "dflt", "abc"},
        {"a?b\r", "", "a?b"},          // ? is text once something is typed
        {"abc\bd\r", "", "abd"},
        {"abc\x18xy\r", "", "xy"},
        {"x\x11\r\r", "", "x\r"},      // Ctrl-Q puts the Enter in
        {"a b\tc\r", "", "a b\tc"},    // only Enter ends a text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        command_mode() = CommandMode{};
        cmd_enter();
        keys(c.typed);
        EXPECT_EQ(prompt_text("as \"", c.default_answer, "the help"), 1);
        EXPECT_EQ(answer(), c.answer);
        cmd_leave();
    }
}

// A special key without a definition puts nothing into the answer and rings, whichever terminal
// type is set; the x and y typed around it show that the prompt carries on.
TEST_F(Prompts, UndefinedCursorKeysRingAndDefinedKeysTypeTheirStrings) {
    // Defined once for all the cases: key definitions are kept outside CommandMode and survive its
    // reset below.
    key_define(KEY_F1, "dial");
    struct Case {
        int type;
        uint16_t key;
        std::string answer;
        int bells;
    } cases[] = {
        {TERM_VT100, pc::key_word(pc::scan::LEFT, 0), "xy", 1},   // not ESC [ D
        {TERM_VT52, pc::key_word(pc::scan::UP, 0), "xy", 1},
        {TERM_PC, pc::key_word(pc::scan::DEL, 0), "xy", 1},
        {TERM_VT100, pc::key_word(pc::scan::F1, 0), "xdialy", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer + " " + std::to_string(c.key));
        term_set_type(c.type);
        command_mode() = CommandMode{};
        cmd_enter();
        int bells = host.console.bells_;
        keys("x");
        key_word(c.key);
        keys("y\r");
        ASSERT_EQ(prompt_text("as \"", "", "help"), 1);
        EXPECT_EQ(answer(), c.answer);
        EXPECT_EQ(host.console.bells_ - bells, c.bells);
        cmd_leave();
    }
}

TEST_F(Prompts, AcceptedAnswersStayOnTheLineInKeyNameNotation) {
    cmd_enter();
    keys("dial\x11\r\r");
    ASSERT_EQ(prompt_text("as \"", "", "help"), 1);
    EXPECT_EQ(row(2), "as \"dial^M\"");
    // A key prompt that reads keys raw, as Define's does, takes an extended key.
    term_state().keyboard_mode = KBD_MODE_RAW;
    key_word(pc::scan::F1 << 8);
    keys(" ");
    ASSERT_EQ(prompt_word(" key ", "", "help"), 1);
    term_state().keyboard_mode = KBD_MODE_TERMINAL;
    EXPECT_EQ(row(2), "as \"dial^M\"  key #[f1]");
    // In raw mode the key arrives as the single byte 187, and only the screen shows it as #[f1].
    EXPECT_EQ(answer(), std::string(1, static_cast<char>(187)));
}

// The ? does not become part of the text, so the Enter after it still finds an empty answer and
// takes the default.
TEST_F(Prompts, QuestionMarkShowsHelpAndTheDefaultOnlyOnAnEmptyText) {
    cmd_enter();
    keys("?\r");
    ASSERT_EQ(prompt_text("to \"", "dflt", "Enter the text."), 1);
    EXPECT_EQ(row(3), "Enter the text. Default: dflt");
    EXPECT_EQ(answer(), "dflt");
}

TEST_F(Prompts, NumberAndWordPromptsEndAtBlanksAndNumbersIgnoreLetters) {
    struct Case {
        int kind;
        const char* typed;
        const char* answer;
    } cases[] = {
        {PROMPT_NUMBER, "1a.5x ", "1.5"},
        {PROMPT_NUMBER, "-12\t", "-12"},
        {PROMPT_NUMBER, "q?\r", "0"},     // ? gives help, q is ignored: the default
        {PROMPT_WORD, "abc def", "abc"},
        {PROMPT_WORD, "a?b\n", "ab"},     // ? is always help in a word
    };
    // A blank ends the answer at once: for "abc def" the word is abc and def stays queued, which
    // is why the loop drains the keys at its end.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        command_mode() = CommandMode{};
        cmd_enter();
        keys(c.typed);
        int r = c.kind == PROMPT_NUMBER ? prompt_number("to ", "0", "h") : prompt_word("", "0", "h");
        EXPECT_EQ(r, 1);
        EXPECT_EQ(answer(), c.answer);
        cmd_leave();
        while (host.console.keys_left()) host.console.key_read();
    }
}

TEST_F(Prompts, EscCancelsEveryKind) {
    cmd_enter();
    keys("ab\x1b");
    EXPECT_EQ(prompt_text("x", "", ""), 0);
    keys("\x1b");
    EXPECT_EQ(prompt_number("x", "", ""), 0);
    keys("se\x1b");
    // A cancelled choice gives -1, because 0 is the index of the first entry.
    EXPECT_EQ(prompt_choice("x", names_of(command_table), 0), -1);
    keys("\x1b");
    // Esc counts as no even where the default is yes.
    EXPECT_FALSE(prompt_yes_no("Finished? ", "yes"));
}

// The default counts only when nothing is typed: ok does not begin with y in either case, so it
// means no although the default is yes.
TEST_F(Prompts, YesNoLooksAtTheFirstLetter) {
    struct Case {
        const char* typed;
        const char* default_answer;
        bool yes;
    } cases[] = {
        {"y\r", "no", true}, {"Yes\r", "no", true}, {"n\r", "yes", false},
        {"\r", "no", false}, {"\r", "yes", true},   {"ok\r", "yes", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        keys(c.typed);
        EXPECT_EQ(prompt_yes_no("Finished? ", c.default_answer), c.yes);
    }
}

// CommandMode is not reset between the four rounds, so the path keeps growing until its limit has
// to hold. Each answer is cut to INPUT_MAX_CHARS although 140 characters are typed.
TEST_F(Prompts, LongAnswersNeitherOverrunThePathNorLeaveTheCursorOffTheLine) {
    cmd_enter();
    std::string long_text(140, 'a');
    for (int i = 0; i < 4; i++) {
        keys(long_text + "\r");
        ASSERT_EQ(prompt_text("label \"", "", ""), 1);
        EXPECT_EQ(answer().size(), INPUT_MAX_CHARS);
        EXPECT_LE(command_mode().path.size(), PATH_MAX_BYTES);
    }
    // No Enter follows, so the prompt is still open when the keys run out and run_out takes the
    // exception.
    keys(std::string(100, 'b'));
    host.console.on_key = [&](uint16_t) {
        EXPECT_GE(pc::video().cursor_col, 0);
        EXPECT_LT(pc::video().cursor_col, 80);
    };
    run_out([] { prompt_text("more \"", "", ""); });
    // The end of what is being typed is what shows.
    EXPECT_EQ(host.row_text(2).substr(60, 19), std::string(19, 'b'));
}

TEST_F(Prompts, TheCursorFollowsTheNotationOfWhatIsTypedAndStaysAtTheEdgeOnceTheLineScrolls) {
    cmd_enter();
    // Each Ctrl-Q Ctrl-A puts in one byte shown as ^A, two columns wide.
    std::string typed = "ab";
    for (int i = 0; i < 45; i++) typed += "\x11\x01";
    keys(typed);
    std::vector<int> columns;
    host.console.on_key = [&](uint16_t) { columns.push_back(pc::video().cursor_col); };
    run_out([] { prompt_text("x \"", "", ""); });
    // Before each key the cursor is after "x \"" and what came before that key.
    ASSERT_GE(columns.size(), 3u);
    EXPECT_EQ(columns[0], 3);
    EXPECT_EQ(columns[1], 4);
    EXPECT_EQ(columns[2], 5);
    // Equal columns are allowed: the Ctrl-Q itself puts nothing in, and at the right edge the
    // cursor no longer moves.
    for (size_t i = 1; i < columns.size(); i++) EXPECT_GE(columns[i], columns[i - 1]) << i;
    EXPECT_EQ(columns.back(), 79);
    // 3 + 2 + 90 columns: the line shows the last 79 of them, then the closing quote.
    std::string before = "x \"ab";
    for (int i = 0; i < 45; i++) before += "^A";
    EXPECT_EQ(pc::video().cursor_col, 79);
    // Of 95 columns the first 16 are dropped: the 5 of x "ab and 11 of the notation, so the cut
    // falls inside a ^A and the row begins with its A.
    EXPECT_EQ(host.row_text(2), before.substr(before.size() - 79) + "\"");
}

TEST_F(Prompts, ChoiceHelpListsTheNamesAndCommandHelpListsTheHelpTexts) {
    cmd_enter();
    keys("?\x1b");
    prompt_choice("", setting_names(), 0);
    // This row is 76 columns long; a blank and SendEOF would make 84, so the name moves to the
    // next row.
    EXPECT_EQ(row(3), "BaudRate Duplex Flow GetCommand GetEOF Parity Protocol SendCommand SendDelay");
    EXPECT_EQ(row(4), "SendEOF SendNL Terminal Trace Charset LogTime  Default: BaudRate");

    // A command table with help texts: through the pager, one entry a line.
    command_mode() = CommandMode{};
    keys("?\x1b");
    prompt_command("<Kiv>: ", command_table, COMMAND_DEFAULT);
    EXPECT_EQ(row(3), "Define    ...any key on the keyboard");
    // Stop is entry 11 counted from 0, and 3 + 11 gives row 14.
    EXPECT_EQ(row(14), "Stop      ...a file transfer or script in progress");
    EXPECT_EQ(row(15), " Default: List");

    // A command table without help texts is listed like choices.
    keys("?\x1b");
    prompt_command("", list_table, LIST_DEFAULT);
    EXPECT_EQ(row(3), "Directory File Keys Status  Default: Status");
}

// The pattern gives neighbouring cells different characters and attributes, so text restored one
// cell off would show. The same cursor position is set twice, from 0 for the BIOS and from 1 for
// the emulator. The ? makes the help overwrite the screen before Esc leaves.
TEST_F(Prompts, LeavingCommandModeRestoresTheTerminalScreenAndCursorExactly) {
    for (int i = 0; i < 2000; i++) pc::video().cells[static_cast<size_t>(i)] = {static_cast<uint8_t>('A' + i % 26), static_cast<uint8_t>(i % 256)};
    pc::bios_set_cursor(17, 33);
    emu_goto(18, 34);
    auto before = pc::video().cells;
    keys("?\x1b");
    command_loop();
    // Row 25 is the status line, drawn again on the way out.
    for (int r = 0; r < 24; r++)
        for (int c = 0; c < 80; c++) ASSERT_EQ(pc::video().at(r, c), before[static_cast<size_t>(r * 80 + c)]) << r << "," << c;
    EXPECT_EQ(pc::video().cursor_row, 17);
    EXPECT_EQ(pc::video().cursor_col, 33);
    EXPECT_FALSE(command_mode().shown);
}

TEST_F(Prompts, WithoutCommandDisplayPromptsWorkButDrawNothingUntilTheyWaitForTheUser) {
    term_state().command_display = 0;
    auto before = pc::video().cells;
    // As a script types it: the keys are in the queue already, nobody waits for them.
    for (char c : std::string("SET ")) kbd_queue().put(static_cast<uint8_t>(c));
    // The blank accepts SET; 10 is the place of Set in the command table.
    EXPECT_EQ(prompt_choice("<Kiv>: ", names_of(command_table), COMMAND_DEFAULT), 10);
    EXPECT_EQ(pc::video().cells, before);
    EXPECT_EQ(term_state().command_display, 0);

    // A prompt left waiting by a script becomes visible.
    keys("\x1b");
    EXPECT_EQ(prompt_text("to \"", "", ""), 0);
    // The hidden prompt still added its answer to the line, so the whole line appears as soon as
    // this prompt has to wait for a key. The display setting itself is left at 0.
    EXPECT_EQ(row(2), "<Kiv>: Set to \"\"");   // the closing quote is the suffix
    EXPECT_EQ(term_state().command_display, 0);
}

}  // namespace
