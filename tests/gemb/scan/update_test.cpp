// Replace/Add Diskette and Delete Diskid from File on images made by mkfs.fat and mcopy:
// what the new catalog holds, and that a failure leaves the old one byte for byte.
#include "gemb/console/screen.h"
#include "gemb/scan/create.h"
#include "gemb/scan/update.h"
#include "tests/gemb/scan/scan_fixture.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>

using test_tools::run;

namespace {

// Runs update_catalog against real files in a scratch folder: keys are queued first, the call
// consumes them, and the resulting CAT.DAT and CAT.SP are compared byte for byte with strings
// built by small helpers. Expected free bytes come from mdir, so the program's own arithmetic is
// never its own witness. A keys_left of 0 proves that exactly the expected questions were asked,
// while the screens recorded at each awaited key show which ones. The store outlives a single
// call, so a test that runs several updates resets last_record to -1 in between.
const std::string BLANKS(28, ' ');

class UpdateTest : public ScanTest {
protected:
    // One entry for each key awaited, in order, so screens[0] is what the user saw before the
    // first key. Entries pile up over successive calls; a test that indexes from 0 after an
    // earlier run has to clear the vector first.
    std::vector<std::string> screens;
    void SetUp() override {
        ScanTest::SetUp();
        // The hook takes its copy while the program waits for the key, so a screen that is erased
        // straight afterwards can still be checked.
        host.console.on_key = [this](uint16_t) { screens.push_back(host.screen_text()); };
    }
    static std::string first_row(const std::string& screen) { return screen.substr(0, screen.find('\n')); }
    // A line as Replace/Add and Create write it: the fields, then the comment.
    static std::string fields(const std::string& text, std::string comment = "") {
        // Pads a short comment and cuts a long one to 28 columns. The text before it is not padded
        // and must be exactly 32 characters, which gives 32 + 28 + 2 for CR LF = 62 bytes a line.
        comment.resize(28, ' ');
        return text + comment + "\r\n";
    }
    // A space entry as Replace/Add writes it: the DISKID, then NULs.
    static std::string new_space(const char* diskid, long bytes) { return space(diskid, static_cast<float>(bytes)); }
    // Drive B is one image, which a change request does not move.
    std::string disk1() {
        // The order here is the directory order on the image, and the expected catalogs list A, B,
        // C accordingly. The date 1984-03-05 appears in a line as " 3 584" and the sizes 10, 20
        // and 30 tell the files apart.
        std::string img = make_image(dir / "disk1.img", "DISK1",
                                     {{"A.TXT", 10, "1984-03-05 10:00"},
                                      {"B.TXT", 20, "1984-03-05 10:00"},
                                      {"C.TXT", 30, "1984-03-05 10:00"}},
                                     {}, 360);
        map_drive('B', img);
        return img;
    }
    // Sets the comment of the line that starts with `start`.
    void comment_line(const std::string& start, const std::string& comment) {
        std::string dat = host_file("CAT.DAT");
        // Takes the first match anywhere in the file, so the start given must be unique to the
        // wanted line.
        size_t at = dat.find(start);
        // A failed assertion leaves only this helper; the calling test carries on with the file
        // unchanged.
        ASSERT_NE(at, std::string::npos) << start;
        std::string c = comment;
        c.resize(28, ' ');
        // The comment fills columns 32 to 59 of the line. Replacing 28 characters by 28 keeps the
        // CR LF and every later line in place.
        dat.replace(at + 32, 28, c);
        put_host_file("CAT.DAT", dat);
    }
};

// The columns are name 8, extension 3, DISKID 8, then month, day and year at 2 each, and size 7,
// together 32. This line reads 1/2/90 and 5000 bytes; the day is " 2", and its blank is what
// differs in the constant below.
const std::string OTHER = "OTHER   EXEOTHER    1 290  5000.";
// The same line as a Read in File leaves it, with the day's blank made "0".
const std::string OTHER_READ = "OTHER   EXEOTHER    10290  5000.";

// One run covers each fate of a line: B is erased, D is new, A is unchanged, C has grown, and
// OTHER belongs to a diskette that is not inserted.
TEST_F(UpdateTest, ErasedDroppedCopiedFirstGrownRefreshedCommentsKept) {
    std::string img = disk1();
    // C accepts the loss of the old file, Enter reads the diskette, Esc ends the cataloguing and x
    // answers the closing message.
    host.console.type("C\r");
    host.console.push_word(ESC);
    host.console.type("x");
    create_catalog(CREATE_DISKETTES);
    put_host_file("CAT.DAT", host_file("CAT.DAT") + fields(OTHER, "another diskette"));
    put_host_file("CAT.SP", host_file("CAT.SP") + space("OTHER", 1234));
    comment_line("A       TXT", "the first file");
    comment_line("C       TXT", "grows");

    // From here the image departs from the catalog just made. The dates given to the new D and the
    // larger C differ from the old ones, so a line that was not refreshed would show in its date
    // as well as its size.
    run("mdel -i " + img + " ::B.TXT");
    test_tools::write_host(dir / "d", std::string(40, 'd'));
    run("touch -d '1990-01-01 10:00' " + dir / "d");
    run("mcopy -m -i " + img + " " + dir / "d ::D.TXT");
    test_tools::write_host(dir / "c", std::string(3000, 'c'));
    run("touch -d '1991-02-03 10:00' " + dir / "c");
    run("mcopy -o -m -i " + img + " " + dir / "c ::C.TXT");

    screens.clear();
    // The space confirms the diskette is inserted, the first n leaves its label as it is, and the
    // second n declines another diskette.
    host.console.type(" nn");
    EXPECT_EQ(update_catalog(UPDATE_REPLACE), 0);
    EXPECT_EQ(host.console.keys_left(), 0u);
    // New lines go in front and old ones keep their order. A and C carry the diskette's own date,
    // with the day's blank, plus their old comments; the label line and OTHER show the "0" that
    // reading the file put in.
    EXPECT_EQ(host_file("CAT.DAT"), fields("D       TXTDISK1    1 190    40.") +
                                        fields("A       TXTDISK1    3 584    10.", "the first file") +
                                        fields("C       TXTDISK1    2 391  3000.", "grows") +
                                        fields("DISK1   LBLDISK1    00080     0.") +
                                        fields(OTHER_READ, "another diskette"));
    EXPECT_EQ(host_file("CAT.SP"), new_space("DISK1", mdir_free_bytes(img)) + space("OTHER", 1234));
    EXPECT_EQ(first_row(screens[0]), "Insert diskette to be added/replaced into drive B:");
    EXPECT_EQ(first_row(screens[1]), "This Diskette is already labeled ==>    DISK1");
    EXPECT_EQ(first_row(screens[2]), "Press Y to Add/Replace Another Diskette - Any Other Key to Stop");
}

TEST_F(UpdateTest, ANewDiskidIsAddedWholeAndADisketteReadTwiceIsCataloguedOnce) {
    put_host_file("CAT.DAT", fields(OTHER, "stays"));
    put_host_file("CAT.SP", space("OTHER", 1234));
    std::string img = disk1();
    // The label line has " 0 080" here, with the blank still in the day, because it is newly made
    // and has not been through a read of the master file.
    const std::string added = fields("A       TXTDISK1    3 584    10.") + fields("B       TXTDISK1    3 584    20.") +
                              fields("C       TXTDISK1    3 584    30.") + fields("DISK1   LBLDISK1    0 080     0.");
    struct Case {
        const char* keys;
        const char* what;
    };
    // The second key string splits as " n", y for another diskette, then " n" and n to stop. The
    // same image is read both times, and the second reading must not add its four lines or its
    // space entry again.
    for (const Case& c : {Case{" nn", "once"}, Case{" ny nn", "twice"}}) {
        put_host_file("CAT.DAT", fields(OTHER, "stays"));
        put_host_file("CAT.SP", space("OTHER", 1234));
        store().last_record = -1;   // as the menu loop leaves it
        host.console.type(c.keys);
        EXPECT_EQ(update_catalog(UPDATE_REPLACE), 0) << c.what;
        EXPECT_EQ(host.console.keys_left(), 0u) << c.what;
        EXPECT_EQ(host_file("CAT.DAT"), added + fields(OTHER_READ, "stays")) << c.what;
        EXPECT_EQ(host_file("CAT.SP"), new_space("DISK1", mdir_free_bytes(img)) + space("OTHER", 1234)) << c.what;
    }
}

TEST_F(UpdateTest, AnUnlabeledDisketteIsAddedUnderTheDiskidTyped) {
    struct Case {
        const char* label_answer;
        std::string label_line;
    };
    // The answer decides whether the diskette is labeled. With y the catalog gains a label line
    // after X.TXT; with n it has the file line alone. The space entry is made either way, under
    // the DISKID in capitals though it was typed in lower case.
    for (const Case& c : {Case{"y", fields("NEW1    LBLNEW1     0 080     0.")}, Case{"n", ""}}) {
        std::string img = make_image(dir / "new.img", "", {{"X.TXT", 7, "1984-03-05 10:00"}}, {}, 360);
        map_drive('B', img);
        put_host_file("CAT.DAT", fields(OTHER));
        put_host_file("CAT.SP", "");
        store().last_record = -1;
        host.console.type(std::string(" new1\r") + c.label_answer + "n");
        EXPECT_EQ(update_catalog(UPDATE_REPLACE), 0);
        EXPECT_EQ(host.console.keys_left(), 0u);
        EXPECT_EQ(host_file("CAT.DAT"), fields("X       TXTNEW1     3 584     7.") + c.label_line + fields(OTHER_READ))
            << c.label_answer;
        EXPECT_EQ(host_file("CAT.SP"), new_space("NEW1", mdir_free_bytes(img))) << c.label_answer;
    }
}

TEST_F(UpdateTest, AnUnreadableDisketteGetsADummyLabelEntryFirstAndNoSpaceEntry) {
    struct Case {
        const char* typed;   // at "Enter DISKID", then the comment
        std::string added;
    };
    std::string comment = "lost in the flood";
    comment.resize(28, ' ');
    // The first case types a DISKID and then a comment. The second presses Enter alone, which
    // skips the dummy entry, so the only change left in the file is the "0" in the line already
    // there.
    const Case cases[] = {{"spare\rlost in the flood\r", "SPARE   LBLSPARE    61587     0." + comment + "\r\n"},
                          {"\r", ""}};
    for (const Case& c : cases) {
        // No image exists at this path, so the drive cannot be read.
        map_drive('B', dir / "no-diskette.img");
        put_host_file("CAT.DAT", fields(OTHER));
        put_host_file("CAT.SP", space("OTHER", 1234));
        store().last_record = -1;
        screens.clear();
        host.console.type(std::string(" ") + c.typed + "n");
        EXPECT_EQ(update_catalog(UPDATE_REPLACE), 0) << c.typed;
        EXPECT_EQ(host.console.keys_left(), 0u) << c.typed;
        EXPECT_EQ(host_file("CAT.DAT"), c.added + fields(OTHER_READ)) << c.typed;
        EXPECT_EQ(host_file("CAT.SP"), space("OTHER", 1234)) << c.typed;
        EXPECT_EQ(first_row(screens[1]), "The Diskette Could not be Read, It may not be") << c.typed;
        EXPECT_EQ(first_row(screens.back()), "Press Y to Add/Replace Another Diskette - Any Other Key to Stop")
            << c.typed;
    }
}

TEST_F(UpdateTest, DecliningOrAMissingCatalogChangesNothing) {
    disk1();
    // Records in storage: any key but C keeps them and the files.
    put_host_file("CAT.DAT", fields(OTHER));
    // last_record is the index of the last record held: 0 means one record in storage, -1 means
    // none. One record is enough to bring up the warning.
    store().last_record = 0;
    host.console.type("x");
    EXPECT_EQ(update_catalog(UPDATE_REPLACE), 1);
    EXPECT_EQ(first_row(screens[0]), "You have Files in Memory - They will be Lost");
    EXPECT_EQ(store().last_record, 0);
    store().last_record = -1;
    // No master data file: nothing is written.
    run("rm " + dir / "CAT.DAT");
    host.console.type(" ");
    EXPECT_EQ(update_catalog(UPDATE_REPLACE), 1);
    EXPECT_EQ(host.row_trimmed(1), "File CAT.DAT Does not Exist");
    // The listing also shows that no CAT.SP and no temporary file was left behind.
    EXPECT_EQ(run("ls -A " + dir.path()), "disk1.img\n");
}

// The 66 old lines take 66 * 62 = 4092 bytes, just within the 4096 allowed. The diskette adds
// three files and a label, 4 * 62 = 248 bytes, so the new file would need 4340.
TEST_F(UpdateTest, AFailedWriteLeavesTheOldCatalogByteForByte) {
    disk1();
    std::string dat, sp;
    // Under the limit as it stands, over it with the diskette's lines added.
    for (int i = 0; i < 66; i++) dat += fields(OTHER, "line " + std::to_string(i));
    for (int i = 0; i < 3; i++) sp += space(("S" + std::to_string(i)).c_str(), 1000.0f * i);
    // A finished run would replace this entry for DISK1, so finding it untouched shows that the
    // space file was not replaced either.
    sp += space("DISK1", 77);
    put_host_file("CAT.DAT", dat);
    put_host_file("CAT.SP", sp);
    // Queued before the fork so that the child inherits the keys; the x answers the error message.
    host.console.type(" nnx");
    // The size limit holds for a whole process and, once the hard limit is lowered, may not be
    // raised again without privilege. A child takes it, and the test program itself stays
    // unlimited.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The new master data file would pass 4 KB, which files may not grow beyond.
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the
        // process, which is what lets the program report it.
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The call returns 0 even though the write fails, so the message on the screen is what
        // tells the failure apart.
        int result = update_catalog(UPDATE_REPLACE);
        bool shown = host.row_trimmed(1) == "An error has occured writing to the disk";
        // Expectations failing in the child would not reach the parent, so the verdict travels as
        // the exit status. _Exit skips destructors and exit handlers, which would otherwise run on
        // the child's copy of the fixture.
        std::_Exit(result == 0 && shown && host.console.keys_left() == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(host_file("CAT.DAT"), dat);
    EXPECT_EQ(host_file("CAT.SP"), sp);
    // Any half-written new file beside the old pair would show up here.
    EXPECT_EQ(run("ls -A " + dir.path()), "CAT.DAT\nCAT.SP\ndisk1.img\n");
}

TEST_F(UpdateTest, SpaceEntriesBeyondTheSpaceTableAreKept) {
    std::string img = disk1();
    put_host_file("CAT.DAT", fields(OTHER));
    std::string sp;
    for (int i = 0; i < 105; i++) sp += space(("S" + std::to_string(i)).c_str(), float(i));
    // Entry 102, counted from 0, starts at byte 12 * 102 = 1224 and lies past the 100 the table
    // takes, so it can be dropped only by going through the file itself.
    sp.replace(12 * 102, 12, space("DISK1", 5));   // superseded by this run, though not in storage
    put_host_file("CAT.SP", sp);
    // The key after the space table's notice, then the diskette, its label and no more.
    host.console.type("x nn");
    EXPECT_EQ(update_catalog(UPDATE_REPLACE), 0);
    EXPECT_EQ(host.console.keys_left(), 0u);
    EXPECT_EQ(first_row(screens[0]), "Only the First 100 entries will");
    // The new entry comes first, then entries 0 to 101, then 103 and 104: 105 entries again, with
    // the old DISK1 gone.
    std::string want = new_space("DISK1", mdir_free_bytes(img)) + sp.substr(0, 12 * 102) + sp.substr(12 * 103);
    EXPECT_EQ(host_file("CAT.SP"), want);
}

TEST_F(UpdateTest, LinesBeyondStorageAreComparedAndKeptLikeTheOthers) {
    allocate_store(5850 + 62 * 3);
    std::string img = disk1();
    // Storage holds the first three lines; the last three are beyond it.
    put_host_file("CAT.DAT", fields(OTHER, "first") + fields("A       TXTDISK1    3 584    10.", "kept comment") +
                                 fields(OTHER, "third") + fields("B       TXTDISK1    1 190    15.", "beyond") +
                                 fields("GONE    TXTDISK1    1 190    15.", "erased") +
                                 fields("Y       TXTYDISK    1 290    99.", "another diskette"));
    put_host_file("CAT.SP", "");
    // The c answers the notice about the first 3 files; the rest is the usual diskette, label and
    // stop.
    host.console.type("c nn");
    EXPECT_EQ(update_catalog(UPDATE_REPLACE), 0);
    EXPECT_EQ(host.console.keys_left(), 0u);
    EXPECT_EQ(first_row(screens[0]), "Only the First    3 Files will be Read in");
    // The lines beyond storage are compared like the others: B.TXT is refreshed with its
    // comment kept, GONE.TXT dropped, the other diskette's line kept as Read in File
    // would have left it.
    EXPECT_EQ(host_file("CAT.DAT"), fields("C       TXTDISK1    3 584    30.") + fields("DISK1   LBLDISK1    0 080     0.") +
                                        fields(OTHER_READ, "first") +
                                        fields("A       TXTDISK1    3 584    10.", "kept comment") +
                                        fields(OTHER_READ, "third") + fields("B       TXTDISK1    3 584    20.", "beyond") +
                                        fields("Y       TXTYDISK    10290    99.", "another diskette"));
}

TEST_F(UpdateTest, DeletingFromACatalogLargerThanStorageKeepsWhatDidNotFit) {
    allocate_store(5850 + 62 * 3);   // 3 records, 10 space entries
    std::string dat, sp, kept_dat, kept_sp;
    for (const char* id : {"A", "B", "C", "D", "E"}) {
        // Three of these five lines fit in storage. B is the second, so the deletion happens
        // within storage while D and E have to be carried over from the file.
        dat += line("F", "TXT", id);
        if (std::string(id) != "B") kept_dat += line("F", "TXT", id);
    }
    // Twelve entries, A to L, for a table of 10. B is inside it and K, the eleventh, beyond it, so
    // the deletion must work on both sides of the limit.
    for (char id = 'A'; id <= 'L'; id++) {
        const char text[2] = {id, 0};
        sp += space(text, 100.0f * (id - 'A'));
        if (id != 'B' && id != 'K') kept_sp += space(text, 100.0f * (id - 'A'));
    }
    put_host_file("CAT.DAT", dat);
    put_host_file("CAT.SP", sp);
    // A key at each "Only the First ..." notice and at the closing message.
    host.console.type("B, K\rxxx");
    EXPECT_EQ(update_catalog(UPDATE_DELETE), 0);
    EXPECT_EQ(host.console.keys_left(), 0u);
    EXPECT_EQ(first_row(screens.back()), "DISKIDS B, K deleted");
    EXPECT_EQ(host_file("CAT.DAT"), kept_dat);
    EXPECT_EQ(host_file("CAT.SP"), kept_sp);
}

// Starts each test with DISKIDs that are beginnings of others, DISK1 of DISK10 and DISK3 of
// DISK30, each with a file line, a label line and a space entry. A comparison that stopped at the
// typed length would delete too much.
class DeleteTest : public UpdateTest {
protected:
    // What was written to the two files at the start, kept for checking that nothing changed.
    std::string dat, sp;
    void SetUp() override {
        UpdateTest::SetUp();
        for (const char* id : {"DISK1", "DISK10", "DISK3", "DISK30"}) {
            dat += line("FILE", "TXT", id) + line(id, "LBL", id);
            sp += space(id, 100);
        }
        put_host_file("CAT.DAT", dat);
        put_host_file("CAT.SP", sp);
    }
};

TEST_F(DeleteTest, TheListedDiskidsGoAndTheirNamesakesStay) {
    // Typed in lower case with a blank after the comma; the DISKIDs are still matched, and the
    // closing message shows them in capitals.
    host.console.type("disk1, disk3\rx");
    EXPECT_EQ(update_catalog(UPDATE_DELETE), 0);
    EXPECT_EQ(host.console.keys_left(), 0u);
    EXPECT_EQ(host_file("CAT.DAT"), line("FILE", "TXT", "DISK10") + line("DISK10", "LBL", "DISK10") +
                                        line("FILE", "TXT", "DISK30") + line("DISK30", "LBL", "DISK30"));
    EXPECT_EQ(host_file("CAT.SP"), space("DISK10", 100) + space("DISK30", 100));
    EXPECT_EQ(first_row(screens[0]), "Enter the DISKIDS to be Deleted, Maximum of 35 Characters");
    EXPECT_EQ(host.row_trimmed(1), "DISKIDS DISK1, DISK3 deleted");
    EXPECT_EQ(host.row_trimmed(2), "Press any Key to Continue");
}

TEST_F(DeleteTest, EscNoFileOrNothingLeftChangeNothing) {
    // Esc at the list.
    host.console.type("DISK1");
    // Esc drops the request although a valid DISKID has already been typed.
    host.console.push_word(ESC);
    EXPECT_EQ(update_catalog(UPDATE_DELETE), 0);
    EXPECT_EQ(host_file("CAT.DAT"), dat);

    // Every DISKID: the empty catalog is refused, and nothing is said to be deleted.
    host.console.type("disk1,disk3,disk10,disk30\rx");
    EXPECT_EQ(update_catalog(UPDATE_DELETE), 0);
    EXPECT_EQ(host.console.keys_left(), 0u);
    EXPECT_EQ(host.row_trimmed(1), "");
    EXPECT_EQ(first_row(screens.back()), "There are no Records to Write out - This Would");
    EXPECT_EQ(host_file("CAT.DAT"), dat);
    EXPECT_EQ(host_file("CAT.SP"), sp);

    // No master data file, records of another catalog in storage: nothing is written
    // under this name.
    run("rm " + dir / "CAT.DAT");
    // A record that did not come from CAT.DAT. If it were written out, a new CAT.DAT would appear
    // in the listing below.
    store().records[0] = catalog_record{};
    store().records[0].name.fill('X');
    store().last_record = 0;
    // C gives up the record in storage, DISK1 and Enter fill in the list, and x answers the
    // message that the file does not exist. Unlike Replace/Add, which returns 1 for a missing
    // file, Delete returns 0.
    host.console.type("CDISK1\rx");
    EXPECT_EQ(update_catalog(UPDATE_DELETE), 0);
    EXPECT_EQ(host.console.keys_left(), 0u);
    EXPECT_EQ(first_row(screens.back()), "File CAT.DAT Does not Exist");
    EXPECT_EQ(run("ls -A " + dir.path()), "CAT.SP\n");
    EXPECT_EQ(host_file("CAT.SP"), sp);
}

}  // namespace
