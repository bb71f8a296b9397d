// The demo as `make run` starts it, driven in a real terminal through tmux: the catalog
// reads in and shows, and the diskettes in drive B carry their labels.
#include "gemb/console/dos.h"
#include "tests/gemb/catalog_fixture.h"

#include <chrono>
#include <thread>

using test_tools::run;

namespace {

// Runs make_demo into the test's own directory, then looks at the result in two ways. One test
// maps the diskettes directory as drive B and reads the labels in process; the other starts the
// real program in a private tmux server and walks through its menus. If make_demo fails, the
// assertion in SetUp keeps the test body from running.
class DemoTest : public CatalogTest {
protected:
    void SetUp() override {
        CatalogTest::SetUp();
        int status = -1;
        run(std::string(BINARY_DIR) + "/make_demo " + dir.path(), &status);
        ASSERT_EQ(status, 0);
    }
};

TEST_F(DemoTest, TheDiskettesInDriveBCarryTheirLabels) {
    map_drive('B', dir / "diskettes");
    std::vector<std::string> labels;
    for (int i = 0; i < 5; i++) {
        // Reset on each pass, so that a drive without a diskette shows up as "(empty)" and not as
        // the label before it. The fifth pass gets there after the four diskettes.
        std::string label = "(empty)";
        vol_label(2, label);
        labels.push_back(label);
        diskette_change_requested("B");
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"GAMES", "UTILS", "LETTERS", "BASIC", "(empty)"}));
}

class Tmux {
public:
    // The process id in the socket name keeps this server apart from other tmux sessions, so
    // kill-server in the destructor ends only this one, even when an assertion leaves the test
    // early.
    Tmux() : socket_("gemb-demo-" + std::to_string(::getpid())) {}
    ~Tmux() { run("tmux -L " + socket_ + " kill-server"); }
    void start(const std::string& command) {
        // The command sits inside double quotes on a shell line, so it must not contain any
        // itself.
        run("tmux -L " + socket_ + " new-session -d -s demo -x 80 -y 25 \"" + command + "\"");
    }
    void keys(const std::string& k) { run("tmux -L " + socket_ + " send-keys -t demo " + k); }
    std::string screen() { return run("tmux -L " + socket_ + " capture-pane -p -t demo"); }
    // Waits up to five seconds for a text to appear.
    bool wait_for(const std::string& text) {
        // 100 tries with 50 ms between them; the time each capture takes comes on top.
        for (int i = 0; i < 100; i++) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    std::string socket_;
};

TEST_F(DemoTest, MakeRunReadsAndShowsTheCatalog) {
    const char* gemb = std::getenv("GEMB_BIN");
    ASSERT_TRUE(gemb);
    Tmux tmux;
    tmux.start("cd " + dir.path() + " && GEMB_DRIVE_B=" + dir / "diskettes" + " " + gemb + " CAT");
    // Each key waits for the screen that is to receive it; sent sooner, it could reach the
    // previous one.
    ASSERT_TRUE(tmux.wait_for("MAIN MENU")) << tmux.screen();
    tmux.keys("2");
    ASSERT_TRUE(tmux.wait_for("Enter Search Argument")) << tmux.screen();
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("# in Storage  35")) << tmux.screen();
    tmux.keys("9");
    ASSERT_TRUE(tmux.wait_for("DISPLAY OPTIONS")) << tmux.screen();
    tmux.keys("1");
    ASSERT_TRUE(tmux.wait_for("ADVENT   EXE GAMES")) << tmux.screen();
    // One capture serves both checks, so they look at the same page.
    std::string page = tmux.screen();
    EXPECT_NE(page.find("DATA FILE IS CAT.DAT"), std::string::npos) << page;
    EXPECT_NE(page.find("<TOP>"), std::string::npos) << page;
    tmux.keys("PageDown");
    ASSERT_TRUE(tmux.wait_for("DISKCOPY COM UTILS")) << tmux.screen();
    tmux.keys("PageDown");
    ASSERT_TRUE(tmux.wait_for("<BTM>")) << tmux.screen();
    tmux.keys("Escape");
    ASSERT_TRUE(tmux.wait_for("DISPLAY OPTIONS")) << tmux.screen();
    tmux.keys("3");
    ASSERT_TRUE(tmux.wait_for("LETTERS")) << tmux.screen();
}

}  // namespace
