// Create File over a disk changer of images made by mkfs.fat and mcopy, and Process Fixed
// Disk File from a CHKDSK /V listing: the bytes of the files, the screens, the failures.
#include "gemb/console/dos.h"
#include "gemb/console/screen.h"
#include "gemb/scan/create.h"
#include "tests/gemb/scan/scan_fixture.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>

using test_tools::run;

namespace {

// Runs create_catalog inside the test process against disk images and checks what it leaves
// behind. The images and the whole run's keystrokes are queued first, because the call takes its
// input from that queue until the option ends. A hook on the console fires as each key is taken
// and records the screen, so an index into the screens is also the index of a key in the typed
// sequence. Afterwards the tests compare CAT.DAT, CAT.SP and the final screen with expected bytes,
// and an empty key queue shows that no prompt was skipped.
constexpr uint16_t F1 = pc::scan::F1 << 8, F2 = (pc::scan::F1 + 1) << 8;
// The comment field is 28 wide. With name 8, extension 3, DISKID 8, date 6 and size 7 it makes 60
// characters, and the line end brings a CAT.DAT line to 62 bytes.
const std::string BLANKS(28, ' ');

// Adds screen recording and builders for expected rows and records to the scan fixture. A test
// that installs its own on_key replaces the recording, so it must push the screens itself if it
// wants to read them.
class CreateTest : public ScanTest {
protected:
    std::vector<std::string> screens;   // the screen shown while each key was awaited
    void SetUp() override {
        ScanTest::SetUp();
        // Runs before the program acts on the key, so screens[n] is what the user saw when
        // pressing key n, counted from 0.
        host.console.on_key = [this](uint16_t) { screens.push_back(host.screen_text()); };
    }
    std::string at(int row, int col, size_t n) const { return host.row_text(row).substr(size_t(col - 1), n); }
    // Rows count from 1: row - 1 line ends are skipped, then the text up to the next one is taken.
    // The row must exist in the screen; a last row without a line end is taken to the end of the
    // text.
    static std::string screen_row(const std::string& screen, int row) {
        size_t from = 0;
        for (int r = 1; r < row; r++) from = screen.find('\n', from) + 1;
        return screen.substr(from, screen.find('\n', from) - from);
    }
    std::string dat_line(const std::string& fields) { return fields + "\r\n"; }
    // A screen row as texts placed at their columns.
    static std::string placed(std::initializer_list<std::pair<int, std::string>> texts) {
        std::string row;
        for (const auto& [col, text] : texts) {
            // Columns count from 1 and must be given from left to right, since resize would cut
            // text already placed beyond the new column. {2, "DISK1"}, {70, "Auto Label"} gives
            // one blank, DISK1 in columns 2 to 6, and blanks up to column 69. Nothing is padded
            // after the last text.
            row.resize(size_t(col - 1), ' ');
            row += text;
        }
        return row;
    }
    // The space entry Create writes: the DISKID blank-padded to 8.
    static std::string create_space(const std::string& diskid, long bytes) {
        // The DISKID may have at most 8 characters, or the unsigned subtraction wraps to a huge
        // blank count.
        return space((diskid + std::string(8 - diskid.size(), ' ')).c_str(), static_cast<float>(bytes));
    }
};

// Seven lines are expected from the two diskettes: five root files and a label from the first, one
// file from the second. SUB and the file inside it produce none, and the long file name appears
// under its short name.
TEST_F(CreateTest, WritesEveryFileInDirectoryOrderWithTheLabelLastAndOneSpaceEntryPerDiskette) {
    std::string one = shelve("1.img", "DISK1",
                             {{"OLD.TXT", 999999, "1984-03-05 10:00"},
                              {"BIG.DAT", 1000000, "1990-07-15 12:00"},
                              {"EMPTY", 0, "2003-10-01 08:00"},
                              {"HIDDEN.SYS", 10, "1985-12-31 23:00", true},
                              {"A long file name.txt", 5, "1986-01-02 09:00"},
                              {"INNER.TXT", 7, "1990-01-01 00:00", false, "SUB"}},
                             {"SUB"}, 2880);
    std::string two = shelve("2.img", "", {{"README", 100, "1984-03-05 10:00"}}, {}, 360);
    use_shelf();
    put_host_file("CAT.DAT", line("OLD", "CAT", "GONE"));
    // C confirms the erasing, an Enter reads each diskette, and the second one, having no label,
    // asks for a DISKID. What is typed in lower case is stored as DISK2.
    host.console.type("C\r\rdisk2\r");
    host.console.push_word(ESC);
    host.console.type("x");
    create_catalog(CREATE_DISKETTES);
    EXPECT_EQ(host.console.keys_left(), 0u);

    // A size of 1000000 is stored as 999999, the largest that fits the field. The year 2003
    // becomes A3, and the label's zero date prints as month 0, day 0, year 80.
    EXPECT_EQ(host_file("CAT.DAT"), dat_line("OLD     TXTDISK1    3 584999999." + BLANKS) +
                                        dat_line("BIG     DATDISK1    71590999999." + BLANKS) +
                                        dat_line("EMPTY      DISK1   10 1A3     0." + BLANKS) +
                                        dat_line("HIDDEN  SYSDISK1   123185    10." + BLANKS) +
                                        dat_line("ALONGF~1TXTDISK1    1 286     5." + BLANKS) +
                                        dat_line("DISK1   LBLDISK1    0 080     0." + BLANKS) +
                                        dat_line("README     DISK2    3 584   100." + BLANKS));
    // The expected free space comes from mdir, not from the code under test.
    EXPECT_EQ(host_file("CAT.SP"), create_space("DISK1", mdir_free_bytes(one)) + create_space("DISK2", mdir_free_bytes(two)));
    // Auto Label was off: the second diskette stays unlabeled.
    EXPECT_NE(run("mlabel -s -i " + two + " ::").find("has no label"), std::string::npos);
    // Each diskette ends with the 500 Hz beep; the unlabeled one was asked for with the
    // error beep first.
    EXPECT_EQ(host.speaker.beeps, (std::vector<std::pair<int, int>>{{500, 3}, {1000, 3}, {500, 3}}));

    // The screen at Esc: seven lines written, the newest DISKID bright at the column's
    // second row, the prompt blinking.
    const std::string& at_esc = screens[9];
    // Key 9 is Esc: C, two Enters, the five letters of disk2 and its Enter are keys 0 to 8.
    EXPECT_EQ(screen_row(at_esc, 1), placed({{35, "G E M B"}}));
    EXPECT_EQ(screen_row(at_esc, 3), placed({{1, "Already"}, {35, "CREATE"}}));
    EXPECT_EQ(screen_row(at_esc, 4), "Processed");
    EXPECT_EQ(screen_row(at_esc, 5), placed({{2, "DISK1"}, {70, "Auto Label"}}));
    EXPECT_EQ(screen_row(at_esc, 6), placed({{2, "DISK2"}, {73, "OFF"}}));
    EXPECT_EQ(screen_row(at_esc, 8), placed({{27, "Processing Diskid:"}, {48, "DISK2"}}));
    EXPECT_EQ(screen_row(at_esc, 12), placed({{28, " Records Written to File"}}));
    EXPECT_EQ(screen_row(at_esc, 13), placed({{41, "7"}}));
    EXPECT_EQ(screen_row(at_esc, 17), placed({{19, "Insert Diskette in Drive B: and Press Enter"}}));
    EXPECT_EQ(screen_row(at_esc, 24), placed({{1, "F1"}, {4, "Redraw screen"}, {32, "Press"}, {38, "Esc"},
                                              {42, "to end"}, {57, "F2"}, {60, "Toggle Auto Label"}}));
    // The unlabeled diskette's question, while its DISKID was typed: the field is blank,
    // not the DISKID before it.
    EXPECT_EQ(screen_row(screens[3], 8), placed({{28, "Enter Diskid  ==>"}}));
    // The closing screen.
    EXPECT_EQ(host.row_trimmed(4), "The Records have been Written to Disk");
    EXPECT_EQ(host.row_trimmed(5), "Use the Read Option if you want the records in storage");
    EXPECT_EQ(host.row_trimmed(7), "Press any Key to Continue");
}

// The refusal must come before CAT.DAT is opened for writing, so the old line survives and the
// warning is still on the screen at the end.
TEST_F(CreateTest, AnyKeyButCKeepsTheFiles) {
    put_host_file("CAT.DAT", line("OLD", "CAT", "KEPT"));
    host.console.type("n");
    create_catalog(CREATE_DISKETTES);
    EXPECT_EQ(host_file("CAT.DAT"), line("OLD", "CAT", "KEPT"));
    EXPECT_EQ(host.row_trimmed(1), "This option will erase File CAT.DAT");
    EXPECT_EQ(host.row_trimmed(2), "Press C to continue - any other key to quit");
}

// Eight keys are sent: c, F2, F2, q, Enter, F1, Esc and a blank. The q must be ignored, leaving
// the prompt waiting for the Enter after it.
TEST_F(CreateTest, TheScreenKeysAndTheAttributesOfThePrompt) {
    shelve("1.img", "A1", {{"X.COM", 1}}, {}, 360);
    use_shelf();
    std::vector<uint8_t> prompt_attrs, auto_attr;
    host.console.on_key = [&](uint16_t) {
        screens.push_back(host.screen_text());
        // The prompt's text starts at column 19, so column 10 tests that the blank part of the row
        // has the blinking attribute too.
        prompt_attrs.push_back(host.attr(17, 10));
        auto_attr.push_back(host.attr(6, 73));
    };
    host.console.type("c");
    // Function keys have no character, so they are pushed as whole words with the scan code in the
    // high byte and zero in the low byte.
    host.console.push_word(F2);
    host.console.push_word(F2);
    host.console.type("q\r");
    host.console.push_word(F1);
    host.console.push_word(ESC);
    host.console.type(" ");
    create_catalog(CREATE_DISKETTES);

    ASSERT_EQ(screens.size(), 8u);
    // Offset 72 is column 73. Comparing the rest of the row catches a leftover F from the longer
    // OFF.
    EXPECT_EQ(screen_row(screens[2], 6).substr(72), "ON");   // after the first F2, "OFF" gone whole
    EXPECT_EQ(screen_row(screens[3], 6).substr(72), "OFF");   // after the second
    EXPECT_EQ(auto_attr[2], ATTR_BRIGHT);
    EXPECT_EQ(prompt_attrs[1], ATTR_BLINK_BRIGHT);
    EXPECT_EQ(prompt_attrs[4], ATTR_BLINK_BRIGHT);
    // F1 emptied the column and kept the count.
    EXPECT_EQ(screen_row(screens[5], 5), placed({{2, "A1"}, {70, "Auto Label"}}));
    EXPECT_EQ(screen_row(screens[6], 5), placed({{70, "Auto Label"}}));
    // The count of 2 is X.COM plus the label line; redrawing must not reset it.
    EXPECT_EQ(screen_row(screens[6], 13), placed({{41, "2"}}));
    EXPECT_EQ(prompt_attrs[6], ATTR_BLINK_BRIGHT);
}

// The DISKID column has rows 5 to 23, which is nineteen places, so it takes twenty diskettes to
// see it start again at the top.
TEST_F(CreateTest, AutoLabelLabelsTwentyDiskettesAndTheColumnWrapsAtTheTwentieth) {
    make_image(dir / "blank.img", "", {{"F.TXT", 3}}, {}, 360);
    run("mkdir -p " + shelf());
    // The leading zero keeps the changer's name order equal to the number order; without it 10.img
    // would come before 2.img.
    for (int i = 1; i <= 20; i++) run("cp " + dir / "blank.img " + shelf() + "/" + (i < 10 ? "0" : "") + std::to_string(i) + ".img");
    use_shelf();
    host.console.type("C");
    host.console.push_word(F2);
    // Each diskette takes an Enter at the insert prompt, then its DISKID and another Enter, as
    // none of the copies has a label yet.
    for (int i = 1; i <= 20; i++) host.console.type("\rD" + std::to_string(i) + "\r");
    host.console.push_word(ESC);
    host.console.type("x");
    std::vector<uint8_t> row5;
    host.console.on_key = [&](uint16_t) {
        row5.push_back(host.attr(5, 2));
        screens.push_back(host.screen_text());
    };
    create_catalog(CREATE_DISKETTES);
    EXPECT_EQ(host.console.keys_left(), 0u);

    for (int i = 1; i <= 20; i++) {
        std::string img = shelf() + "/" + (i < 10 ? "0" : "") + std::to_string(i) + ".img";
        std::string id = "D" + std::to_string(i);
        id.resize(8, ' ');
        // The label written is the DISKID padded to 8 with LBL in the three extension places,
        // which is why mlabel shows blanks inside it.
        EXPECT_EQ(run("mlabel -s -i " + img + " ::"), " Volume label is " + id + "LBL\n") << i;
        int status = -1;
        // With -n fsck.fat only checks, and status 0 means that adding the label left the file
        // system consistent.
        run("fsck.fat -n " + img, &status);
        EXPECT_EQ(status, 0) << i;
    }
    std::string dat = host_file("CAT.DAT");
    ASSERT_EQ(dat.size(), 40u * 62);
    EXPECT_EQ(dat.substr(62 * 38, 62), "F       TXTD20      3 584     3." + BLANKS + "\r\n");
    EXPECT_EQ(dat.substr(62 * 39, 32), "D20     LBLD20      0 080     0.");
    EXPECT_EQ(host_file("CAT.SP").size(), 20u * 12);
    // The twentieth DISKID overwrote the first at row 5; the nineteenth, at row 23, is dim.
    const std::string& at_esc = screens[screens.size() - 2];
    // The last key is the x on the closing screen, so the screen at Esc is the last but one.
    EXPECT_EQ(screen_row(at_esc, 5).substr(0, 4), " D20");
    EXPECT_EQ(screen_row(at_esc, 23), " D19");
    EXPECT_EQ(row5[row5.size() - 2], ATTR_BRIGHT);
}

// Keys 3 to 8 answer the DISKID question, 9 to 25 the comment question, and key 26 is the Enter at
// the next insert prompt. The screen indexes below depend on this count.
TEST_F(CreateTest, AnUnreadableDisketteGetsADummyLabelEntryAndNoSpaceEntry) {
    shelve("1.img", "FIRST", {{"A.TXT", 1}}, {}, 360);
    use_shelf();
    // The second Enter finds the drive empty; the third puts the first image in again.
    host.console.type("C\r\rspare\rold backup tapes\r\r");
    host.console.push_word(ESC);
    host.console.type("x");
    create_catalog(CREATE_DISKETTES);
    EXPECT_EQ(host.console.keys_left(), 0u);
    std::string today;
    date_text(today);
    // The dummy entry carries the current date, so the test clock's date is asserted before it is
    // written into the expected line.
    ASSERT_EQ(today, " 61587");
    std::string first = "A       TXTFIRST    3 584     1." + BLANKS + "\r\n" + "FIRST   LBLFIRST    0 080     0." + BLANKS +
                        "\r\n";
    std::string comment = "old backup tapes";
    comment.resize(28, ' ');
    // The DISKID is stored in capitals while the comment keeps its case. The same image read twice
    // is catalogued twice.
    EXPECT_EQ(host_file("CAT.DAT"), first + "SPARE   LBLSPARE    61587     0." + comment + "\r\n" + first);
    // Two entries of 12 bytes, one for each successful read.
    EXPECT_EQ(host_file("CAT.SP").size(), 24u);
    EXPECT_EQ(screen_row(screens[3], 1), "The Diskette Could not be Read, It may not be");
    EXPECT_EQ(screen_row(screens[3], 2), "a Standard DOS Diskette");
    EXPECT_EQ(screen_row(screens[3], 3), "A Dummy label entry will be made in the Master File");
    EXPECT_EQ(screen_row(screens[3], 4), "if you type in the DISKID below. Otherwise just press the Enter Key");
    EXPECT_EQ(screen_row(screens[3], 6), "Enter DISKID");
    EXPECT_EQ(screen_row(screens[9], 6), "Enter DISKID spare");
    EXPECT_EQ(screen_row(screens[9], 8), "Enter Comment for this Diskette");
    // Back at the prompt, the dummy entry is counted among the records written.
    EXPECT_EQ(screen_row(screens[26], 13), placed({{41, "3"}}));
}

}  // namespace

namespace {

// Images of `files_each` files, made with one mcopy each.
void shelve_full(const std::string& shelf, int diskettes, int files_each, const std::string& scratch) {
    // The shelf must exist before mkfs.fat creates images in it. Each diskette will give
    // files_each lines and one more for its label DISK1, DISK2 and so on.
    run("mkdir -p " + shelf + " " + scratch + "/files");
    for (int f = 0; f < files_each; f++) test_tools::write_host(scratch + "/files/F" + std::to_string(f) + ".TXT", "data");
    for (int d = 1; d <= diskettes; d++) {
        std::string img = shelf + "/" + std::to_string(d) + ".img";
        run("mkfs.fat -C -n DISK" + std::to_string(d) + " " + img + " 360");
        run("mcopy -m -i " + img + " " + scratch + "/files/* ::");
    }
}

}  // namespace

// The write limit would bind the whole test program, so the run happens in a forked child and the
// parent inspects the files it left. A diskette must be stored entirely or not at all.
TEST_F(CreateTest, AFailedWriteKeepsTheWholeDiskettesWrittenBefore) {
    shelve_full(shelf(), 3, 30, dir / "scratch");
    use_shelf();
    // No Esc is queued, because the failed write ends the run; the x answers the error screen.
    host.console.type("C\r\r\rx");
    // The user takes two seconds over each diskette, so each is written before the next.
    host.console.on_key = [this](uint16_t) { host.clock.advance_ms(2000); };
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Files may not grow past 4 KB: two diskettes of 31 lines fit, the third does not.
        ::signal(SIGXFSZ, SIG_IGN);
        // Two diskettes take 2 * 31 * 62 = 3844 bytes and three take 5766, so 4096 falls inside
        // the third. With SIGXFSZ ignored, the write past the limit returns an error instead of
        // killing the child.
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        create_catalog(CREATE_DISKETTES);
        bool shown = host.row_trimmed(1) == "An error has occured writing to the disk";
        // A failed expectation in the child would not reach the parent's test result, so the
        // outcome travels as the exit status. _Exit also skips destructors and exit handlers,
        // which could otherwise clean up the directory the parent still has to read.
        std::_Exit(shown && host.console.keys_left() == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string dat = host_file("CAT.DAT");
    ASSERT_EQ(dat.size(), 2u * 31 * 62);
    EXPECT_EQ(dat.substr(31 * 62 - 62, 19), "DISK1   LBLDISK1   ");
    EXPECT_EQ(dat.substr(2 * 31 * 62 - 62, 19), "DISK2   LBLDISK2   ");
    EXPECT_EQ(host_file("CAT.SP").size(), 24u);
    // The exact directory listing proves that the failed write left no temporary file behind.
    EXPECT_EQ(run("ls -A " + dir.path()), "CAT.DAT\nCAT.SP\nscratch\nshelf\n");
}

TEST_F(CreateTest, MoreLinesThanStorageHoldsBringsTheCaution) {
    // The added 62 * 3 leaves room for three lines, the number the caution names, while the
    // diskette yields four with its label.
    allocate_store(5850 + 62 * 3);
    shelve("1.img", "FULL", {{"A.TXT", 1}, {"B.TXT", 2}, {"C.TXT", 3}}, {}, 360);
    use_shelf();
    host.console.type("C\r");
    host.console.push_word(ESC);
    // The Enter answers the caution that follows Esc, and the x answers the closing screen.
    host.console.type("\rx");
    create_catalog(CREATE_DISKETTES);
    EXPECT_EQ(host.console.keys_left(), 0u);
    ASSERT_EQ(screens.size(), 5u);
    EXPECT_EQ(screen_row(screens[3], 1), "Caution: The Program will Read in");
    EXPECT_EQ(screen_row(screens[3], 2), "only the First   3 Files  Press Enter to Continue");
    EXPECT_EQ(host_file("CAT.DAT").size(), 4u * 62);   // every line is kept
    EXPECT_EQ(host.row_trimmed(4), "The Records have been Written to Disk");
}

// The listing supplies only paths, so dates and sizes must come from the image mapped as C. Each
// directory goes into the comment field of its files.
TEST_F(CreateTest, FixedDiskLinesFromAChkdskListing) {
    std::string c = make_image(dir / "c.img", "FIXED",
                               {{"COMMAND.COM", 25307, "1984-03-05 10:00"},
                                {"SORT.EXE", 1632, "1985-03-08 12:00", false, "DOS"},
                                {"IO.SYS", 100, "1985-03-08 12:00", true}},
                               {"DOS"}, 1440);
    map_drive('C', c);
    // The listing contains traps: a volume name of 11 characters that is cut to the 8 of a DISKID,
    // IBMBIO.COM which is not on the image, and DOS which is a directory. The last two must give
    // no line.
    const std::string head = "Volume FIXEDISKXYZ  created Mar 5, 1984 10:00a\r\n\r\nDirectory C:\\\r\n"
                             "      C:\\IBMBIO.COM\r\n      C:\\COMMAND.COM\r\n      C:\\IO.SYS\r\n"
                             "      C:\\DOS\r\nDirectory C:\\DOS\r\n      C:\\DOS\\SORT.EXE\r\n";
    auto fixed = [](std::string fields, std::string comment) {
        comment.resize(28, ' ');
        return fields + comment + "\r\n";
    };
    const std::string lines = fixed("COMMAND COMFIXEDISK 3 584 25307.", "C:\\") +
                              fixed("IO      SYSFIXEDISK 3 885   100.", "C:\\") +
                              fixed("SORT    EXEFIXEDISK 3 885  1632.", "C:\\DOS\\");
    struct Case {
        const char* what;
        std::string listing;   // "-" for no CHKDSK.FIL
        std::string dat;
        // Rows expected while the last key is awaited; an empty text means the row is not checked.
        std::string row1, row11;
    };
    // A missing summary or an overlong path must not change the three lines, and a missing volume
    // line only leaves the DISKID blank. In the last two cases nothing is catalogued, yet the old
    // CAT.DAT line is gone.
    const Case cases[] = {
        {"whole listing", head + "\r\n  21309440 bytes total disk space\r\n", lines, "", ""},
        {"no summary", head, lines, "", ""},
        {"no volume label", head.substr(head.find("Directory")),
         fixed("COMMAND COM         3 584 25307.", "C:\\") + fixed("IO      SYS         3 885   100.", "C:\\") +
             fixed("SORT    EXE         3 885  1632.", "C:\\DOS\\"),
         "", ""},
        {"a path of 20000 characters", head + "      C:\\" + std::string(20000, 'X') + "\r\n", lines, "", ""},
        {"no /V", "Volume FIXEDISK created\r\n21309440 bytes total disk space\r\n", "", "",
         "                          I'll bet you forgot the /V on CHKDSK"},
        {"no file", "-", "", "File CHKDSK.FIL does not exist", ""},
    };
    for (const Case& k : cases) {
        put_host_file("CAT.DAT", line("OLD", "CAT", "GONE"));
        // The space file must come through unchanged, since this option adds no space entry.
        put_host_file("CAT.SP", space("KEPT", 5));
        run("rm -f " + dir / "CHKDSK.FIL");
        // Stored under a lower-case name although the program's message calls it CHKDSK.FIL, so
        // the lookup has to ignore case.
        if (k.listing != "-") put_host_file("chkdsk.fil", k.listing);
        // Without this, back() could return a screen from the case before.
        screens.clear();
        // A run that catalogues nothing stops at a message and needs one more key; a successful
        // one returns without waiting.
        host.console.type(k.dat.empty() ? "cx" : "c");
        create_catalog(CREATE_FIXED_DISK);
        EXPECT_EQ(host.console.keys_left(), 0u) << k.what;
        EXPECT_EQ(host_file("CAT.DAT"), k.dat) << k.what;
        EXPECT_EQ(host_file("CAT.SP"), space("KEPT", 5)) << k.what;
        if (!k.row1.empty()) {
            EXPECT_EQ(screen_row(screens.back(), 1), k.row1) << k.what;
        }
        if (!k.row11.empty()) {
            EXPECT_EQ(screen_row(screens.back(), 11), k.row11) << k.what;
        }
        if (k.dat == lines) {
            EXPECT_EQ(host.row_trimmed(5), "                          Processing Volume FIXEDISK") << k.what;
        }
        // The next case may need the listing to be absent, and the removal at the top of the loop
        // names only the upper-case file.
        run("rm -f " + dir / "chkdsk.fil");
    }
}

// Lines may stay in memory while keys are waiting, but must be written before the program blocks
// for the user, who may never answer.
TEST_F(CreateTest, WhatIsCataloguedIsOnDiskWhileTheUserIsWaitedFor) {
    shelve("1.img", "ONE", {{"A.TXT", 1}}, {}, 360);
    shelve("2.img", "TWO", {{"B.TXT", 2}}, {}, 360);
    use_shelf();
    put_host_file("CAT.DAT", line("OLD", "CAT", "GONE"));
    // Both diskettes typed ahead: the files wait for the end of the run, or for the user.
    host.console.type("C\r\r");
    std::vector<std::string> files_at_key;
    host.console.on_key = [&](uint16_t) { files_at_key.push_back(host_file("CAT.DAT")); };
    // The third prompt finds no key and the console throws, so nothing after that prompt runs.
    // Whatever is on disk now was written before the wait.
    EXPECT_THROW(create_catalog(CREATE_DISKETTES), pc::KeysExhausted);
    ASSERT_EQ(files_at_key.size(), 3u);
    EXPECT_EQ(files_at_key[2], line("OLD", "CAT", "GONE"));   // the second Enter was already typed
    // At the third prompt nothing was typed: both diskettes were written.
    EXPECT_EQ(host_file("CAT.DAT").size(), 4u * 62);
    EXPECT_EQ(host_file("CAT.DAT").substr(0, 14), "A       TXTONE");
    EXPECT_EQ(host_file("CAT.SP").size(), 24u);
}
