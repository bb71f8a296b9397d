// The End-key line editor and the history of typed lines.
#include "tests/kiv/core/core_fixture.h"

#include "pc/keyboard.h"
#include "pc/video.h"

#include <string>

namespace {

uint16_t key(uint8_t scan_code) { return pc::key_word(scan_code, 0); }

}  // namespace

class LineEditorTest : public KivCore {
protected:
    // The cursor column (0-based) each time the editor asks for the key after `from`.
    void watch_cursor() {
        host.console.on_key = [this](uint16_t) { columns.push_back(pc::video().cursor_col); };
    }
    std::vector<int> columns;
};

TEST_F(LineEditorTest, TypedLineIsRecordedAndCanBeSentAgain) {
    host.console.type("ls\r");
    run_passes();
    EXPECT_EQ(remote->sent, "ls\r");
    EXPECT_EQ(line_editor_state().line_history[0], "ls");
    EXPECT_EQ(line_editor_state().history_index, 1);

    host.console.push_word(key(pc::scan::END));
    host.console.push_word(key(pc::scan::UP));
    host.console.on_key = [this](uint16_t word) {
        if (word == pc::key_word(pc::scan::ENTER, 13)) {
            EXPECT_EQ(host.row_trimmed(1).substr(0, 2), "ls");
            EXPECT_EQ(host.attr(1, 1), 112);
        }
    };
    host.console.type("\r");
    run_passes();
    EXPECT_EQ(remote->sent, "ls\rls\r");
    EXPECT_EQ(host.attr(1, 1), 7);   // the row is back as it was
    EXPECT_EQ(line_editor_state().line_history[1], "ls");   // sent again, so recorded again
    EXPECT_EQ(term_state().keyboard_mode, KBD_MODE_TERMINAL);
}

TEST_F(LineEditorTest, HistoryHoldsOnlyWhatWasTypedAsText) {
    // The host asks where the cursor is; its answer, the cursor keys' sequences and an
    // undefined function key go out on the line, but none of them is typed text.
    remote->remote_send("\x1b[6n");
    run_passes();
    host.console.push_word(key(pc::scan::LEFT));
    host.console.push_word(key(pc::scan::F1));
    host.console.type("ls\r");
    run_passes();
    EXPECT_EQ(remote->sent, "\x1b[1;1R\x1b[D;ls\r");
    EXPECT_EQ(line_editor_state().line_history[0], "ls");

    // A defined key's string is not typed text either.
    key_define('x', "echo hi");
    host.console.type("x\rpwd\r");
    run_passes();
    EXPECT_EQ(line_editor_state().line_history[1], "pwd");
}

TEST_F(LineEditorTest, CursorStaysWithinTheLine) {
    line_editor_state().line_history[23] = "abc";
    emu_goto(5, 11);   // the editor works at the cursor, column 11 (10 from 0)
    watch_cursor();
    for (uint8_t k : {pc::scan::END, pc::scan::UP, pc::scan::RIGHT, pc::scan::LEFT, pc::scan::CTRL_LEFT,
                      pc::scan::LEFT, pc::scan::CTRL_RIGHT})
        host.console.push_word(key(k));
    host.console.push_word(pc::key_word(pc::scan::ESC, 27));
    run_passes();
    // Seen before each key after End: the start, then after Up, Right (no move), Left,
    // Ctrl-Left, Left (no move), Ctrl-Right.
    std::vector<int> expected = {10, 10, 13, 13, 12, 10, 10, 13};
    EXPECT_EQ(columns, expected);
    EXPECT_EQ(remote->sent, "");
    EXPECT_EQ(host.row_trimmed(5), "");   // Esc gave the row back
}

TEST_F(LineEditorTest, EditingKeys) {
    const struct {
        const char* history;
        std::vector<uint16_t> keys;   // after End and Up
        const char* sent;
    } cases[] = {
        {"abc", {key(pc::scan::LEFT), 'X'}, "abX\r"},                                // overwrite
        {"abc", {key(pc::scan::INS), key(pc::scan::LEFT), 'X'}, "abXc\r"},            // insert
        {"abc", {key(pc::scan::LEFT), 8}, "ac\r"},                                    // BS
        {"abc", {key(pc::scan::CTRL_LEFT), 127}, "abc\r"},                            // nothing before
        {"abc", {'d', 'e'}, "abcde\r"},                                               // append
        {"", {}, "\r"},
    };
    for (const auto& c : cases) {
        reset_kiv_state();
        auto line = std::make_unique<pc::MemorySerial>();
        remote = line.get();
        pc::serial_install(1, std::move(line));
        com_open(1);
        line_editor_state().line_history[23] = c.history;
        host.console.push_word(key(pc::scan::END));
        host.console.push_word(key(pc::scan::UP));
        for (uint16_t k : c.keys) host.console.push_word(k);
        host.console.type("\r");
        run_passes();
        EXPECT_EQ(remote->sent, c.sent) << c.history;
    }
}

TEST_F(LineEditorTest, HistoryWrapsAroundItsSlots) {
    for (int i = 0; i < HISTORY_SLOTS + 2; i++) host.console.type("l" + std::to_string(i) + "\r");
    run_passes();
    EXPECT_EQ(line_editor_state().history_index, 2);
    EXPECT_EQ(line_editor_state().line_history[1], "l25");
    EXPECT_EQ(line_editor_state().line_history[2], "l2");
    remote->sent.clear();
    host.console.push_word(key(pc::scan::END));
    host.console.push_word(key(pc::scan::DOWN));   // index 3: l3
    host.console.push_word(key(pc::scan::UP));
    host.console.push_word(key(pc::scan::UP));
    host.console.push_word(key(pc::scan::UP));     // index 0: l24
    host.console.type("\r");
    run_passes();
    EXPECT_EQ(remote->sent, "l24\r");
}

TEST_F(LineEditorTest, HomeInTheEditorLeavesItForCommandMode) {
    static int entered;
    entered = 0;
    term_state().command_loop = [] { entered++; };
    host.console.type("ab");
    host.console.push_word(key(pc::scan::END));
    host.console.push_word(key(pc::scan::HOME));
    run_passes();
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(remote->sent, "ab");
    EXPECT_EQ(line_editor_state().buffer, "");
}

TEST_F(LineEditorTest, EditorStartsWithThePartOfTheLineTyped) {
    host.console.type("ab");
    host.console.push_word(key(pc::scan::END));
    host.console.type("c\r");
    run_passes();
    EXPECT_EQ(remote->sent, "ababc\r");
}

TEST(LineRecord, KeepsAtMostEightyCharactersAndFollowsBackspace) {
    reset_kiv_state();
    LineEditor& e = line_editor_state();
    for (int i = 0; i < 85; i++) line_record(static_cast<uint8_t>('a' + i % 26));
    EXPECT_EQ(e.buffer.size(), 80u);
    EXPECT_EQ(e.buffer.back(), 'a' + 84 % 26);   // each one past 80 replaced the 80th
    line_record(8);
    line_record('Z');
    EXPECT_EQ(e.buffer.size(), 80u);
    EXPECT_EQ(e.buffer[79], 'Z');
    line_record(10);
    EXPECT_EQ(e.line_history[0].size(), 80u);
    EXPECT_EQ(e.history_index, 1);
    line_record(13);   // an empty line is not recorded
    EXPECT_EQ(e.history_index, 1);

    transfer().state = TRANSFER_SENDING;
    line_record('q');
    EXPECT_EQ(e.buffer, "");
    reset_kiv_state();
}
