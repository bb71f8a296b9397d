// The CONTENTS file on diskette images made by mkfs.fat, read back with mtype and checked
// with fsck.fat: what it lists, the overwrite question, and a diskette that fills up.
#include "gemb/console/dos.h"
#include "gemb/print/contents.h"
#include "gemb/print/listing.h"
#include "tests/gemb/print/print_fixture.h"

using test_tools::run;

namespace {

// Runs write_contents_file on real 360K images and compares what lands there byte for byte,
// starting with this heading. A test makes the image, adds records, queues the answers with type,
// and only then makes the call, which returns 0 when the file was written and 1 when it was
// refused or failed. Each key taken also stores the screen it answered, so the tests can check
// both the wording and the number of questions.
const std::string HEADING =
    "DATA CREATED ON  3/05/84        DATA FILE IS CAT.DAT\r\n"
    "             SEARCH ARGUMENT = *.*\r\n\r\n"
    " FILENAME      DISK      DATE     SIZE IN            COMMENTS\r\n"
    "                ID       MOD       BYTES\r\n\r\n";

class ContentsTest : public PrintTest {
protected:
    std::string img;
    std::vector<std::string> screens;

    void SetUp() override {
        PrintTest::SetUp();
        // The hook sees the screen as the key is taken, so screens[0] is the question that the
        // first key answered.
        host.console.on_key = [this](uint16_t) { screens.push_back(host.screen_text()); };
    }

    // Drive B: a fresh 360K image labeled `label`, with `fill` bytes in a file BIG.
    void make_b(const std::string& label, long fill = 0) {
        img = dir / "b.img";
        // mkfs.fat -C will not create an image over an existing file, hence the rm.
        run("rm -f " + img + " && mkfs.fat -C -n " + label + " " + img + " 360");
        if (fill > 0) {
            run("head -c " + std::to_string(fill) + " /dev/zero > " + dir / "big");
            run("mcopy -i " + img + " " + dir / "big ::BIG");
        }
        map_drive('B', img);
    }
    std::string contents() { return run("mtype -i " + img + " ::CONTENTS"); }
    // The -n option keeps fsck.fat from repairing the image it checks. The EXPECT inside prints
    // its output, which the returned bool could not carry.
    bool fsck_clean() {
        int status = -1;
        std::string out = run("fsck.fat -n " + img, &status);
        EXPECT_EQ(status, 0) << out;
        return status == 0;
    }
    // Keeps the text above the first blank line, or the whole screen if there is none.
    static std::string top(const std::string& screen) { return screen.substr(0, screen.find("\n\n")); }

    void add_two_diskettes() {
        add("WS", "COM", "DISK1", 45056, "WORD PROCESSOR");
        add("AUTOEXEC", "BAT", "DISK2", 128);
        add("COMMAND", "COM", "DISK1", 25307);
        add("README", "", "DISK1", 12, "READ ME FIRST");
        // The tests still expect the full list for both diskettes, so this mark does not keep a
        // record out of CONTENTS.
        store().records[3].line_end = DELETE_MARK;
    }
};

TEST_F(ContentsTest, TheDisketteGetsTheListingOfItsOwnRecordsSorted) {
    make_b("DISK1");
    add_two_diskettes();
    store().sorted_by.name = true;
    type("n");   // leave the label as it is
    EXPECT_EQ(write_contents_file(), 0);
    EXPECT_EQ(contents(), HEADING +
                              "COMMAND  COM DISK1      3/05/84   25307                                  \r\n"
                              "README       DISK1      3/05/84      12      READ ME FIRST               \r\n"
                              "WS       COM DISK1      3/05/84   45056      WORD PROCESSOR              \r\n");
    EXPECT_TRUE(fsck_clean());
    EXPECT_TRUE(store().sorted_by.diskid) << "and storage stays sorted by DISKID";
    // Sorted by DISKID, the three DISK1 records take indexes 0 to 2 and the single DISK2 record
    // comes last.
    EXPECT_EQ(field_copy(store().records[3].diskid.data(), 8), "DISK2");
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(top(screens[0]),
              "This Diskette is already labeled ==>    DISK1\nType R to rename this label, anything else to leave it");
    EXPECT_TRUE(printing().output_is_file);
}

TEST_F(ContentsTest, ADisketteWithoutRecordsGetsTheHeadingOnly) {
    make_b("OTHER");
    add_two_diskettes();
    type("n");
    EXPECT_EQ(write_contents_file(), 0);
    EXPECT_EQ(contents(), HEADING);
}

TEST_F(ContentsTest, AnUnlabeledDisketteIsAskedForItsDiskid) {
    img = dir / "b.img";
    // Made here because make_b always gives a label.
    run("mkfs.fat -C " + img + " 360");
    map_drive('B', img);
    add_two_diskettes();
    type("disk2\r");   // the DISKID
    type("n");         // not labeled
    EXPECT_EQ(write_contents_file(), 0);
    EXPECT_EQ(contents(), HEADING + "AUTOEXEC BAT DISK2      3/05/84     128                                  \r\n");
    // The typed DISKID only selects the records; declining the label question must leave the
    // diskette unlabeled.
    EXPECT_EQ(run("mlabel -s -i " + img + " ::").find("DISK2"), std::string::npos);
}

TEST_F(ContentsTest, AnOldContentsFileIsOverwrittenOnlyAfterC) {
    make_b("DISK1");
    put_host_file("old", "OLD LIST\r\n");
    run("mcopy -i " + img + " " + dir / "old ::CONTENTS");
    add_two_diskettes();

    type("x");
    EXPECT_EQ(write_contents_file(), 1);
    EXPECT_EQ(contents(), "OLD LIST\r\n");
    ASSERT_EQ(screens.size(), 1u);
    // This message contains a blank line itself, so top() would cut it short.
    EXPECT_EQ(screens[0].substr(0, screens[0].find("\n\n\n")),
              "The diskette already contains a file called CONTENTS\n"
              "If you continue, the file will be overwritten\n\n"
              "Press C to continue");
    EXPECT_EQ(beeps(), 1);

    // The overwrite question comes before the label question, so the answers are queued in that
    // order.
    type("c");
    type("n");
    EXPECT_EQ(write_contents_file(), 0);
    EXPECT_EQ(contents().substr(0, HEADING.size()), HEADING);
    EXPECT_TRUE(fsck_clean());
}

TEST_F(ContentsTest, ADisketteLeftWithoutAFreeClusterIsWarnedOf) {
    // The image has 354 data clusters of 1024 bytes, 362496 in all. BIG takes 353 of them, and the
    // short listing fits in the last one. The warning appears because nothing is free afterwards,
    // although the file is complete and the result is 0.
    make_b("DISK1", 362496 - 1024);   // one cluster left: the file fits and fills it
    add_two_diskettes();
    type("n");
    type(" ");   // the warning's key
    EXPECT_EQ(write_contents_file(), 0);
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(top(screens[1]),
              "There may not have been enough space to\n"
              "write out the CONTENTS file, press any key to continue");
    EXPECT_EQ(contents().substr(0, HEADING.size()), HEADING);
    EXPECT_TRUE(fsck_clean());
}

TEST_F(ContentsTest, ADisketteWithNoRoomAtAllIsAWriteError) {
    // BIG takes all 354 clusters, so CONTENTS cannot get even one.
    make_b("DISK1", 362496);
    add_two_diskettes();
    type("n");
    type(" ");   // the write-error screen's key
    EXPECT_EQ(write_contents_file(), 1);
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(top(screens[1]), "An error has occured writing to the disk\nThe operation has been terminated");
    // The failed write must not leave a directory entry behind.
    EXPECT_EQ(run("mdir -b -i " + img + " ::").find("CONTENTS"), std::string::npos);
    EXPECT_TRUE(fsck_clean());
}

}  // namespace
