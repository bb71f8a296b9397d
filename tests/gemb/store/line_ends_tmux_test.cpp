// A catalog whose lines end in CR alone, as another system may have left it, reads line by
// line and is written back whole.
#include "tests/gemb/store/catalog_fixture.h"
#include "tests/support/tmux_session.h"

#include <string>

namespace {

using LineEndsTmux = CatalogTest;

TEST_F(LineEndsTmux, CrLineEndsReadAsManyRecordsAndWriteBackWhole) {
    const std::string gemb = test_support::built_program("GEMB_BIN", BINARY_DIR "/gemb");
    std::string crlf, cr;
    for (int i = 0; i < 35; i++) {
        std::string l = line(("F" + std::to_string(i)).c_str(), "TXT", "DISK1");
        crlf += l;
        cr += l.substr(0, 60) + "\r";
    }
    put_host_file("CAT.DAT", cr);
    test_support::TmuxSession t(gemb + " CAT", dir.path());
    ASSERT_TRUE(t.wait_for("MAIN MENU")) << t.capture();
    t.send("2");
    ASSERT_TRUE(t.wait_for("Enter Search Argument")) << t.capture();
    t.send("Enter");
    ASSERT_TRUE(t.wait_for("# in Storage  35")) << t.capture();
    t.send("3");
    ASSERT_TRUE(t.wait_for("MAIN MENU")) << t.capture();
    EXPECT_EQ(host_file("CAT.DAT"), crlf);
}

}  // namespace
