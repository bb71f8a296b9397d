// Reading the master data and space files into storage, writing them back, and the search
// argument that decides what is read.
#include "gemb/console/dates.h"
#include "gemb/console/screen.h"
#include "gemb/store/catalog_files.h"
#include "tests/gemb/store/catalog_fixture.h"

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using test_tools::run;

namespace {

// Runs the catalog reader and writer against files in a scratch directory, with console keys
// queued before the call that will consume them. A typical test puts bytes into CAT.DAT or CAT.SP,
// types the answers, calls a read or write function, and then checks its result, the screen, the
// global store or the files. The store carries over from one call to the next within a test, so a
// second read or a write works on what the first left behind, and some tests set last_record by
// hand to start from a known state. The later tests cover failed writes, the two-character year
// field and the date shown for the data file.
class ReadCatalogTest : public CatalogTest {
protected:
    // last_record is the index of the last record, not a count, so the loop includes it, and the
    // value -1 for empty storage gives an empty vector.
    std::vector<std::string> stored_names() {
        std::vector<std::string> out;
        for (int i = 0; i <= store().last_record; i++) out.push_back(name_of(i));
        return out;
    }
};

// Name and extension are matched separately. An argument without a dot asks for a blank extension,
// so "README" leaves out README.TXT and "*" keeps just README out of the seven files. Letter case
// does not affect the match, yet the argument is stored as typed. An empty answer becomes "*.*",
// which takes all the records and is not counted as a subset.
TEST_F(ReadCatalogTest, SearchArgumentDecidesWhatStays) {
    put_host_file("CAT.DAT", line("AUTOEXEC", "BAT", "DISK1") + line("ALPHA", "COM", "DISK1") +
                                 line("APPLE", "COM", "DISK2") + line("BETA", "COM", "DISK2") +
                                 line("README", "", "DISK2") + line("README", "TXT", "DISK3") +
                                 line("A", "EXE", "DISK3"));
    struct Case {
        const char* typed;
        std::vector<std::string> kept;
        bool subset;
        const char* argument;
    };
    const Case cases[] = {
        {"A*.COM", {"ALPHA.COM", "APPLE.COM"}, true, "A*.COM"},
        {"README", {"README"}, true, "README"},
        {"a*.com", {"ALPHA.COM", "APPLE.COM"}, true, "a*.com"},
        {"*", {"README"}, true, "*"},
        {"", {"AUTOEXEC.BAT", "ALPHA.COM", "APPLE.COM", "BETA.COM", "README", "README.TXT", "A.EXE"}, false, "*.*"},
    };
    for (const Case& c : cases) {
        // Storage has to be empty here, or the read would first ask whether to append or replace
        // and take the first typed character as the answer.
        store().last_record = -1;
        host.console.type(std::string(c.typed) + "\r");
        EXPECT_EQ(read_catalog(READ_INTERACTIVE), 0) << c.typed;
        EXPECT_EQ(stored_names(), c.kept) << c.typed;
        EXPECT_EQ(store().subset, c.subset) << c.typed;
        EXPECT_EQ(store().search_argument, c.argument);
    }
}

// The flag describes what is in storage, not the latest argument. After a "*.COM" read, appending
// the whole file still leaves records of partial origin, so the flag stays set although the
// argument is now "*.*".
TEST_F(ReadCatalogTest, AnEmptyArgumentWhenAppendingKeepsTheSubsetFlag) {
    put_host_file("CAT.DAT", line("ALPHA", "COM", "DISK1") + line("BETA", "EXE", "DISK1"));
    host.console.type("*.COM\r");
    read_catalog(READ_INTERACTIVE);
    ASSERT_TRUE(store().subset);
    // Y answers the append question and Enter gives the empty argument. Appending does not look
    // for duplicates, so ALPHA.COM ends up in storage twice.
    host.console.type("Y\r");
    read_catalog(READ_INTERACTIVE);
    EXPECT_TRUE(store().subset);
    EXPECT_EQ(store().search_argument, "*.*");
    EXPECT_EQ(stored_names(), (std::vector<std::string>{"ALPHA.COM", "ALPHA.COM", "BETA.EXE"}));
    // Replacing with an empty argument leaves storage holding just what the full read brought in,
    // so the flag is cleared.
    host.console.type("n\r");
    read_catalog(READ_INTERACTIVE);
    EXPECT_FALSE(store().subset);
}

TEST_F(ReadCatalogTest, NothingMatchedIsSaid) {
    put_host_file("CAT.DAT", line("ALPHA", "COM", "DISK1"));
    std::string shown;
    // The callback runs for each key and overwrites what it saw before, so after "ZZZ", Enter and
    // x it holds the screen that was waiting for the x.
    host.console.on_key = [&](uint16_t) { shown = host.row_trimmed(1) + "|" + host.row_trimmed(2); };
    host.console.type("ZZZ\rx");
    EXPECT_EQ(read_catalog(READ_INTERACTIVE), 0);
    EXPECT_EQ(shown, "Nothing Matched your Search Argument|Press any Key to Continue");
    EXPECT_EQ(store().last_record, -1);
    ASSERT_FALSE(host.speaker.beeps.empty());
    EXPECT_EQ(host.speaker.beeps.back(), (std::pair<int, int>{1000, 3}));
}

// A record takes 62 bytes with CR LF, so ten take 620. Ten stray bytes at the end do not make an
// eleventh record. With bare LF the same ten take 610 bytes, which divided by 62 would give 9, so
// the shorter line length has to be allowed for.
TEST_F(ReadCatalogTest, LinesAreCountedBySizeAndDaysGetTheirZero) {
    std::string ten;
    for (int i = 0; i < 10; i++) ten += line(("F" + std::to_string(i)).c_str(), "", "D", " 3", " 5");
    struct Case {
        std::string bytes;
        int records;
    };
    std::string lf_only = pc::from_crlf(ten);
    const Case cases[] = {{ten, 10}, {ten + "0123456789", 10}, {lf_only, 10}, {"", 0}};
    for (const Case& c : cases) {
        put_host_file("CAT.DAT", c.bytes);
        store().last_record = -1;
        EXPECT_EQ(read_catalog(READ_WHOLE), 0);
        EXPECT_EQ(store().last_record + 1, c.records) << c.bytes.size() << " bytes";
    }
    put_host_file("CAT.DAT", ten);
    read_catalog(READ_WHOLE);
    // Only the day is normalised: " 5" is stored as "05", while the month keeps its blank as " 3".
    // The stored line_end is the newline, the value that a deletion mark later replaces.
    const catalog_record& r = store().records[0];
    EXPECT_EQ(std::string(r.month.data(), 2), " 3");
    EXPECT_EQ(std::string(r.day.data(), 2), "05");
    EXPECT_EQ(r.line_end, '\n');
}

// Five old records and three new ones make the outcomes distinct: 8 after appending, 3 after
// replacing, and 5 with result 1 after Escape. The first name shows that appended records go
// behind the old ones.
TEST_F(ReadCatalogTest, AppendReplaceOrEscape) {
    std::string five, three;
    for (int i = 0; i < 5; i++) five += line(("OLD" + std::to_string(i)).c_str(), "", "D");
    for (int i = 0; i < 3; i++) three += line(("NEW" + std::to_string(i)).c_str(), "", "D");
    struct Case {
        const char* keys;
        int result;
        int records;
        const char* first;
    };
    const Case cases[] = {{"Y\r", 0, 8, "OLD0"}, {"y\r", 0, 8, "OLD0"}, {"n\r", 0, 3, "NEW0"}, {"\x1b", 1, 5, "OLD0"}};
    for (const Case& c : cases) {
        put_host_file("CAT.DAT", five);
        store().last_record = -1;
        read_catalog(READ_WHOLE);
        put_host_file("CAT.DAT", three);
        std::string question;
        host.console.on_key = [&](uint16_t) {
            // Only the screen at the first key is kept, because row 1 shows something else by the
            // time the later Enter is read.
            if (question.empty()) question = host.row_trimmed(1);
        };
        host.console.type(c.keys);
        EXPECT_EQ(read_catalog(READ_INTERACTIVE), c.result) << c.keys;
        EXPECT_EQ(question, "Records are already in storage");
        EXPECT_EQ(store().last_record + 1, c.records) << c.keys;
        EXPECT_EQ(name_of(0), c.first) << c.keys;
        // The callback refers to a string local to this pass of the loop, so it must be removed
        // before that string goes out of scope.
        host.console.on_key = nullptr;
    }
}

// The master name is changed after one record has been read. The failed read returns 1, and
// last_record stays 0, meaning that the one record is still there.
TEST_F(ReadCatalogTest, MissingFileLeavesStorageAlone) {
    put_host_file("CAT.DAT", line("KEEP", "", "D"));
    read_catalog(READ_WHOLE);
    use_master("NOSUCH");
    std::string shown;
    host.console.on_key = [&](uint16_t) { shown = host.row_trimmed(1) + "|" + host.row_trimmed(2); };
    host.console.type("x");
    EXPECT_EQ(read_catalog(READ_WHOLE), 1);
    EXPECT_EQ(shown, "File NOSUCH.DAT Does not Exist|Press any key to return to main menu");
    EXPECT_EQ(store().last_record, 0);
}

TEST_F(ReadCatalogTest, CapacityLimitsRecordsAndSpaceEntries) {
    // The store is given its reserve plus room for exactly 100 records of 62 bytes, so the limit
    // can be reached with a small file.
    allocate_store(static_cast<uint16_t>(STORE_RESERVE_BYTES + 100 * 62));
    ASSERT_EQ(store().record_capacity, 100);
    std::string lines;
    for (int i = 0; i < 120; i++) lines += line(("F" + std::to_string(i)).c_str(), "", "D");
    put_host_file("CAT.DAT", lines);
    std::vector<std::string> shown;
    host.console.on_key = [&](uint16_t) { shown.push_back(host.row_trimmed(1)); };
    // Enter answers the search argument and x dismisses the capacity warning, which is why two
    // screens are recorded and the warning is the second.
    host.console.type("\rx");
    EXPECT_EQ(read_catalog(READ_INTERACTIVE), 0);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], "Only the First  100 Files will be Read in");
    EXPECT_EQ(store().last_record, 99);
    EXPECT_EQ(name_of(99), "F99");

    // Replace/Add's whole read stops unless told to go on.
    store().last_record = -1;
    // In a whole read the warning is a real choice: q abandons the read with result 1, while C
    // accepts the first 100 records.
    host.console.type("q");
    EXPECT_EQ(read_catalog(READ_WHOLE), 1);
    host.console.type("C");
    EXPECT_EQ(read_catalog(READ_WHOLE), 0);
    EXPECT_EQ(store().last_record, 99);

    allocate_store(static_cast<uint16_t>(STORE_RESERVE_BYTES + 99 * 62));
    ASSERT_EQ(store().space_capacity, 10);
    std::string spaces;
    // Twelve entries are offered to a table that holds ten, so the last index is 9 and the final
    // two are dropped after a notice.
    for (int i = 0; i < 12; i++) spaces += space(("D" + std::to_string(i)).c_str(), 1000.0f * i);
    put_host_file("CAT.SP", spaces);
    shown.clear();
    host.console.type("x");
    read_space_file(READ_WHOLE, false);
    EXPECT_EQ(shown, std::vector<std::string>{"Only the First 10 entries will"});
    EXPECT_EQ(store().last_space, 9);
}

TEST_F(ReadCatalogTest, SpaceFileBlanksBecomeNulsAndAppendKeepsOldEntries) {
    // An empty DISKID gives eight NULs followed by the four bytes of the float. Dropping the first
    // eight and putting "ABCDE" with three blanks in front makes an entry padded with blanks
    // instead of NULs.
    std::string blank_padded = "ABCDE   " + space("", 5.0f).substr(8);
    put_host_file("CAT.SP", blank_padded + space("FULL8ID8", 1.0f));
    read_space_file(READ_WHOLE, false);
    ASSERT_EQ(store().last_space, 1);
    // The explicit length of 8 is needed because a string built from the literal alone would end
    // at the first NUL and the padding would not be compared.
    EXPECT_EQ(std::string(store().spaces[0].diskid.data(), 8), std::string("ABCDE\0\0\0", 8));
    EXPECT_EQ(store().spaces[0].bytes_free(), 5.0f);
    // The same two entries are read again behind the first two, with no check for duplicates, so
    // the last index goes from 1 to 3.
    read_space_file(READ_WHOLE, true);
    EXPECT_EQ(store().last_space, 3);
    // A missing space file empties the table unless appending.
    use_master("NONE");
    read_space_file(READ_WHOLE, true);
    EXPECT_EQ(store().last_space, 3);
    read_space_file(READ_WHOLE, false);
    EXPECT_EQ(store().last_space, -1);
}

TEST_F(ReadCatalogTest, ExceptDeletedLeavesOutTheListedDiskids) {
    put_host_file("CAT.DAT", line("A", "", "DISK1") + line("B", "", "DISK2") + line("C", "", "DISK3") +
                                 line("D", "", "DISK33"));
    put_host_file("CAT.SP", space("DISK1", 1) + space("DISK2", 2) + space("DISK3", 3));
    // The list has a blank item and a trailing blank on purpose. The blank item deletes nothing,
    // "DISK3 " still matches DISK3, and DISK33 survives because the whole DISKID is compared, not
    // its beginning. The same list filters the space entries, leaving DISK2.
    store().delete_list = "DISK1, ,DISK3 ";
    EXPECT_EQ(read_catalog(READ_EXCEPT_DELETED), 0);
    EXPECT_EQ(stored_names(), (std::vector<std::string>{"B", "D"}));
    ASSERT_EQ(store().last_space, 0);
    EXPECT_EQ(std::string(store().spaces[0].diskid.data(), 5), "DISK2");
}

class WriteCatalogTest : public CatalogTest {};

TEST_F(WriteCatalogTest, ReadAllThenWriteGivesTheSameBytes) {
    // The input is already in the form that reading produces, with two-digit days and NUL-padded
    // DISKIDs. A day of " 5" or a blank-padded DISKID would be changed on the way in and the bytes
    // would differ.
    const std::string dat = line("COMMAND", "COM", "SYSTEM", "10", "20", "86", 25307, "the shell") +
                            line("README", "", "GAMES", " 1", "01", "C4", 0) +
                            line("GAMES", "LBL", "GAMES", " 0", "00", "80", 0);
    float with_newline_byte;
    uint32_t bits = 0x4420000A;   // a float whose low byte is 0Ah
    std::memcpy(&with_newline_byte, &bits, 4);
    // The space file is binary, so a newline conversion on reading or writing would damage the 0Ah
    // byte. EIGHTCHR fills its field and leaves no room for a terminating NUL.
    const std::string sp = space("SYSTEM", 12345.0f) + space("GAMES", with_newline_byte) + space("EIGHTCHR", 0.0f);
    put_host_file("CAT.DAT", dat);
    put_host_file("CAT.SP", sp);
    host.console.type("\r");
    ASSERT_EQ(read_catalog(READ_INTERACTIVE), 0);
    // Set by hand so that the check at the end can show that a successful write clears it.
    store().comments_edited = true;
    EXPECT_EQ(write_catalog(), 0);
    EXPECT_EQ(host_file("CAT.DAT"), dat);
    EXPECT_EQ(host_file("CAT.SP"), sp);
    EXPECT_FALSE(store().comments_edited);
}

TEST_F(WriteCatalogTest, RecordsMarkedForDeletionAreLeftOut) {
    put_host_file("CAT.DAT", line("KEEP", "", "D") + line("DROP", "", "D") + line("ALSO", "", "D"));
    read_catalog(READ_WHOLE);
    // Deletion is a mark in the record's line_end, and the record stays in storage until the write
    // skips it.
    store().records[1].line_end = DELETE_MARK;
    EXPECT_EQ(write_catalog(), 0);
    EXPECT_EQ(host_file("CAT.DAT"), line("KEEP", "", "D") + line("ALSO", "", "D"));
    EXPECT_EQ(host_file("CAT.SP"), "");
}

TEST_F(WriteCatalogTest, ReadingAndWritingShowTheProgressBox) {
    put_host_file("CAT.DAT", line("ONE", "", "D") + line("TWO", "", "D") + line("THREE", "", "D"));
    // The order of the cases matters: the read fills storage with the three records that the write
    // then uses.
    struct {
        bool write;
        const char* banner;
        const char* count;   // row 13, columns 20 to 33
    } cases[] = {
        {false, " READING FILE ", "    3 of   3  "},
        // The record marked for deletion is not written, so the count stops at the second.
        {true, " WRITING FILE ", "    2 of   3  "},
    };
    for (auto& c : cases) {
        if (c.write) {
            store().records[2].line_end = DELETE_MARK;
            ASSERT_EQ(write_catalog(), 0);
        } else {
            ASSERT_EQ(read_catalog(READ_WHOLE), 0);
        }
        // Screen columns count from 1 and string positions from 0, so position 19 with length 14
        // is columns 20 to 33.
        EXPECT_EQ(host.row_text(12).substr(19, 14), c.banner);
        EXPECT_EQ(host.row_text(13).substr(19, 14), c.count);
        for (int col = 20; col <= 33; col++) {
            EXPECT_EQ(host.attr(11, col), ATTR_FIELD) << col;
            EXPECT_EQ(host.attr(12, col), ATTR_BUSY) << col;
            EXPECT_EQ(host.attr(13, col), ATTR_FIELD) << col;
            EXPECT_EQ(host.attr(14, col), ATTR_FIELD) << col;
        }
        // Columns 19 and 34 lie just outside the box, so normal attributes there show that it did
        // not spill over its sides.
        for (int row = 11; row <= 14; row++) {
            EXPECT_EQ(host.attr(row, 19), ATTR_NORMAL) << row;
            EXPECT_EQ(host.attr(row, 34), ATTR_NORMAL) << row;
        }
        EXPECT_EQ(host.row_trimmed(10), "");
        EXPECT_EQ(host.row_trimmed(15), "");
    }
}

TEST_F(WriteCatalogTest, NothingToWriteOrADeclinedSubsetTouchesNoFile) {
    std::string shown;
    host.console.on_key = [&](uint16_t) { shown = host.row_trimmed(1) + "|" + host.row_trimmed(2); };
    host.console.type("x");
    EXPECT_EQ(write_catalog(), 1);
    EXPECT_EQ(shown, "There are no Records to Write out - This Would|Delete the File - Option Cancelled");
    // An empty listing shows that the cancelled write did not even create an empty file.
    EXPECT_EQ(run("ls " + dir.path()), "");

    put_host_file("CAT.DAT", line("ALPHA", "COM", "D") + line("BETA", "EXE", "D"));
    host.console.type("*.COM\r");
    read_catalog(READ_INTERACTIVE);
    // Any key but the one that confirms is meant to decline, and x stands for those here; the file
    // keeps both lines. With w the subset is written and BETA is lost, as the screen warned.
    host.console.type("x");
    EXPECT_EQ(write_catalog(), 1);
    EXPECT_EQ(shown, "Only a Subset of your Total File was Selected|Data in your File will be Lost if You Continue");
    EXPECT_EQ(host_file("CAT.DAT"), line("ALPHA", "COM", "D") + line("BETA", "EXE", "D"));
    host.console.type("w");
    EXPECT_EQ(write_catalog(), 0);
    EXPECT_EQ(host_file("CAT.DAT"), line("ALPHA", "COM", "D"));
}

// The write-error screen, as it stood while it waited for its key.
std::string error_screen(pc::HeadlessHost& host) {
    return host.row_trimmed(1) + "|" + host.row_trimmed(2) + "|" + host.row_trimmed(4);
}
// The rows are joined by bars in the same way as error_screen joins them, so the two strings can
// be compared directly.
constexpr const char* WRITE_ERROR =
    "An error has occured writing to the disk|The operation has been terminated|Press any key to continue";

TEST_F(WriteCatalogTest, AFullDiskLeavesBothOldFilesAsTheyWere) {
    std::string img = dir / "x.img";
    run("mkfs.fat -C " + img + " 160");
    const std::string dat = line("OLD", "DAT", "DISK1"), sp = space("DISK1", 99.0f);
    put_host_file("old.dat", dat);
    put_host_file("old.sp", sp);
    put_host_file("filler", std::string(120000, 'f'));
    run("mcopy -i " + img + " " + dir / "old.dat ::CAT.DAT");
    run("mcopy -i " + img + " " + dir / "old.sp ::CAT.SP");
    run("mcopy -i " + img + " " + dir / "filler ::FILLER");
    map_drive('X', img);
    use_master("X:CAT");
    ASSERT_EQ(read_catalog(READ_WHOLE), 0);
    ASSERT_EQ(store().last_record, 0);
    // Far more records than the 37K left on the diskette hold.
    for (int i = 1; i < 900; i++) store().records[static_cast<size_t>(i)] = store().records[0];
    // 900 records of 62 bytes need 55,800 bytes, which cannot fit in the free space, yet they stay
    // within the capacity of the store.
    store().last_record = 899;
    store().comments_edited = true;
    // The whole image is kept, so a change to the FAT or the directory would show as well as a
    // change to the two files.
    std::string before = test_tools::read_host(img);

    std::string shown;
    host.console.on_key = [&](uint16_t) { shown = error_screen(host); };
    host.console.type("x");
    EXPECT_EQ(write_catalog(), 1);
    EXPECT_EQ(shown, WRITE_ERROR);
    EXPECT_TRUE(test_tools::read_host(img) == before);
    EXPECT_EQ(run("mtype -i " + img + " ::CAT.DAT"), dat);
    EXPECT_EQ(run("mtype -i " + img + " ::CAT.SP"), sp);
    // The edits are not saved, so leaving must still warn about them.
    EXPECT_TRUE(store().comments_edited);

    // With room enough the same write goes through and passes fsck.
    store().last_record = 199;
    EXPECT_EQ(write_catalog(), 0);
    EXPECT_EQ(run("mtype -i " + img + " ::CAT.DAT").size(), 200u * 62);
    // Starts at a failing value, so the check cannot pass unless run stores the exit status of
    // fsck.
    int status = -1;
    run("fsck.fat -n " + img, &status);
    EXPECT_EQ(status, 0);
}

TEST_F(WriteCatalogTest, AWriteCutShortOnTheHostLeavesTheOldFiles) {
    const std::string dat = line("OLD", "DAT", "DISK1"), sp = space("DISK1", 1.0f);
    put_host_file("CAT.DAT", dat);
    put_host_file("CAT.SP", sp);
    read_catalog(READ_WHOLE);
    for (int i = 1; i < 500; i++) store().records[static_cast<size_t>(i)] = store().records[0];
    store().last_record = 499;
    // The key is queued before the fork, so the child inherits it and does not wait for input at
    // the error screen.
    host.console.type("x");
    // The file size limit applies to a whole process, so it is set in a child and the other tests
    // keep writing freely.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Files may not grow past 4 KB in the child: the write stops half way.
        ::signal(SIGXFSZ, SIG_IGN);
        // 500 records come to 31,000 bytes, well past this limit. With the signal ignored, a write
        // beyond it returns an error instead of killing the process.
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int result = write_catalog();
        // The screen is checked here because the parent has its own copy of the host and would not
        // see it. _Exit skips destructors, so the child does not clean up the scratch directory
        // that the parent still has to inspect.
        std::_Exit(result == 1 && error_screen(host) == WRITE_ERROR ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(host_file("CAT.DAT"), dat);
    EXPECT_EQ(host_file("CAT.SP"), sp);
    // The -A option lists hidden files too, so a temporary file left behind would fail the check.
    EXPECT_EQ(run("ls -A " + dir.path()), "CAT.DAT\nCAT.SP\n");
}

// Years up to 1999 are their last two digits with a leading blank instead of zero. From 2000 a
// letter counts the decades: 2024 is two decades on, hence C, then 4. Z9 gives 2259 as the last
// year. Blanks sort before digits and digits before letters, so plain text comparison puts the
// years in order.
TEST(YearField, EveryYearReadsBackAndSortsInOrder) {
    struct Case {
        int year;
        const char* field;
    };
    const Case cases[] = {{1900, " 0"}, {1905, " 5"}, {1984, "84"}, {1999, "99"},
                          {2000, "A0"}, {2024, "C4"}, {2026, "C6"}, {2259, "Z9"}};
    for (const Case& c : cases) EXPECT_EQ(year_text(c.year), c.field) << c.year;
    // The empty string sorts before any field, so the first year needs no special case.
    std::string previous;
    for (int y = 1900; y <= 2259; y++) {
        auto f = year_field(y);
        EXPECT_EQ(field_year(f.data()), y);
        std::string text(f.data(), 2);
        EXPECT_LT(previous, text) << y;
        previous = text;
    }
    // A lower-case letter in the first place and a blank in the second are not valid fields, and
    // both give -1.
    EXPECT_EQ(field_year("x1"), -1);
    EXPECT_EQ(field_year("1 "), -1);
}

// The file is empty, so the date can come only from its timestamp, which touch sets. The text uses
// the record conventions: a blank-padded month, a zero-padded day and the year field, so 2026
// appears as C6.
TEST_F(ReadCatalogTest, DataDateComesFromTheDirectoryEntry) {
    struct Case {
        const char* stamp;
        const char* text;
    };
    const Case cases[] = {{"1984-03-05 10:00", " 3/05/84"}, {"2026-12-22 10:00", "12/22/C6"},
                          {"1991-11-02 10:00", "11/02/91"}};
    for (const Case& c : cases) {
        put_host_file("CAT.DAT", "");
        run("touch -d '" + std::string(c.stamp) + "' " + dir / "CAT.DAT");
        read_data_date();
        EXPECT_EQ(store().data_date_text, c.text);
    }
}

}  // namespace
