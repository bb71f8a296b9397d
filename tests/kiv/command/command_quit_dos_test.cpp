/*
 * Runs whole commands, Quit, DOS and Define, and the command loop that starts them. Where Quit
 * ends the program, the headless machine throws pc::ProgramExit, which the quit helper turns into
 * a status. The DOS tests start real processes on the host, so they work in a scratch folder and
 * choose the interpreter through COMSPEC. The loop tests queue all their keys beforehand, with a
 * last Esc to return to the terminal.
 */
#include "tests/kiv/command/command_fixture.h"
#include "kiv/core/messages.h"

#include <cstdlib>

namespace {

class Commands : public CommandModeTest {
protected:
    void SetUp() override {
        CommandModeTest::SetUp();
        cmd_enter();
    }
    // Runs Quit; returns the exit status, or -1 when it came back.
    int quit(const std::string& typed) {
        keys(typed);
        try {
            // Coming back with 1 means the user stayed; leaving arrives as the exception below.
            EXPECT_EQ(quit_command(7), 1);
        } catch (const pc::ProgramExit& e) {
            return e.status;
        }
        return -1;
    }
};

TEST_F(Commands, QuitAsksAndEndsWithStatusZero) {
    struct Case {
        int transfer_state;
        int script_depth;
        const char* typed;
        const char* warning;
        int status;
    } cases[] = {
        {TRANSFER_NONE, 0, "\r", "", 0},
        {TRANSFER_NONE, 0, "n\r", "", -1},
        {TRANSFER_LOGGING, 0, "\r", "Warning: A GET, SEND, or LOG is in progress.", -1},
        {TRANSFER_GETTING, 0, "y\r", "Warning: A GET, SEND, or LOG is in progress.", 0},
        {TRANSFER_NONE, 1, "\r", "Warning: A script is in progress.", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        transfer().state = c.transfer_state;
        term_state().script_depth = c.script_depth;
        std::string warning;
        host.console.on_key = [&](uint16_t) { warning = row(1); };
        int bells = host.console.bells_;
        EXPECT_EQ(quit(c.typed), c.status);
        if (*c.warning) {
            EXPECT_EQ(warning, c.warning);
        }
        EXPECT_EQ(host.console.bells_, bells);   // a hint, not an error
        if (c.status == 0) {
            // By the time the exit is thrown, the serial line is closed, command mode is left, and
            // the cursor waits on the blank bottom row, 24 counted from 0.
            EXPECT_FALSE(serial_driver().line);
            EXPECT_FALSE(command_mode().shown);
            EXPECT_EQ(row(25), "");
            EXPECT_EQ(pc::video().cursor_row, 24);
            return;
        }
    }
}

TEST_F(Commands, DosRunsACommandAndOpensTheLineAgain) {
    ScratchDir dir;
    int sets = remote->line_sets_;
    keys("echo hi >out.txt\r");
    EXPECT_EQ(dos_command(1), 1);
    EXPECT_EQ(dir.read("out.txt"), "hi\n");
    // The count grows only if the line is set up again after the command has run.
    EXPECT_GT(remote->line_sets_, sets);
    EXPECT_EQ(row(3), "");
    EXPECT_EQ(row(1).rfind("??", 0), std::string::npos);
}

TEST_F(Commands, DosWithoutACommandStartsTheInterpreterForTheUser) {
    ScratchDir dir;
    dir.write("shell", "#!/bin/sh\necho interactive >ran.txt\n");
    // Without the execute permission the script could not be started as the interpreter.
    std::filesystem::permissions(dir.path / "shell", std::filesystem::perms::owner_all);
    setenv("COMSPEC", (dir.path / "shell").c_str(), 1);
    keys("\r");
    dos_command(1);
    // The environment belongs to the whole process, so the setting would otherwise reach later
    // tests.
    unsetenv("COMSPEC");
    EXPECT_EQ(row(3), "Note: Starting a sub-shell.  Type EXIT to return to Kiv.");
    EXPECT_EQ(dir.read("ran.txt"), "interactive\n");
}

TEST_F(Commands, DosNamesTheReasonAnInterpreterCannotStart) {
    ScratchDir dir;
    // Written without execute permission, so the start fails with access denied, while the missing
    // path gives file not found. Both messages name the typed command, not the interpreter.
    dir.write("not_a_program", "");
    struct Case {
        std::string comspec;
        const char* message;
    } cases[] = {
        {"/no/such/interpreter", "?? Unable to execute echo hi: File not found"},
        {(dir.path / "not_a_program").string(), "?? Unable to execute echo hi: Access denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comspec);
        setenv("COMSPEC", c.comspec.c_str(), 1);
        keys("echo hi\r");
        dos_command(1);
        unsetenv("COMSPEC");
        EXPECT_EQ(row(1), c.message);
    }
}

TEST_F(Commands, DefineThroughTheCommandLoopAndUseTheKeyAtAPrompt) {
    keys("de ");
    key_word(pc::scan::F1 << 8);
    keys("\rdial\x11\r\r");   // the key, then its string with a CR in it
    keys("\x1b");
    command_loop();
    ASSERT_STREQ(key_lookup(187), "dial\r");
    // The key prompt reads in raw mode, which must not outlast the command.
    EXPECT_EQ(term_state().keyboard_mode, KBD_MODE_TERMINAL);

    // The defined key types its whole string into an answer, the CR included.
    cmd_enter();
    key_word(pc::scan::F1 << 8);
    keys("\r");
    ASSERT_EQ(prompt_text("as \"", "", ""), 1);
    EXPECT_EQ(answer(), "dial\r");
    EXPECT_EQ(row(2), "as \"dial^M\"");

    // Defining it as itself takes the definition away.
    command_mode() = CommandMode{};
    keys("de ");
    key_word(pc::scan::F1 << 8);
    // The first Enter ends the key, the second takes the offered default string, and Esc leaves
    // the loop. The key has to be read raw here too, or its old definition would be typed instead.
    keys("\r\r\x1b");
    command_loop();
    EXPECT_EQ(key_lookup(187), nullptr);
}

TEST_F(Commands, TheLoopStartsEachCommandFromAFreshPrompt) {
    std::vector<std::string> lines;
    host.console.on_key = [&](uint16_t) { lines.push_back(row(2)); };
    keys("\r\r");        // List, Status
    keys("h \x1b");      // Help, then Esc abandons it
    keys("\x1b");        // back to the terminal
    command_loop();
    // One line is noted before each of the six keys: two Enters, h, the blank and two Escs.
    // lines[3] is therefore the completed word after h, and lines[4] the accepted name while Help
    // waits.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], "<Kiv>: List");
    EXPECT_EQ(lines[2], "<Kiv>:");
    EXPECT_EQ(lines[3], "<Kiv>: help");
    EXPECT_EQ(lines[4], "<Kiv>: Help");
    EXPECT_EQ(lines[5], "<Kiv>:");
}

}  // namespace
