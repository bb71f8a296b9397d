// The real gemb binary in a real terminal: start, move through the menus, quit.
#include "tests/support/tmux_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <csignal>

namespace fs = std::filesystem;
using test_support::TmuxSession;

namespace {

// BINARY_DIR has to be a string literal given by the build, as it is joined to "/gemb" by the
// compiler.
std::string gemb_bin() { return test_support::built_program("GEMB_BIN", BINARY_DIR "/gemb"); }

fs::path scratch_dir(const std::string& name) {
    // The process id keeps test programs running at the same time apart, and the name keeps the
    // tests of one program apart. What an earlier process with the same id left is removed before
    // the directory is made.
    fs::path dir = fs::temp_directory_path() / ("gemb_e2e_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

}  // namespace

TEST(GembInTmux, MenusThenEscGivesTheShellBack) {
    fs::path dir = scratch_dir("menus");
    // The prompt is fixed to "$ " because the test looks for exactly that text after the program
    // has ended.
    TmuxSession t("PS1='$ ' sh", dir.string());
    // The typed command line holds GEMB-EXIT=$? and only its output holds GEMB-EXIT=0, so the
    // later wait cannot be met by the command itself.
    t.send(gemb_bin() + " cat; echo GEMB-EXIT=$?", true);
    t.send("Enter");
    ASSERT_TRUE(t.wait_for("MAIN MENU")) << t.capture();
    std::string screen = t.capture();
    EXPECT_NE(screen.find("VERSION 5.6"), std::string::npos);
    EXPECT_NE(screen.find("Your Storage Allows 962 Records"), std::string::npos);
    EXPECT_NE(screen.find("Master File CAT.DAT"), std::string::npos);

    const struct {
        const char* key;
        const char* shows;
    } steps[] = {
        {"8", "SORT OPTIONS MENU"}, {"9", "DISPLAY OPTIONS"}, {"a", "MISCELLANEOUS OPTIONS"},
        {"Escape", "MAIN MENU"},    {"9", "Lines/Page =   60"}, {"Escape", "MAIN MENU"},
    };
    // The order of the steps matters, as each key is pressed on the menu the step before it left.
    // The first 9 goes from the sort menu to the display menu, the second from the main menu.
    for (auto& s : steps) {
        t.send(s.key);
        EXPECT_TRUE(t.wait_for(s.shows)) << s.key << "\n" << t.capture();
    }
    // The last step ended on the main menu, so this shows that the version line is not drawn there
    // a second time.
    EXPECT_EQ(t.capture().find("VERSION 5.6"), std::string::npos);

    t.send("Escape");
    ASSERT_TRUE(t.wait_for("GEMB-EXIT=0")) << t.capture();
    screen = t.capture();
    // The alternate screen is gone: the pane is the shell again, as it was.
    EXPECT_EQ(screen.find("G E M B"), std::string::npos);
    EXPECT_NE(screen.find("$ "), std::string::npos);
    // The empty quotes split the word in the typed line, so MODE in one piece appears only once
    // echo has run, after stty has written its file.
    t.send("stty -a > mode.txt; echo MO''DE", true);
    t.send("Enter");
    ASSERT_TRUE(t.wait_for("MODE\n", 3)) << t.capture();
    std::string mode = test_support::run_output("cat " + (dir / "mode.txt").string());
    // The blank before the word counts: stty writes -icanon for a mode that is off, and " icanon"
    // does not match that.
    EXPECT_NE(mode.find(" icanon"), std::string::npos) << mode;
    EXPECT_NE(mode.find(" echo"), std::string::npos) << mode;
    fs::remove_all(dir);
}

TEST(GembInTmux, TooLongMasterNameIsRefused) {
    // The name has 11 characters, one more than is allowed. Standard error is joined to the output
    // so that the message and the status line arrive in one text.
    std::string out = test_support::run_output(gemb_bin() + " ELEVENCHARS 2>&1; echo status=$?");
    EXPECT_NE(out.find("longer than 10 characters"), std::string::npos) << out;
    EXPECT_NE(out.find("status=2"), std::string::npos) << out;
}

TEST(GembInTmux, SmallTerminalGetsANoticeUntilResized) {
    fs::path dir = scratch_dir("small");
    TmuxSession t(gemb_bin() + " cat", dir.string(), 60, 20);
    ASSERT_TRUE(t.wait_for("needs a terminal of 80 x 25")) << t.capture();
    // The pane gets exactly the size the notice asks for, so 80 x 25 itself must be enough.
    t.tmux("resize-window -x 80 -y 25");
    EXPECT_TRUE(t.wait_for("MAIN MENU")) << t.capture();
    fs::remove_all(dir);
}

TEST(GembInTmux, SigtermRestoresTheTerminal) {
    fs::path dir = scratch_dir("term");
    TmuxSession t("PS1='$ ' sh", dir.string());
    // The inner shell writes its own process id and then becomes gemb through exec, which keeps
    // the id. The single quotes leave $$ to that inner shell instead of the one in the pane.
    t.send("sh -c 'echo $$ > pid.txt; exec " + gemb_bin() + " cat'; stty -a > mode.txt; echo DO''NE", true);
    t.send("Enter");
    ASSERT_TRUE(t.wait_for("MAIN MENU")) << t.capture();
    int pid = std::atoi(test_support::run_output("cat " + (dir / "pid.txt").string()).c_str());
    // atoi gives 0 for an empty file, and kill with process id 0 would signal the test's own
    // process group.
    ASSERT_GT(pid, 0);
    kill(pid, SIGTERM);
    ASSERT_TRUE(t.wait_for("DONE\n", 5)) << t.capture();
    EXPECT_EQ(t.capture().find("MAIN MENU"), std::string::npos);
    std::string mode = test_support::run_output("cat " + (dir / "mode.txt").string());
    EXPECT_NE(mode.find(" icanon"), std::string::npos) << mode;
    EXPECT_NE(mode.find(" echo"), std::string::npos) << mode;
    fs::remove_all(dir);
}
