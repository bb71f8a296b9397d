// Drive letters and their backends: host directories, the disk changer, images, drives
// that are not there; DOS paths and text line ends.
#include "pc/dos_names.h"
#include "pc/drives.h"
#include "tests/support/host_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using test_tools::run;

namespace {

// Keeps the order in which the drive lists its entries, so the tests check that order too. A drive
// that cannot be read gives one made-up name, which sets it apart from an empty folder's empty
// vector.
std::vector<std::string> names(pc::Drive& d, const pc::DirPath& dir = {}) {
    std::vector<pc::DirEntry> entries;
    std::vector<std::string> out;
    if (!d.list(dir, entries)) return {"(not readable)"};
    for (const auto& e : entries) out.push_back(e.name);
    return out;
}

TEST(DosPath, SplitsDriveDirectoriesAndName) {
    struct Case {
        const char* path;
        // 0 when the path names no drive, otherwise the letter in upper case however it was
        // written.
        char letter;
        // From the top folder down, in upper case, each part already cut to its 8.3 length. A ".."
        // cancels the folder before it: in SUB\..\..\..\F the first one removes SUB and the other
        // two remain.
        pc::DirPath dir;
        const char* name;
    };
    const Case cases[] = {
        {"CAT.DAT", 0, {}, "CAT.DAT"},
        {"b:*.*", 'B', {}, "*.*"},
        {"C:\\DOS\\SORT.EXE", 'C', {"DOS"}, "SORT.EXE"},
        {"A:contents", 'A', {}, "CONTENTS"},
        {"x:/sub/dir/f", 'X', {"SUB", "DIR"}, "F"},
        {"B:", 'B', {}, ""},
        // A part too long is cut, as DOS cuts it.
        {"ABCDEFGHIJ.DAT", 0, {}, "ABCDEFGH.DAT"},
        {"b:\\longdirname\\file.text", 'B', {"LONGDIRN"}, "FILE.TEX"},
        {"ABCDEFGHIJ", 0, {}, "ABCDEFGH"},
        // "." is the folder itself and ".." the one above; only the default drive's
        // current folder, the host's, has a parent.
        {".\\LIST.TXT", 0, {}, "LIST.TXT"},
        {"b:\\SUB\\.\\..\\F", 'B', {}, "F"},
        {"..\\LIST.TXT", 0, {".."}, "LIST.TXT"},
        {"SUB\\..\\..\\..\\F", 0, {"..", ".."}, "F"},
    };
    for (const Case& c : cases) {
        auto p = pc::split_dos_path(c.path);
        ASSERT_TRUE(p) << c.path;
        EXPECT_EQ(p->letter, c.letter) << c.path;
        EXPECT_EQ(p->dir, c.dir) << c.path;
        EXPECT_EQ(p->name, c.name) << c.path;
    }
    // Refused rather than mended: ".." above the top of a named drive or of a path that begins
    // with a backslash, an empty part between two backslashes, and a digit as drive letter.
    for (const char* bad : {"C:\\..\\ETC\\PASSWD", "C:\\A\\\\B", "1:FILE", "B:..\\X", "\\..\\X"})
        EXPECT_FALSE(pc::split_dos_path(bad)) << bad;
}

TEST(DosNames, FcbFormsAndMatching) {
    // The form is eight bytes of name and three of extension, padded with blanks and without the
    // dot. With true as second argument wildcards are accepted, and '*' fills the rest of its own
    // field with '?', so "A*" becomes A and seven '?'.
    EXPECT_EQ(std::string(pc::fcb_form("cat.dat")->data(), 11), "CAT     DAT");
    EXPECT_EQ(std::string(pc::fcb_form("A*.COM", true)->data(), 11), "A???????COM");
    EXPECT_EQ(std::string(pc::fcb_form("*.*", true)->data(), 11), "???????????");
    // Unlike split_dos_path, this does not cut a part that is too long but refuses the whole name.
    // "A*B" fails here because wildcards were not asked for.
    for (const char* bad : {"", "TOOLONGNAME", "A.LONG", "A.B.C", "SP CE", "A*B", ".DAT", "X/Y"})
        EXPECT_FALSE(pc::fcb_form(bad)) << bad;
    EXPECT_EQ(pc::dotted_form(*pc::fcb_form("README")), "README");
    EXPECT_TRUE(pc::fcb_match(*pc::fcb_form("*.COM", true), *pc::fcb_form("COMMAND.COM")));
    // "*" without a dot leaves the extension blank, so it matches only names that have none.
    EXPECT_FALSE(pc::fcb_match(*pc::fcb_form("*", true), *pc::fcb_form("COMMAND.COM")));
}

TEST(DosText, LineEnds) {
    EXPECT_EQ(pc::to_crlf("a\nb\n"), "a\r\nb\r\n");
    // Only a CR directly before an LF is dropped; the bare LF and the lone CR at the end come
    // through unchanged.
    EXPECT_EQ(pc::from_crlf("a\r\nb\nc\r"), "a\nb\nc\r");
}

// Maps drive Q to a scratch folder or image through its environment variable. The variable has to
// be changed before reset_drives, so that the drives are set up anew from the new value; TearDown
// keeps the same order, so no mapping is carried into the next test.
class DrivesTest : public ::testing::Test {
protected:
    test_tools::ScratchDir dir;
    void TearDown() override {
        ::unsetenv("GEMB_DRIVE_Q");
        pc::reset_drives();
    }
    void map_q(const std::string& path) {
        ::setenv("GEMB_DRIVE_Q", path.c_str(), 1);
        pc::reset_drives();
    }
};

TEST_F(DrivesTest, HostDirectoryShowsValidNamesInUpperCase) {
    test_tools::write_host(dir / "cat.dat", "x");
    test_tools::write_host(dir / "README", "r");
    test_tools::write_host(dir / "a long name.txt", "no");
    test_tools::write_host(dir / ".hidden", "no");
    test_tools::write_host(dir / "toolongname.dat", "no");
    run("mkdir " + dir / "sub && echo inner > " + dir / "sub/inner.txt");
    map_q(dir.path());
    pc::Drive& q = pc::drive('q');
    // Names that do not fit 8.3 are left out, not cut. The order is that of the host names' bytes,
    // capitals before small letters: README, cat.dat, sub.
    EXPECT_EQ(names(q), (std::vector<std::string>{"README", "CAT.DAT", "SUB"}));
    std::vector<pc::DirEntry> entries;
    ASSERT_TRUE(q.list({}, entries));
    // Index 2 is SUB, by the order checked above.
    EXPECT_TRUE(entries[2].attr & pc::DOS_DIRECTORY);

    std::string data;
    ASSERT_TRUE(pc::read_dos_file("Q:\\SUB\\INNER.TXT", data, true));
    EXPECT_EQ(data, "inner\n");
    // Without a label, and a label cannot be made, as on a write-protected diskette.
    EXPECT_FALSE(q.create_label(*pc::fcb_form("GAMES.LBL")));
    EXPECT_EQ(names(q).size(), 3u);

    // Label files work as on a diskette: found by their extension and renamed.
    test_tools::write_host(dir / "games.lbl", "");
    // The result is the number of files renamed, or -1 on failure. The next call fails because
    // README already exists.
    EXPECT_EQ(q.rename({}, *pc::fcb_form("GAMES.LBL"), *pc::fcb_form("TOOLS.LBL"), false), 1);
    EXPECT_EQ(q.rename({}, *pc::fcb_form("TOOLS.LBL"), *pc::fcb_form("README"), false), -1);
    EXPECT_EQ(q.rename({}, *pc::fcb_form("TOOLS.LBL"), *pc::fcb_form("X.LBL"), true), -1);
    EXPECT_EQ(test_tools::read_host(dir / "TOOLS.LBL"), "");
    // The renamed file has a host name in capitals, so it now sorts before cat.dat.
    EXPECT_EQ(names(q), (std::vector<std::string>{"README", "TOOLS.LBL", "CAT.DAT", "SUB"}));
}

TEST_F(DrivesTest, HostWritesAllOrNothingAndLeaveNoTemporaryFiles) {
    test_tools::write_host(dir / "cat.dat", "old data");
    map_q(dir.path());
    // The second file's directory does not exist: the first must stay as it was.
    EXPECT_FALSE(pc::write_dos_files({{"Q:CAT.DAT", "new data\n", true}, {"Q:\\NODIR\\CAT.SP", "x", false}}));
    // The data for CAT.DAT could have been written, so the old contents show that no file is
    // replaced until all of them can be.
    EXPECT_EQ(test_tools::read_host(dir / "cat.dat"), "old data");
    // The third field marks text, whose line ends become CR LF on the disk; with false the bytes
    // are written as they are.
    ASSERT_TRUE(pc::write_dos_files({{"Q:CAT.DAT", "new data\n", true}, {"Q:CAT.SP", "sp", false}}));
    // The existing host name is kept; a new file gets the DOS name.
    EXPECT_EQ(test_tools::read_host(dir / "cat.dat"), "new data\r\n");
    EXPECT_EQ(test_tools::read_host(dir / "CAT.SP"), "sp");
    EXPECT_EQ(run("ls -A " + dir.path()), "CAT.SP\ncat.dat\n");
}

TEST_F(DrivesTest, ChangerPutsInTheNextImageUntilItIsEmpty) {
    for (const char* label : {"FIRST", "SECOND"})
        run(std::string("mkfs.fat -C -n ") + label + " " + dir / label + ".img 160");
    map_q(dir.path());
    pc::Drive& q = pc::drive('Q');
    // A volume label is listed as an entry of eleven characters, padded with blanks and without a
    // dot. It is the only entry on a freshly formatted image, so it tells which diskette is in.
    EXPECT_EQ(names(q), (std::vector<std::string>{"FIRST      "}));
    pc::diskette_change_requested('Q');
    EXPECT_EQ(names(q), (std::vector<std::string>{"SECOND     "}));
    pc::diskette_change_requested('Q');
    // After the last image the changer does not begin again with the first: the drive stays empty.
    EXPECT_FALSE(q.ready());
    pc::DiskSpace s;
    EXPECT_FALSE(q.space(s));
}

TEST_F(DrivesTest, UnmappedMissingAndDamagedDrivesAreNotReady) {
    pc::DiskSpace s;
    EXPECT_FALSE(pc::drive('Q').ready());
    map_q(dir / "missing.img");
    EXPECT_FALSE(pc::drive('Q').ready());
    EXPECT_FALSE(pc::drive('Q').space(s));
    // The file exists and can be read, but holds no FAT file system, so being able to open an
    // image is not enough to make the drive ready.
    test_tools::write_host(dir / "junk.img", std::string(2048, 'j'));
    map_q(dir / "junk.img");
    EXPECT_FALSE(pc::drive('Q').ready());
    std::string data;
    EXPECT_FALSE(pc::read_dos_file("Q:ANY", data, false));
    // An image file mapped directly is the real thing.
    run("mkfs.fat -C " + dir / "good.img 360");
    map_q(dir / "good.img");
    ASSERT_TRUE(pc::drive('Q').space(s));
    EXPECT_EQ(s.bytes_per_sector, 512);
}

// The C locale sorts by bytes, so the expected strings hold under any user's locale: dot-files
// first, then capitals, then small letters. -A shows the dot-files, so a temporary left behind
// would be seen.
std::string listing(const std::string& dir) { return run("LC_ALL=C ls -A " + dir); }

// New contents first go to temporaries, then a list of the renames to do is written, and only then
// are the renames made. A start reads what is left: with a complete list it finishes the renames,
// without one it removes the temporaries and the old files stand.
TEST_F(DrivesTest, AStartFinishesOrThrowsAwayWhatACrashLeft) {
    // What a write of CAT.DAT and CAT.SP leaves when it is killed at each stage.
    struct Case {
        const char* stage;
        // Written over the old CAT.DAT and CAT.SP, so a case that names one of these has that file
        // already replaced.
        std::vector<std::pair<std::string, std::string>> left;   // host name, contents
        std::string dat, sp, listing;                            // after the start
    };
    // Each line holds a temporary's path, a tab and the path it is to replace. A final line
    // "complete" shows that the list was written to its end; this string lacks it, and the cases
    // add it where needed.
    const std::string list_of_both = dir / ".gemb-unfinished-CAT.DAT-a1b2c3\t" + dir / "CAT.DAT\n" +
                                     dir / ".gemb-unfinished-CAT.SP-d4e5f6\t" + dir / "CAT.SP\n";
    // Even two whole temporaries are thrown away while the list is not complete. In "one renamed"
    // the list still names a temporary that is gone, and the start must pass over it and rename
    // the other. In the last case the list is what leads to a temporary outside the mapped folder.
    const Case cases[] = {
        {"writing the first file", {{".gemb-unfinished-CAT.DAT-a1b2c3", "ne"}}, "old dat", "old sp", "CAT.DAT\nCAT.SP\n"},
        {"both written, no list yet",
         {{".gemb-unfinished-CAT.DAT-a1b2c3", "new dat"}, {".gemb-unfinished-CAT.SP-d4e5f6", "new sp"}},
         "old dat", "old sp", "CAT.DAT\nCAT.SP\n"},
        {"writing the list",
         {{".gemb-unfinished-CAT.DAT-a1b2c3", "new dat"},
          {".gemb-unfinished-CAT.SP-d4e5f6", "new sp"},
          {".gemb-replacing-g7h8i9", list_of_both}},
         "old dat", "old sp", "CAT.DAT\nCAT.SP\n"},
        {"list complete",
         {{".gemb-unfinished-CAT.DAT-a1b2c3", "new dat"},
          {".gemb-unfinished-CAT.SP-d4e5f6", "new sp"},
          {".gemb-replacing-g7h8i9", list_of_both + "complete\n"}},
         "new dat", "new sp", "CAT.DAT\nCAT.SP\n"},
        {"one renamed",
         {{"CAT.DAT", "new dat"}, {".gemb-unfinished-CAT.SP-d4e5f6", "new sp"},
          {".gemb-replacing-g7h8i9", list_of_both + "complete\n"}},
         "new dat", "new sp", "CAT.DAT\nCAT.SP\n"},
        {"both renamed, list not yet removed",
         {{"CAT.DAT", "new dat"}, {"CAT.SP", "new sp"}, {".gemb-replacing-g7h8i9", list_of_both + "complete\n"}},
         "new dat", "new sp", "CAT.DAT\nCAT.SP\n"},
        {"an earlier version's temporary", {{".gemb-Xy12Ab", "partial"}}, "old dat", "old sp", "CAT.DAT\nCAT.SP\n"},
        {"writing beside a link's target in another folder",
         {{"elsewhere/.gemb-unfinished-CAT.DAT-j1k2l3", "new"},
          {".gemb-replacing-m4n5o6", dir / "elsewhere/.gemb-unfinished-CAT.DAT-j1k2l3\t" + dir / "elsewhere/cat.dat\n"}},
         "old dat", "old sp", "CAT.DAT\nCAT.SP\n"},
    };
    for (const Case& c : cases) {
        // The shell's "*" does not match names that begin with a dot, so the temporaries and lists
        // of the case before need a pattern of their own.
        run("rm -rf " + dir / "*" + " " + dir / ".gemb-*");
        test_tools::write_host(dir / "CAT.DAT", "old dat");
        test_tools::write_host(dir / "CAT.SP", "old sp");
        test_tools::write_host(dir / ".profile", "a dot-file of the user's");
        run("mkdir -p " + dir / "elsewhere");
        for (const auto& [name, contents] : c.left) test_tools::write_host(dir / name, contents);
        map_q(dir.path());
        pc::start_drives();
        EXPECT_EQ(test_tools::read_host(dir / "CAT.DAT"), c.dat) << c.stage;
        EXPECT_EQ(test_tools::read_host(dir / "CAT.SP"), c.sp) << c.stage;
        // .profile must survive: the clean-up may take only the program's own dot-files.
        EXPECT_EQ(listing(dir.path()), ".profile\n" + c.listing + "elsewhere\n") << c.stage;
        EXPECT_EQ(listing(dir / "elsewhere"), "") << c.stage;
    }
}

TEST_F(DrivesTest, ALinkIsWrittenThroughToItsTarget) {
    run("mkdir " + dir / "real && mkdir " + dir / "cat");
    test_tools::write_host(dir / "real/catalog.dat", "old");
    // A relative link is resolved from the folder that holds it, so "../real" starts at cat, not
    // at the test's working directory.
    run("ln -s ../real/catalog.dat " + dir / "cat/CAT.DAT");
    map_q(dir / "cat");
    ASSERT_TRUE(pc::write_dos_files({{"Q:CAT.DAT", "new", false}, {"Q:CAT.SP", "sp", false}}));
    // Renaming a new file over CAT.DAT would have put a plain file in place of the link, and
    // readlink would print nothing. CAT.SP, which is new, is made in the mapped folder itself.
    EXPECT_EQ(run("readlink " + dir / "cat/CAT.DAT"), "../real/catalog.dat\n");
    EXPECT_EQ(test_tools::read_host(dir / "real/catalog.dat"), "new");
    EXPECT_EQ(listing(dir / "real"), "catalog.dat\n");
    EXPECT_EQ(listing(dir / "cat"), "CAT.DAT\nCAT.SP\n");
}

TEST_F(DrivesTest, AFolderIsAChangerWhenItHoldsOnlyImagesOrIsNamedOne) {
    for (const char* label : {"FIRST", "SECOND"})
        run(std::string("mkfs.fat -C -n ") + label + " " + dir / label + ".img 160");
    // A dot-file does not count against a folder of images: the first case still sees a changer.
    test_tools::write_host(dir / ".directory", "the file manager's");
    struct Case {
        std::string value;
        // notes.txt stays once it is written, so the order of the cases matters: the plain changer
        // has to come first.
        bool add_notes;
        std::vector<std::string> seen;
        bool said;
    };
    // One visible file that is not an image turns the folder into an ordinary directory, and the
    // start says so. The prefix "changer:" makes it a changer all the same, without a message.
    const Case cases[] = {
        {dir.path(), false, {"FIRST      "}, false},
        {dir.path(), true, {"FIRST.IMG", "SECOND.IMG", "NOTES.TXT"}, true},
        {"changer:" + dir.path(), true, {"FIRST      "}, false},
    };
    for (const Case& c : cases) {
        if (c.add_notes) test_tools::write_host(dir / "notes.txt", "which diskette is which");
        map_q(c.value);
        // Standard error goes to a file while start_drives runs, so that its message can be read;
        // this copy of the descriptor brings the old one back afterwards.
        int saved = ::dup(2);
        std::string err_path = "/tmp/gemb-drives-stderr-" + std::to_string(::getpid());
        ASSERT_TRUE(std::freopen(err_path.c_str(), "w", stderr));
        pc::start_drives();
        // Has to come before descriptor 2 is put back, or text still in the buffer would miss the
        // file.
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        std::string said = test_tools::read_host(err_path);
        ::unlink(err_path.c_str());
        EXPECT_EQ(names(pc::drive('Q')), c.seen) << c.value;
        EXPECT_EQ(said.find("notes.txt") != std::string::npos, c.said) << c.value << ": " << said;
    }
    // Q is still mapped by the last case, with FIRST in the drive, so one change brings SECOND and
    // notes.txt is not taken for a diskette.
    pc::diskette_change_requested('Q');
    EXPECT_EQ(names(pc::drive('Q')), (std::vector<std::string>{"SECOND     "}));
}

}  // namespace
