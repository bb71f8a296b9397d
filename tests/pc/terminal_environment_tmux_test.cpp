// Both programs in a real terminal (tmux) as the host's conventions set it up: TERM, the
// locale's codeset and NO_COLOR.
#include "tests/support/host_tools.h"
#include "tests/support/tmux_session.h"

#include <gtest/gtest.h>

#include <string>

using test_support::shell_quote;
using test_support::TmuxSession;

namespace {

std::string program(const char* var) {
    const char* path = std::getenv(var);
    return path ? path : "";
}

// A terminfo entry of a terminal that prints but cannot move its cursor.
constexpr char PAPER_TERMINFO[] = "paper|a terminal without cursor addressing,\n\tam, cols#80, bel=^G, cr=\\r, cud1=\\n,\n";

TEST(TerminalEnvironment, ATerminalThatCannotAddressItsCursorIsRefused) {
    test_tools::ScratchDir dir;
    test_tools::write_host(dir / "paper.ti", PAPER_TERMINFO);
    int status = -1;
    test_tools::run("tic -x -o " + dir / "terminfo" + " " + dir / "paper.ti", &status);
    ASSERT_EQ(status, 0);
    const struct {
        const char* env;   // what the command runs under
        const char* said;
    } terms[] = {
        {"env -u TERM", "TERM is not set"},
        {"env TERM=", "TERM is not set"},
        {"env TERM=dumb", "the terminal 'dumb' cannot address the cursor"},
        {"env TERMINFO=terminfo TERM=paper", "the terminal 'paper' cannot address the cursor"},
    };
    std::string script;
    int n = 0;
    for (const char* var : {"GEMB_BIN", "KIV_BIN"})
        for (const auto& t : terms) {
            std::string k = std::to_string(n++);
            script += std::string(t.env) + " " + shell_quote(program(var)) + " 2>err" + k + "; echo $? >status" + k + "\n";
        }
    test_tools::write_host(dir / "cases.sh", script + "echo ALL-DONE\n");
    TmuxSession session("sh cases.sh; sleep 60", dir.path());
    ASSERT_TRUE(session.wait_for("ALL-DONE", 30)) << session.capture();
    n = 0;
    for (const char* name : {"gemb", "kiv"})
        for (const auto& t : terms) {
            SCOPED_TRACE(std::string(name) + " " + t.env);
            EXPECT_EQ(test_tools::read_host(dir / ("status" + std::to_string(n))), "2\n");
            std::string err = test_tools::read_host(dir / ("err" + std::to_string(n++)));
            EXPECT_EQ(err, std::string(name) + ": " + t.said + "; " + name + " needs an 80 x 25 terminal to run in\n");
        }
}

// What kiv sends its terminal: the banner's rules and the status line's dots as UTF-8 in
// a UTF-8 locale; in the C locale through the DEC line-drawing set, no byte above 127.
TEST(TerminalEnvironment, TheLocalesCodesetDecidesHowLinesAreSent) {
    const struct {
        const char* locale;
        const char* expected;
        bool eight_bit;
    } cases[] = {
        {"C.UTF-8", "\xe2\x94\x80\xe2\x94\x80", true},
        {"C", "\x1b(0qqqq", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        test_tools::ScratchDir dir;
        TmuxSession session("sh", dir.path());
        session.tmux("pipe-pane -o " + shell_quote("cat >> " + dir / "sent"));
        session.send("LC_ALL=" + std::string(c.locale) + " KIV_COM1=exec:cat " + shell_quote(program("KIV_BIN")) +
                         "; echo KIV-EXIT=$?",
                     true);
        session.send("Enter");
        ASSERT_TRUE(session.wait_for("You are in terminal mode", 20)) << session.capture();
        session.send("Home");
        ASSERT_TRUE(session.wait_for("<Kiv>:", 20)) << session.capture();
        session.send("q ", true);
        session.send("Enter");
        ASSERT_TRUE(session.wait_for("KIV-EXIT=0", 20)) << session.capture();
        std::string sent = test_tools::read_host(dir / "sent");
        EXPECT_NE(sent.find(c.expected), std::string::npos);
        bool eight_bit = false;
        for (char ch : sent) eight_bit |= static_cast<unsigned char>(ch) >= 0x80;
        EXPECT_EQ(eight_bit, c.eight_bit);
    }
}

// NO_COLOR, set and not empty, draws gemb's coloured menu in the monochrome look.
TEST(TerminalEnvironment, NoColorGivesTheMonochromeLook) {
    const struct {
        const char* no_color;
        bool coloured;
    } cases[] = {{"", true}, {"1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.no_color);
        test_tools::ScratchDir dir;
        TmuxSession session("NO_COLOR=" + std::string(c.no_color) + " " + shell_quote(program("GEMB_BIN")) + " CAT",
                            dir.path());
        ASSERT_TRUE(session.wait_for("MAIN MENU", 20)) << session.capture();
        std::string screen = session.tmux("capture-pane -p -e");
        bool coloured = screen.find("\x1b[34m") != std::string::npos;   // the blue title
        EXPECT_EQ(coloured, c.coloured) << screen;
    }
}

}  // namespace
