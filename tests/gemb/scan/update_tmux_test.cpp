// Delete Diskid and Replace/Add in a real terminal, where a catalog is larger than storage
// or cannot be written.
#include "tests/gemb/store/catalog_fixture.h"
#include "tests/support/tmux_session.h"

#include <string>

namespace {

class UpdateTmux : public CatalogTest {
protected:
    std::string gemb = test_support::built_program("GEMB_BIN", BINARY_DIR "/gemb");
};

TEST_F(UpdateTmux, DeleteDiskidOnACatalogLargerThanStorageKeepsEveryOtherDiskette) {
    // 13 diskettes of 12 files and 12 space entries; storage holds 50 records and 10 entries.
    std::string dat, sp, kept_dat, kept_sp;
    for (int d = 1; d <= 13; d++) {
        char id[8];
        std::snprintf(id, sizeof id, "D%02d", d);
        for (int f = 0; f < 12; f++) {
            std::string l = line(("F" + std::to_string(f)).c_str(), "TXT", id);
            dat += l;
            if (d != 2) kept_dat += l;
        }
        if (d <= 12) {
            sp += space(id, 1000.0f * static_cast<float>(d));
            if (d != 2) kept_sp += space(id, 1000.0f * static_cast<float>(d));
        }
    }
    put_host_file("CAT.DAT", dat);
    put_host_file("CAT.SP", sp);
    test_support::TmuxSession t("GEMB_FREE_MEMORY=8950 " + gemb + " CAT", dir.path());
    ASSERT_TRUE(t.wait_for("MAIN MENU")) << t.capture();
    t.send("5");
    ASSERT_TRUE(t.wait_for("Enter the DISKIDS to be Deleted")) << t.capture();
    t.send("d02", true);
    t.send("Enter");
    ASSERT_TRUE(t.wait_for("Only the First   50 Files will be Read in")) << t.capture();
    t.send("x");
    ASSERT_TRUE(t.wait_for("Only the First 10 entries will")) << t.capture();
    t.send("x");
    // Nothing is lost, so there is no subset to warn about.
    ASSERT_TRUE(t.wait_for("DISKIDS D02 deleted")) << t.capture();
    EXPECT_EQ(host_file("CAT.DAT"), kept_dat);
    EXPECT_EQ(host_file("CAT.SP"), kept_sp);
    t.send("x");
    ASSERT_TRUE(t.wait_for("MAIN MENU")) << t.capture();
}

TEST_F(UpdateTmux, ReplaceAddWhereThePairCannotBeWrittenSaysSoBeforeTheFirstDiskette) {
    std::string dat;
    for (int i = 0; i < 30; i++) dat += line(("F" + std::to_string(i)).c_str(), "TXT", "DISK1");
    put_host_file("CAT.DAT", dat);
    put_host_file("CAT.SP", space("DISK1", 1024));
    // Files may not grow past 512 bytes: the catalog as it stands cannot be written again.
    test_support::TmuxSession t("ulimit -f 1; exec " + gemb + " CAT", dir.path());
    ASSERT_TRUE(t.wait_for("MAIN MENU")) << t.capture();
    t.send("7");
    ASSERT_TRUE(t.wait_for("An error has occured writing to the disk")) << t.capture();
    t.send("x");
    ASSERT_TRUE(t.wait_for("MAIN MENU")) << t.capture();
    EXPECT_EQ(host_file("CAT.DAT"), dat);
    EXPECT_EQ(host_file("CAT.SP"), space("DISK1", 1024));
}

}  // namespace
