// Every change the comment editor makes to storage is one Write File would save, so each
// one, however it was made, warns when the program ends without it.
#include "tests/gemb/store/catalog_fixture.h"
#include "tests/support/tmux_session.h"

#include <string>
#include <vector>

namespace {

using CommentEditsTmux = CatalogTest;

TEST_F(CommentEditsTmux, EveryKindOfEditWarnsAtTheEnd) {
    const std::string gemb = test_support::built_program("GEMB_BIN", BINARY_DIR "/gemb");
    put_host_file("CAT.DAT", line("A", "COM", "DISK1", " 3", "05", "84", 1, "first comment") +
                                 line("B", "COM", "DISK1", " 3", "05", "84", 2, "second comment"));
    const struct {
        const char* what;
        std::vector<const char*> keys;   // tmux key names, in the editor on the first record
    } cases[] = {
        {"Del", {"DC", "DC", "DC", "DC", "DC"}},
        {"Backspace", {"End", "BSpace"}},
        {"Alt-X", {"M-x"}},
        {"Alt-D", {"Down", "M-d"}},
        {"a typed character", {"z"}},
    };
    for (auto& c : cases) {
        test_support::TmuxSession t(gemb + " CAT; echo GEMB-EXIT=$?; sleep 30", dir.path());
        ASSERT_TRUE(t.wait_for("MAIN MENU")) << t.capture();
        t.send("2");
        ASSERT_TRUE(t.wait_for("Enter Search Argument")) << t.capture();
        t.send("Enter");
        ASSERT_TRUE(t.wait_for("# in Storage   2")) << t.capture();
        t.send("6");
        ASSERT_TRUE(t.wait_for("----BOTTOM----")) << t.capture();
        for (const char* key : c.keys) t.send(key);
        t.send("Down");
        t.send("Escape");
        ASSERT_TRUE(t.wait_for("MAIN MENU")) << c.what << "\n" << t.capture();
        t.send("Escape");
        EXPECT_TRUE(t.wait_for("You Edited the Comments in Storage but did not")) << c.what << "\n" << t.capture();
        t.send("q");
        ASSERT_TRUE(t.wait_for("GEMB-EXIT=0")) << c.what << "\n" << t.capture();
    }
}

}  // namespace
