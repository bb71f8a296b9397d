// Command mode of the real kiv binary in a real terminal (tmux), on a line whose far end
// is a program of the test's choosing.
#include "tests/support/tmux_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using test_support::shell_quote;
using test_support::TmuxSession;

namespace {

class CommandModeInTmux : public ::testing::Test {
protected:
    void SetUp() override {
        const char* bin = std::getenv("KIV_BIN");
        // Skipping here leaves dir empty and session null, and TearDown still runs, which is why
        // it checks dir before removing it.
        if (!bin || !*bin) GTEST_SKIP() << "KIV_BIN is not set";
        kiv = bin;
        // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
        // array.
        char pattern[] = "/tmp/kiv_e2e_XXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override {
        // The session goes first, so that its directory is not removed while the session still
        // uses it.
        session.reset();
        if (!dir.empty()) fs::remove_all(dir);
    }

    // Starts kiv with COM1 on `remote` (run on a pseudo-terminal), from a shell that
    // prints kiv's exit status afterwards.
    void start(const std::string& remote) {
        session = std::make_unique<TmuxSession>("PS1='$ ' sh", dir.string());
        // The command line itself shows KIV-EXIT=$? on the screen, so waiting for KIV-EXIT= with a
        // number matches only what echo prints after kiv has ended. The remote command is quoted
        // as a whole so that the outer shell passes it to kiv unchanged.
        session->send("KIV_COM1=" + shell_quote("exec:" + remote) + " " + shell_quote(kiv) + "; echo KIV-EXIT=$?",
                      true);
        session->send("Enter");
        ASSERT_TRUE(session->wait_for("You are in terminal mode")) << session->capture();
    }

    // Lines count from 1. Trailing blanks are dropped, so an empty prompt compares equal to
    // "<Kiv>:" with no space after it.
    std::string line(int n) {
        std::istringstream in(session->capture());
        std::string text;
        for (int i = 0; i < n && std::getline(in, text);) i++;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }

    // Waits until screen line `n` reads `text`.
    bool line_becomes(int n, const std::string& text) {
        // Each pass takes a fresh capture and a match returns at once, so the full 30 seconds are
        // spent only on a failure.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            if (line(n) == text) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        return false;
    }

    // The second argument sends the text literally: type("Home") would enter four letters, while
    // key("Home") presses the key.
    void type(const std::string& text) { session->send(text, true); }
    void key(const std::string& name) { session->send(name); }

    std::string kiv;
    fs::path dir;
    std::unique_ptr<TmuxSession> session;
};

TEST_F(CommandModeInTmux, HomeOpensTheCommandLineAndEscRestoresTheTerminalScreen) {
    start("cat");
    std::string before = session->capture();
    key("Home");
    ASSERT_TRUE(line_becomes(2, "<Kiv>:")) << session->capture();
    EXPECT_EQ(line(1), "Press [?] for help, [Esc] to cancel.");
    type("s");
    EXPECT_TRUE(line_becomes(2, "<Kiv>: s")) << session->capture();   // Save, Send, Set, Stop
    type("en");
    EXPECT_TRUE(line_becomes(2, "<Kiv>: send")) << session->capture();
    // Backspace takes back typed letters, not the completed word: "sen" loses two, leaving "s",
    // and the t then makes "st", which only Stop matches.
    key("BSpace");
    key("BSpace");
    type("t");
    EXPECT_TRUE(line_becomes(2, "<Kiv>: stop")) << session->capture();
    key("C-x");
    type("x");
    EXPECT_TRUE(line_becomes(2, "<Kiv>:")) << session->capture();     // x names nothing
    // Enter on an empty line offers List, and a second Enter runs it.
    key("Enter");
    EXPECT_TRUE(line_becomes(2, "<Kiv>: List")) << session->capture();
    key("Enter");
    ASSERT_TRUE(session->wait_for("BaudRate     300")) << session->capture();
    EXPECT_TRUE(session->wait_for("Date: ")) << session->capture();
    key("Escape");
    EXPECT_TRUE(session->wait_gone("BaudRate")) << session->capture();
    EXPECT_EQ(session->capture(), before);
}

TEST_F(CommandModeInTmux, SetProgramsTheLineAndChecksWhatItIsGiven) {
    // The far end reports its line's speed for every line feed it gets.
    start("while read x; do stty -a | head -1; done");
    key("Home");
    ASSERT_TRUE(line_becomes(2, "<Kiv>:"));
    type("set b");
    key("Space");
    // One digit is enough for the value to be completed to 9600; the Space after it carries the
    // command out.
    type("9");
    EXPECT_TRUE(line_becomes(2, "<Kiv>: Set BaudRate 9600")) << session->capture();
    key("Space");
    ASSERT_TRUE(session->wait_for("BaudRate     9600")) << session->capture();

    type("set sendd");
    key("Space");
    // The value 300 is over the limit of 255. The next command is typed without clearing anything,
    // so it also relies on the refused one being gone from the line.
    type("300");
    key("Enter");
    EXPECT_TRUE(line_becomes(1, "?? Number must be between 0 and 255")) << session->capture();

    // Parity must be something other than none at this point, or the protocol change below would
    // have nothing to reset.
    type("set pa");
    key("Space");
    type("e");
    key("Enter");
    ASSERT_TRUE(session->wait_for("Parity       even")) << session->capture();
    type("set pro");
    key("Space");
    type("x");
    key("Enter");
    EXPECT_TRUE(line_becomes(3, "NOTE: Parity set to NONE.")) << session->capture();
    EXPECT_TRUE(session->wait_for("Parity       none")) << session->capture();

    key("Escape");
    ASSERT_TRUE(session->wait_gone("<Kiv>:"));
    // The far end's read needs a line feed to finish, and Ctrl-J sends one. The stty output then
    // shows that the speed reached the line itself and not only kiv's settings list.
    key("C-j");
    EXPECT_TRUE(session->wait_for("speed 9600 baud")) << session->capture();
}

TEST_F(CommandModeInTmux, DosRunsACommandAndComesBack) {
    start("cat");
    std::string before = session->capture();
    key("Home");
    ASSERT_TRUE(line_becomes(2, "<Kiv>:"));
    type("do");
    key("Space");
    type("echo hi from the shell");
    key("Enter");
    EXPECT_TRUE(session->wait_for("hi from the shell")) << session->capture();
    // The command's own text contains the words awaited above, so it is the return of the empty
    // prompt that shows the command has finished.
    EXPECT_TRUE(line_becomes(2, "<Kiv>:")) << session->capture();
    key("Escape");
    EXPECT_TRUE(session->wait_gone("hi from the shell")) << session->capture();
    EXPECT_EQ(session->capture(), before);
}

TEST_F(CommandModeInTmux, HelpFindsTopicsInTheHelpFileBesideTheProgram) {
    start("cat");
    key("Home");
    ASSERT_TRUE(line_becomes(2, "<Kiv>:"));
    type("h");
    key("Space");
    type("s");
    key("Enter");
    EXPECT_TRUE(session->wait_for("Save settings on file")) << session->capture();
    type("h");
    key("Space");
    type("zz");
    key("Enter");
    EXPECT_TRUE(line_becomes(1, "?? No help for zz.")) << session->capture();
    EXPECT_TRUE(session->wait_for("Kiv is in command mode.")) << session->capture();
}

TEST_F(CommandModeInTmux, DefineGivesAKeyAStringThatTerminalModeSends) {
    start("cat");
    key("Home");
    ASSERT_TRUE(line_becomes(2, "<Kiv>:"));
    type("de");
    key("Space");
    key("F1");
    EXPECT_TRUE(line_becomes(2, "<Kiv>: Define key #[f1]")) << session->capture();
    key("Enter");
    type("echoed back");
    // Ctrl-Q makes the next key part of the string, so this Enter is stored as ^M; the Enter after
    // it, sent without Ctrl-Q, ends the string.
    key("C-q");
    key("Enter");
    EXPECT_TRUE(line_becomes(2, "<Kiv>: Define key #[f1] as \"echoed back^M\"")) << session->capture();
    key("Enter");
    EXPECT_TRUE(line_becomes(2, "<Kiv>:")) << session->capture();
    type("li k");
    key("Enter");
    EXPECT_TRUE(line_becomes(3, "#[f1] -> echoed back^M")) << session->capture();
    key("Escape");
    // Command mode has to be gone before F1 is pressed. The listing that showed the string is then
    // off the screen too, so the match below comes from cat echoing what the key sent.
    ASSERT_TRUE(session->wait_gone("<Kiv>:"));
    key("F1");
    EXPECT_TRUE(session->wait_for("echoed back")) << session->capture();
}

TEST_F(CommandModeInTmux, QuitEndsWithStatusZeroAndGivesTheTerminalBack) {
    start("cat");
    key("Home");
    ASSERT_TRUE(line_becomes(2, "<Kiv>:"));
    type("q");
    key("Space");
    // Quit asks for confirmation first; the Enter that follows gives it.
    EXPECT_TRUE(line_becomes(2, "<Kiv>: Quit Finished?")) << session->capture();
    key("Enter");
    EXPECT_TRUE(session->wait_for("KIV-EXIT=0")) << session->capture();
}

TEST_F(CommandModeInTmux, SubShellStartsOnTheBlankedScreenNotOnAnEarlierCommandsOutput) {
    start("cat");
    key("Home");
    ASSERT_TRUE(line_becomes(2, "<Kiv>:"));
    type("do");
    key("Space");
    type("echo one; echo two; echo left-by-the-first-command");
    key("Enter");
    ASSERT_TRUE(session->wait_for("left-by-the-first-command")) << session->capture();
    // The empty prompt marks the end of the first command; only then is Dos given again, this time
    // with nothing after it, which starts a sub-shell.
    ASSERT_TRUE(line_becomes(2, "<Kiv>:")) << session->capture();
    type("do");
    key("Space");
    session->send("Enter");
    ASSERT_TRUE(session->wait_for("Note: Starting a sub-shell.  Type EXIT to return to Kiv.")) << session->capture();
    EXPECT_EQ(session->capture().find("left-by-the-first-command"), std::string::npos) << session->capture();
    type("exit");
    key("Enter");
    EXPECT_TRUE(line_becomes(2, "<Kiv>:")) << session->capture();
}

TEST_F(CommandModeInTmux, BackspaceErasesInALineModeProgramOnAnExecLine) {
    // The length is printed as well as the text because a stray control character in x might not
    // be visible in a capture. The sleep keeps the far end alive while the screen is read.
    start("read x; echo \"got ${#x} characters: $x\"; sleep 10");
    type("abx");
    key("BSpace");
    type("c");
    key("Enter");
    EXPECT_TRUE(session->wait_for("got 3 characters: abc")) << session->capture();
}

TEST_F(CommandModeInTmux, ExecCommandThatEndsAtOnceLeavesItsWordsAndItsStatus) {
    // start can't be used here, as it waits for the terminal mode message, and this test waits for
    // kiv to exit instead. 127 is the shell's status for a command it can't find, passed on as
    // kiv's own.
    session = std::make_unique<TmuxSession>("PS1='$ ' sh", dir.string());
    session->send("KIV_COM1='exec:/nonexistent/cmd' " + shell_quote(kiv) + "; echo KIV-EXIT=$?", true);
    session->send("Enter");
    ASSERT_TRUE(session->wait_for("KIV-EXIT=127")) << session->capture();
    // What the command said is on the normal screen, above the status.
    std::string screen = session->capture();
    size_t said = screen.find("/nonexistent/cmd: not found");
    EXPECT_NE(said, std::string::npos) << screen;
    EXPECT_LT(said, screen.find("KIV-EXIT=127")) << screen;
}

TEST_F(CommandModeInTmux, ListingAFullPageKeepsTheCommandLineAndTheRuleAboveTheBottom) {
    std::string text;
    for (int i = 1; i <= 23; i++) text += "line " + std::to_string(i) + "\n";
    // The file goes into the session's directory, so the bare name f.txt typed below finds it.
    test_support::run_output("printf '" + text + "' > " + shell_quote((dir / "f.txt").string()));
    start("cat");
    key("Home");
    ASSERT_TRUE(line_becomes(2, "<Kiv>:"));
    type("li f");
    key("Space");
    type("f.txt");
    key("Enter");
    ASSERT_TRUE(session->wait_for("-MORE- Press [Space]")) << session->capture();
    key("Enter");   // one more line: the last, at the bottom of the page
    ASSERT_TRUE(session->wait_for("line 23")) << session->capture();
    EXPECT_TRUE(line_becomes(2, "<Kiv>:")) << session->capture();
    EXPECT_EQ(line(1), "Press [?] for help, [Esc] to cancel.") << session->capture();
    std::string rule;
    // Each of the 80 characters takes three bytes in UTF-8, so the rule is 240 bytes long but
    // fills one 80-column line.
    for (int i = 0; i < 80; i++) rule += "\u2500";
    EXPECT_TRUE(line_becomes(24, rule)) << session->capture();
    EXPECT_EQ(line(23), "line 23") << session->capture();
}

}  // namespace
