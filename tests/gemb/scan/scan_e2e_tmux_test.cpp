// The demo diskettes catalogued by pressing Enter, in a real terminal through tmux: Create
// File over the disk changer, then Replace/Add over the same diskettes.
#include "tests/gemb/store/catalog_fixture.h"
#include "tests/support/peers.h"
#include "tests/support/tmux_session.h"

#include <cstring>

using test_tools::run;

namespace {

class ScanE2eTest : public DemoCatalogTest {
protected:
    static std::string row(const std::string& screen, int n) {
        size_t from = 0;
        for (int r = 1; r < n && from != std::string::npos; r++) {
            from = screen.find('\n', from);
            if (from != std::string::npos) from++;
        }
        if (from == std::string::npos) return "";
        return screen.substr(from, screen.find('\n', from) - from);
    }
};

TEST_F(ScanE2eTest, CreateFileThenReplaceAddOverTheDemoChangerByPressingEnter) {
    const char* gemb = std::getenv("GEMB_BIN");
    ASSERT_TRUE(gemb);
    test_support::TmuxSession tmux(gemb_on_demo(gemb), dir.path());
    ASSERT_TRUE(tmux.wait_for("MAIN MENU")) << tmux.capture();
    tmux.send("1");
    ASSERT_TRUE(tmux.wait_for("This option will erase File CAT.DAT")) << tmux.capture();
    tmux.send("C");
    ASSERT_TRUE(tmux.wait_for("Toggle Auto Label")) << tmux.capture();
    for (const char* id : {"GAMES", "UTILS", "LETTERS", "BASIC"}) {
        tmux.send("Enter");
        ASSERT_TRUE(tmux.wait_for(std::string("Processing Diskid:   ") + id)) << tmux.capture();
    }
    ASSERT_TRUE(tmux.wait_for("                                       35")) << tmux.capture();
    // The prompt blinks again once the last diskette is done.
    ASSERT_TRUE(tmux.wait_for("Insert Diskette in Drive B: and Press Enter")) << tmux.capture();
    std::string screen = tmux.capture();
    EXPECT_EQ(row(screen, 1), "                                  G E M B");
    EXPECT_EQ(row(screen, 3), "Already                           CREATE");
    EXPECT_EQ(row(screen, 5), " GAMES                                                               Auto Label");
    EXPECT_EQ(row(screen, 8), " BASIC                    Processing Diskid:   BASIC");
    EXPECT_EQ(row(screen, 12), "                            Records Written to File");
    EXPECT_EQ(row(screen, 17), "                  Insert Diskette in Drive B: and Press Enter");
    EXPECT_EQ(row(screen, 24), "F1 Redraw screen               Press Esc to end         F2 Toggle Auto Label");
    // The shelf is done: the drive is empty, and Enter alone skips the dummy entry.
    tmux.send("Enter");
    ASSERT_TRUE(tmux.wait_for("The Diskette Could not be Read, It may not be")) << tmux.capture();
    tmux.send("Enter");
    ASSERT_TRUE(tmux.wait_for("Toggle Auto Label")) << tmux.capture();
    tmux.send("Escape");
    ASSERT_TRUE(tmux.wait_for("The Records have been Written to Disk")) << tmux.capture();
    tmux.send("x");
    ASSERT_TRUE(tmux.wait_for("MAIN MENU")) << tmux.capture();
    std::string created = host_file("CAT.DAT");
    ASSERT_EQ(created.size(), 35u * 62);
    EXPECT_EQ(created.substr(0, 62), "ADVENT  EXEGAMES    3 584 28734." + std::string(28, ' ') + "\r\n");
    EXPECT_EQ(host_file("CAT.SP").size(), 4u * 12);

    // Replace/Add: the changer starts again from the first diskette.
    tmux.send("7");
    ASSERT_TRUE(tmux.wait_for("Insert diskette to be added/replaced into drive B:")) << tmux.capture();
    for (const char* id : {"GAMES", "UTILS", "LETTERS", "BASIC"}) {
        tmux.send("Enter");
        ASSERT_TRUE(tmux.wait_for(std::string("This Diskette is already labeled ==> ") + std::string(8 - std::strlen(id), ' ') + id))
            << tmux.capture();
        tmux.send("Enter");
        ASSERT_TRUE(tmux.wait_for("Press Y to Add/Replace Another Diskette - Any Other Key to Stop")) << tmux.capture();
        tmux.send(std::strcmp(id, "BASIC") == 0 ? "n" : "y");
    }
    ASSERT_TRUE(tmux.wait_for("MAIN MENU")) << tmux.capture();
    // Nothing changed on the diskettes: the same lines in the same order, the label
    // entries as Read in File leaves them (the day's blank made "0").
    std::string replaced = host_file("CAT.DAT");
    ASSERT_EQ(replaced.size(), created.size());
    for (size_t at = 0; (at = created.find("LBL", at)) != std::string::npos; at += 3)
        if (at % 62 == 8) created[at - 8 + 21] = '0';
    EXPECT_EQ(replaced, created);
    EXPECT_EQ(host_file("CAT.SP").size(), 4u * 12);
}

}  // namespace

namespace {

TEST_F(ScanE2eTest, AKillWhileReplaceAddWritesLeavesOneWholeCatalog) {
    const char* gemb = std::getenv("GEMB_BIN");
    ASSERT_TRUE(gemb);
    REQUIRE_PEER("strace", "strace");
    const std::string old_dat = host_file("CAT.DAT"), old_sp = host_file("CAT.SP");
    // How often the program flushes on its way to the first diskette (the start's
    // recovery, and the check that the pair can be replaced).
    int at_start = 0;
    {
        test_support::TmuxSession tmux("GEMB_DRIVE_B=" + test_support::shell_quote(dir / "diskettes") +
                                           " strace -f -e trace=fsync -o " + dir / "start.trace " + gemb +
                                           " CAT; echo GEMB-EXIT=$?; sleep 30",
                                       dir.path());
        ASSERT_TRUE(tmux.wait_for("MAIN MENU")) << tmux.capture();
        tmux.send("7");
        ASSERT_TRUE(tmux.wait_for("Insert diskette to be added/replaced into drive B:")) << tmux.capture();
        tmux.send("C-c");
        // strace has written the whole trace once the program's exit is shown (its status
        // is LeakSanitizer's under ptrace, so any will do).
        ASSERT_TRUE(tmux.wait_for("GEMB-EXIT=")) << tmux.capture();
        std::string trace = host_file("start.trace");
        for (size_t at = 0; (at = trace.find("fsync(", at)) != std::string::npos; at++) at_start++;
        run("rm -f " + dir / "start.trace");
    }
    // Killed at the first and second flush of the new files beside the old.
    for (int when : {at_start + 1, at_start + 2}) {
        put_host_file("CAT.DAT", old_dat);
        put_host_file("CAT.SP", old_sp);
        test_support::TmuxSession tmux("GEMB_DRIVE_B=" + test_support::shell_quote(dir / "diskettes") +
                                           " strace -f -o /dev/null -e inject=fsync:signal=KILL:when=" +
                                           std::to_string(when) + " " + gemb +
                                           // The killed program leaves the terminal raw (no CR
                                           // with a LF): the word gets a line of its own, not
                                           // the end of the shell's kill message, where the
                                           // right margin could break it.
                                           " CAT; printf '\\r\\ngone\\r\\n'; sleep 30",
                                       dir.path());
        ASSERT_TRUE(tmux.wait_for("MAIN MENU")) << tmux.capture();
        tmux.send("7");
        ASSERT_TRUE(tmux.wait_for("Insert diskette to be added/replaced into drive B:")) << tmux.capture();
        tmux.send("Enter");
        ASSERT_TRUE(tmux.wait_for("Type R to rename this label")) << tmux.capture();
        tmux.send("Enter");
        ASSERT_TRUE(tmux.wait_for("Press Y to Add/Replace Another Diskette")) << tmux.capture();
        tmux.send("n");
        ASSERT_TRUE(tmux.wait_for("gone")) << tmux.capture();
        EXPECT_EQ(host_file("CAT.DAT"), old_dat) << when;
        EXPECT_EQ(host_file("CAT.SP"), old_sp) << when;
    }
}

}  // namespace
