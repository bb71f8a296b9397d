// The demo as `make run` starts it, driven in a real terminal through tmux: the catalog
// reads in and shows, and the diskettes in drive B carry their labels.
#include "gemb/console/dos.h"
#include "tests/gemb/store/catalog_fixture.h"
#include "tests/support/tmux_session.h"

namespace {

using DemoTest = DemoCatalogTest;

TEST_F(DemoTest, TheDiskettesInDriveBCarryTheirLabels) {
    // The drive is mapped to a directory instead of one image, so the diskettes in it come up one
    // after the other and each change request brings the next.
    map_drive('B', dir / "diskettes");
    std::vector<std::string> labels;
    for (int i = 0; i < 5; i++) {
        // The text is set afresh on each pass because vol_label leaves it alone when it finds no
        // label. The fifth pass comes after the fourth diskette was taken out, so "(empty)" is
        // what stays.
        std::string label = "(empty)";
        vol_label(2, label);
        labels.push_back(label);
        diskette_change_requested("B");
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"GAMES", "UTILS", "LETTERS", "BASIC", "(empty)"}));
}

TEST_F(DemoTest, MakeRunReadsAndShowsTheCatalog) {
    const char* gemb = std::getenv("GEMB_BIN");
    // Stops here if the variable is not set, since a null pointer must not go on to gemb_on_demo.
    ASSERT_TRUE(gemb);
    test_support::TmuxSession tmux(gemb_on_demo(gemb), dir.path());
    ASSERT_TRUE(tmux.wait_for("MAIN MENU")) << tmux.capture();
    tmux.send("2");
    ASSERT_TRUE(tmux.wait_for("Enter Search Argument")) << tmux.capture();
    tmux.send("Enter");
    // The count stands right-aligned in the panel, so 35 has two blanks before it where a single
    // digit has three.
    ASSERT_TRUE(tmux.wait_for("# in Storage  35")) << tmux.capture();
    tmux.send("9");
    ASSERT_TRUE(tmux.wait_for("DISPLAY OPTIONS")) << tmux.capture();
    tmux.send("1");
    ASSERT_TRUE(tmux.wait_for("ADVENT   EXE GAMES")) << tmux.capture();
    // The first page is kept before PageDown is sent, so that <TOP> is looked for on the page it
    // belongs to.
    std::string page = tmux.capture();
    EXPECT_NE(page.find("DATA FILE IS CAT.DAT"), std::string::npos) << page;
    EXPECT_NE(page.find("<TOP>"), std::string::npos) << page;
    tmux.send("PageDown");
    ASSERT_TRUE(tmux.wait_for("DISKCOPY COM UTILS")) << tmux.capture();
    tmux.send("PageDown");
    ASSERT_TRUE(tmux.wait_for("<BTM>")) << tmux.capture();
    tmux.send("Escape");
    ASSERT_TRUE(tmux.wait_for("DISPLAY OPTIONS")) << tmux.capture();
    tmux.send("3");
    ASSERT_TRUE(tmux.wait_for("LETTERS")) << tmux.capture();
}

}  // namespace
