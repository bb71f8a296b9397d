// The real gemb in a real terminal under the faults a user's machine produces: a file size
// limit, signals of every kind, a terminal too small. The terminal is always given back.
#include "tests/support/tmux_session.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using test_support::TmuxSession;

namespace {

std::string gemb_bin() { return test_support::built_program("GEMB_BIN", BINARY_DIR "/gemb"); }

fs::path scratch_dir(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("gemb_faults_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed check
// in the caller.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The terminal as a shell wants it: line editing and echo on, the normal screen shown.
void expect_terminal_given_back(TmuxSession& t, const fs::path& mode_file, const std::string& what) {
    std::string mode = read_file(mode_file);
    EXPECT_NE(mode.find(" icanon"), std::string::npos) << what << ": " << mode;
    // The blanks on both sides matter: the one in front rules out -echo, and the one behind rules
    // out echoe and echok, which stty lists as well.
    EXPECT_NE(mode.find(" echo "), std::string::npos) << what << ": " << mode;
    // tmux answers 1 while the pane shows the alternate screen and 0 when it shows the normal one.
    // The newline is part of its output.
    EXPECT_EQ(t.tmux("display-message -p '#{alternate_on}'"), "0\n") << what;
}

}  // namespace

TEST(GembFaults, AFileSizeLimitIsAWriteErrorAndTheTerminalComesBack) {
    fs::path dir = scratch_dir("ulimit");
    {
        std::ofstream big(dir / "BIG.DAT", std::ios::binary);
        // Each line is 60 characters and the line end two more, 62 bytes in all, so 900 of them
        // make 55,800 bytes.
        for (int i = 0; i < 900; i++) {
            char line[80];
            std::snprintf(line, sizeof line, "F%-7d%-3s%-8s%2d%2d%2d%6d.%-28s\r\n", i, "COM", "DISK1", 3, 5, 84, 1000 + i, "");
            big << line;
        }
    }
    TmuxSession t("PS1='$ ' sh", dir.string());
    // 40 blocks: far less than the 55,800 bytes of the catalog.
    t.send("ulimit -f 40; " + gemb_bin() + " BIG; echo GEMB-EXIT=$?; stty -a > mode.txt; ls -A > files.txt; echo DO''NE",
           true);
    t.send("Enter");
    ASSERT_TRUE(t.wait_for("MAIN MENU")) << t.capture();
    t.send("2");
    ASSERT_TRUE(t.wait_for("Enter Search Argument")) << t.capture();
    t.send("Enter");
    ASSERT_TRUE(t.wait_for("MAIN MENU")) << t.capture();
    // The menu alone does not show that the file was read. The count of 900 in the panel does.
    ASSERT_TRUE(t.wait_for("900")) << t.capture();
    // The new name sends the write to files that do not exist yet, while the records read from BIG
    // stay in storage. So BIG.DAT is not touched, and whatever is left of OLD would show in the
    // listing.
    t.send("4");
    ASSERT_TRUE(t.wait_for("Select one of these or new one:")) << t.capture();
    t.send("OLD", true);
    t.send("Enter");
    ASSERT_TRUE(t.wait_for("OLD.DAT")) << t.capture();
    // By default the system ends a process that writes past the file size limit, with SIGXFSZ.
    // Here the write has to come back as an ordinary error, which the program reports before it
    // goes on.
    t.send("3");
    ASSERT_TRUE(t.wait_for("An error has occured writing to the disk")) << t.capture();
    t.send("x");
    ASSERT_TRUE(t.wait_for("MAIN MENU")) << t.capture();
    t.send("Escape");
    ASSERT_TRUE(t.wait_for("DONE\n")) << t.capture();
    EXPECT_NE(t.capture().find("GEMB-EXIT=0"), std::string::npos) << t.capture();
    expect_terminal_given_back(t, dir / "mode.txt", "ulimit -f");
    // Nothing half written is left: no OLD files, no temporaries.
    EXPECT_EQ(read_file(dir / "files.txt"), "BIG.DAT\nfiles.txt\nmode.txt\n");
    fs::remove_all(dir);
}

TEST(GembFaults, EverySignalThatEndsTheProgramGivesTheTerminalBack) {
    fs::path dir = scratch_dir("signals");
    TmuxSession t("PS1='$ ' sh", dir.string());
    // By default each of these signals ends a process on Linux. Every round starts a new gemb in
    // the same shell, so a terminal left in a bad state would also spoil the rounds after it.
    for (int sig : {SIGBUS, SIGPIPE, SIGFPE, SIGILL, SIGUSR1, SIGXCPU, SIGALRM, SIGIO, SIGRTMIN + 3}) {
        std::string name = std::to_string(sig);
        // The signal number is part of the marker, so the wait below cannot be met by the marker
        // of another round. The quotes keep the typed command from matching it.
        t.send("sh -c 'echo $$ > pid.txt; exec " + gemb_bin() + " cat'; stty -a > mode.txt; echo DO''NE-" + name, true);
        t.send("Enter");
        ASSERT_TRUE(t.wait_for("MAIN MENU")) << name << t.capture();
        int pid = std::atoi(read_file(dir / "pid.txt").c_str());
        // As atoi gives 0 when the file is empty, this keeps kill from signalling the test's own
        // process group.
        ASSERT_GT(pid, 0);
        kill(pid, sig);
        ASSERT_TRUE(t.wait_for("DONE-" + name + "\n")) << name << t.capture();
        expect_terminal_given_back(t, dir / "mode.txt", "signal " + name);
        t.send("clear", true);
        t.send("Enter");
        // The next command is typed only after the old marker has left the pane.
        ASSERT_TRUE(t.wait_gone("DONE-" + name)) << t.capture();
    }
    fs::remove_all(dir);
}

TEST(GembFaults, TheSizeNoticeFitsAndKeysWaitBehindIt) {
    fs::path dir = scratch_dir("small");
    TmuxSession t(gemb_bin() + " cat", dir.string(), 30, 12);
    ASSERT_TRUE(t.wait_for("Please make it")) << t.capture();
    std::string notice = t.capture();
    // The notice names the size needed and the size found, and both must stay in one piece on a
    // line of only 30 columns.
    EXPECT_NE(notice.find("80 x 25;"), std::string::npos) << notice;
    EXPECT_NE(notice.find("30 x 12."), std::string::npos) << notice;
    // A key typed now does nothing that cannot be seen.
    t.send("9");
    // No change is expected, so there is nothing to wait for and a fixed pause has to do. On a
    // slow machine it could miss a change that comes late, but it cannot fail a correct program.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(t.capture(), notice);
    t.tmux("resize-window -x 80 -y 25");
    // The 9 typed behind the notice was kept and not dropped: once the screen fits it acts on the
    // main menu, and the display menu comes up with no further key.
    EXPECT_TRUE(t.wait_for("DISPLAY OPTIONS")) << t.capture();
    fs::remove_all(dir);
}
