// Labels as a user meets them in a real terminal: Create File over a shelf of unlabeled
// images with Auto Label ON, and Label a Diskette on one that cannot be written.
#include "tests/gemb/scan/scan_fixture.h"
#include "tests/support/tmux_session.h"

#include <string>
#include <unistd.h>

namespace {

using test_support::rows_of;
using test_tools::run;

class LabelsTmux : public ScanTest {
protected:
    std::string gemb = test_support::built_program("GEMB_BIN", BINARY_DIR "/gemb");

    // Each unlabeled diskette asks for its DISKID; Enter puts the next one in. Waits until
    // the diskette is done: its DISKID shown, what was said about its label, the prompt.
    static void catalogue_unlabeled(test_support::TmuxSession& t, const std::string& diskid, const std::string& field,
                                    const std::string& said) {
        t.send("Enter");
        ASSERT_TRUE(t.wait_for("Enter Diskid  ==>")) << t.capture();
        t.send(diskid, true);
        t.send("Enter");
        ASSERT_TRUE(t.wait_for(field)) << t.capture();
        if (!said.empty()) {
            ASSERT_TRUE(t.wait_for(said)) << t.capture();
        }
        ASSERT_TRUE(t.wait_for("Insert Diskette in Drive B: and Press Enter")) << t.capture();
    }
};

TEST_F(LabelsTmux, AutoLabelMakesEachDisketteItsOwnDiskidOrSaysWhyNot) {
    for (const char* image : {"1.img", "2.img", "3.img", "4.img"}) shelve(image, "", {{"A.TXT", 10}}, {}, 360);
    test_support::TmuxSession t("GEMB_DRIVE_B=" + test_support::shell_quote(shelf()) + " " + gemb + " CAT", dir.path());
    ASSERT_TRUE(t.wait_for("MAIN MENU")) << t.capture();
    t.send("1");
    ASSERT_TRUE(t.wait_for("This option will erase File CAT.DAT")) << t.capture();
    t.send("C");
    ASSERT_TRUE(t.wait_for("Toggle Auto Label")) << t.capture();
    t.send("F2");
    ASSERT_TRUE(t.wait_for("ON\n")) << t.capture();

    const struct {
        const char* typed;
        const char* field;    // row 8 once the diskette is done
        const char* said;     // row 15: why no label was made, or nothing
        const char* label;    // what mlabel reports afterwards
    } cases[] = {
        {"SUBDIRS", "Processing Diskid:   SUBDIRS", "", " Volume label is SUBDIRS LBL\n"},
        // The field is blank for the next diskette: EMPTY, not EMPTYRS.
        {"EMPTY", "Processing Diskid:   EMPTY", "", " Volume label is EMPTY   LBL\n"},
        {"a?b*", "Processing Diskid:   A?B*", "Diskette not Labeled - the DISKID has * or ? in it",
         " Volume has no label\n"},
        {"my disk", "Processing Diskid:   MY DISK", "Diskette not Labeled - the DISKID has a blank in it",
         " Volume has no label\n"},
    };
    int n = 1;
    for (auto& c : cases) {
        catalogue_unlabeled(t, c.typed, c.field, c.said);
        std::vector<std::string> rows = rows_of(t.capture());
        EXPECT_EQ(rows[7].substr(26), c.field) << c.typed;
        EXPECT_EQ(rows[14].find_first_not_of(' ') == std::string::npos ? "" : rows[14].substr(18), c.said) << c.typed;
        EXPECT_EQ(run("mlabel -s -i " + shelf() + "/" + std::to_string(n++) + ".img ::"), c.label) << c.typed;
    }
    t.send("Escape");
    ASSERT_TRUE(t.wait_for("The Records have been Written to Disk")) << t.capture();
    EXPECT_NE(host_file("CAT.DAT").find("A       TXTEMPTY   "), std::string::npos);
}

TEST_F(LabelsTmux, LabelADisketteThatCannotBeWrittenSaysSo) {
    // A write-protected image: immutable, which holds for root too, else read-only.
    std::string img = make_image(dir / "disk.img", "", {{"A.TXT", 10}}, {}, 360);
    int status = -1;
    run("chattr +i " + img, &status);
    struct Writable {
        std::string path;
        ~Writable() { run("chattr -i " + path); }
    } writable_again{status == 0 ? img : ""};
    if (status != 0) run("chmod 444 " + img);
    if (status != 0 && ::access(img.c_str(), W_OK) == 0) GTEST_SKIP() << "no way to write-protect an image here";

    test_support::TmuxSession t("GEMB_DRIVE_B=" + img + " " + gemb + " CAT", dir.path());
    ASSERT_TRUE(t.wait_for("MAIN MENU")) << t.capture();
    t.send("a");
    ASSERT_TRUE(t.wait_for("MISCELLANEOUS OPTIONS")) << t.capture();
    t.send("2");
    ASSERT_TRUE(t.wait_for("Enter Diskid:")) << t.capture();
    t.send("disk1", true);
    t.send("Enter");
    ASSERT_TRUE(t.wait_for("Diskette not Labeled - the diskette cannot be written")) << t.capture();
    EXPECT_EQ(rows_of(t.capture())[3], "Press any Key to Continue");
    t.send("x");
    ASSERT_TRUE(t.wait_for("MISCELLANEOUS OPTIONS")) << t.capture();
    EXPECT_EQ(run("mlabel -s -i " + img + " ::"), " Volume has no label\n");
}

}  // namespace
