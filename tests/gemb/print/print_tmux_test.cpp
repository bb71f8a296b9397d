// The real gemb in a real terminal: read the demo catalog, sort it by DISKID, change the
// lines per page and print the listing to a file, comparing the screens on the way.
#include "tests/gemb/store/catalog_fixture.h"
#include "tests/support/tmux_session.h"

#include <vector>

namespace {

using test_support::rows_of;
using PrintInTmux = DemoCatalogTest;

TEST_F(PrintInTmux, SortByDiskidThenPrintToAFile) {
    std::string gemb = test_support::built_program("GEMB_BIN", BINARY_DIR "/gemb");
    test_support::TmuxSession t(gemb_on_demo(gemb), dir.path());
    ASSERT_TRUE(t.wait_for("MAIN MENU")) << t.capture();
    t.send("2");
    ASSERT_TRUE(t.wait_for("Enter Search Argument")) << t.capture();
    t.send("Enter");
    ASSERT_TRUE(t.wait_for("# in Storage  35")) << t.capture();
    t.send("8");
    ASSERT_TRUE(t.wait_for("SORT OPTIONS MENU")) << t.capture();
    t.send("3");
    ASSERT_TRUE(t.wait_for("sorted by:Diskid")) << t.capture();
    EXPECT_EQ(rows_of(t.capture())[22].substr(0, 16), "sorted by:Diskid");

    t.send("9");
    ASSERT_TRUE(t.wait_for("DISPLAY OPTIONS")) << t.capture();
    t.send("6");
    ASSERT_TRUE(t.wait_for("Enter New Lines/Page")) << t.capture();
    EXPECT_EQ(rows_of(t.capture())[1], "0 Means Continuous Printing");
    t.send("20", true);
    t.send("Enter");
    ASSERT_TRUE(t.wait_for("Lines/Page =   20")) << t.capture();

    t.send("2");
    ASSERT_TRUE(t.wait_for("Enter Filename for printout:")) << t.capture();
    std::vector<std::string> rows = rows_of(t.capture());
    EXPECT_EQ(rows[11], "             Enter Filename for printout:prn");
    EXPECT_EQ(rows[13], "             Leave it set to prn for the Printer");
    EXPECT_EQ(rows[14], "             Optionally you may use lpt1, lpt2, or lpt3 (without colon)");
    EXPECT_EQ(rows[20], "") << "the output prompt has no choice line";
    EXPECT_EQ(rows[22].substr(0, 16), "sorted by:Diskid");
    t.send("list.txt", true);
    t.send("Enter");
    ASSERT_TRUE(t.wait_for("DISPLAY OPTIONS")) << t.capture();

    const std::string out = test_tools::read_host(dir / "LIST.TXT");
    EXPECT_EQ(out.substr(0, 16), "DATA CREATED ON ");
    EXPECT_NE(out.find("DATA FILE IS CAT.DAT\r\n             SEARCH ARGUMENT = *.*\r\n\r\n"), std::string::npos);
    EXPECT_NE(out.find("\r\n\r\nVolume Name: BASIC     Space Available:  147456\r\n\r\n"), std::string::npos) << out;
    // Pages of twenty lines apart from the last, each after an empty line and a new heading.
    size_t headings = 0;
    for (size_t at = out.find("DATA CREATED ON"); at != std::string::npos; at = out.find("DATA CREATED ON", at + 1))
        headings++;
    EXPECT_GE(headings, 3u);
    EXPECT_EQ(out.find('\f'), std::string::npos);

    t.send("Escape");
    ASSERT_TRUE(t.wait_for("MAIN MENU")) << t.capture();
}

}  // namespace
