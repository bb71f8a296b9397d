/*
 * Checks what command mode lists on the screen: paged text, files, folders, key definitions and
 * the status. Each test queues its keys, calls the listing function directly and reads the rows
 * back from the headless screen. The keys have to come first, since asking for one after the
 * script has run out throws pc::KeysExhausted. Listings start on row 3, below the message line and
 * the command line. row() counts from 1 and the cursor calls from 0, so a cursor at (2, 0) is the
 * start of row 3.
 */
#include "tests/kiv/command/command_fixture.h"
#include "kiv/command/dir_list.h"
#include "kiv/command/pager.h"
#include "kiv/core/messages.h"

namespace {

class Listings : public CommandModeTest {
protected:
    void SetUp() override {
        CommandModeTest::SetUp();
        // Has to follow the base SetUp, which replaces the CommandMode state and would wipe out an
        // earlier entry.
        cmd_enter();
    }
    std::string numbered_lines(int n) {
        std::string text;
        for (int i = 1; i <= n; i++) text += "line " + std::to_string(i) + "\n";
        return text;
    }
    ScratchDir dir;
};

TEST_F(Listings, ThePagerStopsAfter22LinesAndEnterShowsExactlyOneMore) {
    std::string more;
    host.console.on_key = [&](uint16_t) { more = row(25); };
    keys("\r");
    pager_reset();
    for (int i = 1; i <= 23; i++) ASSERT_TRUE(pager_line("line " + std::to_string(i)));
    EXPECT_EQ(more, " -MORE- Press [Space] for next page, [Enter] for next line, [Esc] to quit.");
    EXPECT_EQ(row(3), "line 2");
    EXPECT_EQ(row(23), "line 22");
    EXPECT_EQ(row(24), "line 23");
    EXPECT_EQ(row(25), "");
}

TEST_F(Listings, ThePagerTurnsAPageOnSpaceQuitsOnEscAndRingsAtOtherKeys) {
    keys("x ");
    pager_reset();
    for (int i = 1; i <= 23; i++) pager_line("line " + std::to_string(i));
    EXPECT_EQ(row(3), "line 23");
    EXPECT_EQ(row(4), "");   // a new page starts on a clear listing area
    EXPECT_EQ(host.console.bells_, 1);
    keys("\x1b");
    for (int i = 24; i <= 44; i++) pager_line("line " + std::to_string(i));
    EXPECT_FALSE(pager_line("line 45"));
}

TEST_F(Listings, ThePagerExpandsTabsToMultiplesOfEight) {
    pager_reset();
    pager_line("a\tb\tc");
    EXPECT_EQ(row(3), "a       b       c");
}

TEST_F(Listings, ListFilePagesAFile) {
    dir.write("long.txt", numbered_lines(23));
    keys("long.txt ");
    keys("\r");
    list_file_command(1);
    // The rule under the last line would fall on line 25: the listing moves up by one
    // instead, and the message line and the command line stay.
    EXPECT_EQ(row(1), "Press [?] for help, [Esc] to cancel.");
    EXPECT_EQ(row(2), "long.txt");
    EXPECT_EQ(row(3), "line 3");
    EXPECT_EQ(row(23), "line 23");
    EXPECT_EQ(host.row_text(24), std::string(80, static_cast<char>(196)));
}

TEST_F(Listings, QuittingAtMoreEndsTheListingUnderItsLastLine) {
    dir.write("long.txt", numbered_lines(30));
    keys("long.txt ");
    keys("\x1b");
    list_file_command(1);
    // The rule goes on line 24, the listing moved up under it.
    EXPECT_EQ(row(2), "long.txt");
    EXPECT_EQ(row(22), "line 21");
    EXPECT_EQ(row(23), "line 22");
    EXPECT_EQ(host.row_text(24), std::string(80, static_cast<char>(196)));
}

// The 85 x's split into 80 and 5. The CR after the 80 z's takes no column, so no second piece
// follows them. \xC1\xC2 lose bit 7 and become 0x41 0x42, which is AB, and the \x01 behind them is
// dropped. The last line is listed though no newline ends it.
TEST_F(Listings, ListFileCutsLongLinesClearsBit7AndDropsTrailingControls) {
    std::string long_line(85, 'x');
    dir.write("f.txt", long_line + "\r\n" + std::string(80, 'y') + "\n" + std::string(80, 'z') + "\r\n" +
                           "\xC1\xC2\x01\r\n" + "last");
    keys("f.txt ");
    list_file_command(1);
    EXPECT_EQ(row(3), std::string(80, 'x'));
    EXPECT_EQ(row(4), "xxxxx");
    EXPECT_EQ(row(5), std::string(80, 'y'));   // exactly 80: no empty piece after it
    EXPECT_EQ(row(6), std::string(80, 'z'));
    EXPECT_EQ(row(7), "AB");
    EXPECT_EQ(row(8), "last");
    EXPECT_EQ(host.row_text(9), std::string(80, static_cast<char>(196)));
}

TEST_F(Listings, ListFileOfAMissingFileOnlyReportsIt) {
    keys("nothere.txt ");
    list_file_command(1);
    EXPECT_EQ(row(1), "?? Unable to open local file nothere.txt.");
    EXPECT_EQ(row(3), "");
}

// On Linux a folder can be opened for reading and only the reads fail, so a successful open is not
// enough to tell it from a file.
TEST_F(Listings, ListFileOfAFolderReportsIt) {
    std::filesystem::create_directory(dir.path / "folder");
    keys("folder ");
    list_file_command(1);
    EXPECT_EQ(row(1), "?? Unable to open local file folder.");
    EXPECT_EQ(row(3), "");
    EXPECT_EQ(host.console.bells_, 1);
}

TEST_F(Listings, DirListLaysOutAsManyRowsAsTheNamesFill) {
    // Names of 8 characters go in 8 columns of 10.
    const struct {
        int names;
        int rows;
    } cases[] = {{16, 2}, {8, 1}, {9, 2}, {17, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names);
        // Each case needs an empty folder, or the 8-name case would still list the 16 files of the
        // case before.
        std::filesystem::remove_all(dir.path / "d");
        std::filesystem::create_directory(dir.path / "d");
        for (int i = 0; i < c.names; i++) dir.write("d/name" + std::to_string(10 + i), "");
        for (int r = 3; r <= 25; r++) screen_clear_row(r);
        pc::bios_set_cursor(2, 0);
        dir_list("d/*");
        // The names run down the columns, a blank line starting each next row.
        EXPECT_EQ(pc::video().cursor_row, 2 + c.rows) << "after " << c.names;
        // Cut after name1 because the next digit depends on the rows: the second column starts
        // with name11 for one row, name12 for two and name13 for three.
        EXPECT_EQ(row(3).substr(0, 17), "d/name10  d/name1");
        int last = 2 + c.rows;   // the last row of names, 1-based
        EXPECT_NE(row(last), "");
        EXPECT_EQ(row(last + 1), "");
    }
}

// Key 187 is listed by its key name and x as itself; control bytes in the strings take caret form,
// CR as ^M and ESC as ^[.
TEST_F(Listings, ListKeysShowsEachDefinitionInOrder) {
    key_define(187, "dial\r");
    key_define('x', "\x1b[H");
    list_keys_command(2);
    EXPECT_EQ(row(3), "#[f1] -> dial^M");
    EXPECT_EQ(row(4), "x -> ^[[H");
}

TEST_F(Listings, TheListSubcommandsDefaultToStatus) {
    keys("\r");
    EXPECT_EQ(list_command(4), 1);
    EXPECT_EQ(row(2), "Status");
    EXPECT_EQ(row(6), "BaudRate     300");
}

TEST_F(Listings, DirListShowsHostNamesSortedDownTheColumns) {
    for (const char* n : {"b.scr", "A.SCR", "c.scr", "notes.txt", "Mixed.Scr"}) dir.write(n, "");
    pc::bios_set_cursor(2, 0);
    // The pattern matches without regard to case. The longest match, Mixed.Scr, has 9 characters,
    // and 2 blanks make columns of 11; 80 / 11 gives the 7 columns.
    dir_list("*.scr");
    // Sorted by byte value, names as the host has them; 5 names in 7 columns: one row.
    EXPECT_EQ(row(3), "A.SCR      Mixed.Scr  b.scr      c.scr");
}

TEST_F(Listings, DirListNamesTheFolderAsTypedAndListsAPlainNameAsItself) {
    std::filesystem::create_directory(dir.path / "sub");
    dir.write("sub/one", "");
    dir.write("sub/two.x", "");
    struct Case {
        const char* spec;
        const char* row3;
    } cases[] = {
        {"sub/*.*", "sub/one    sub/two.x"},
        {"sub/*", "sub/one    sub/two.x"},
        {"sub/t?o.*", "sub/two.x"},
        {"sub/one.*", "sub/one"},      // the name without an extension matches .*
        {"ghost.txt", "ghost.txt"},   // no wildcard: no look at the disk
        {"*.none", "*.none: not found."},
        {"nofolder/*.*", "nofolder/*.*: not found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        pc::bios_set_cursor(2, 0);
        dir_list(c.spec);
        EXPECT_EQ(row(3), c.row3);
        EXPECT_EQ(row(4), "");
    }
}

TEST_F(Listings, DirListTakesHostNamesAndFoldersLongerThanAPoolChunk) {
    // Host names may run far past DOS's 8.3; each is listed whole, never as a memory
    // failure. One name fills a row and a half: one column, two screen rows per name.
    std::string folder(150, 'd');
    std::filesystem::create_directory(dir.path / folder);
    dir.write(folder + "/one", "");
    std::string long_name = std::string(200, 'n') + ".scr";
    dir.write(long_name, "");
    struct Case {
        const char* what;
        std::string spec, listed;
    } cases[] = {
        {"long folder", folder + "/*", folder + "/one"},
        {"long name", "*.scr", long_name},
        {"no wildcard", folder + "/ghost", folder + "/ghost"},   // the name as typed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int r = 3; r <= 8; r++) screen_clear_row(r);
        pc::bios_set_cursor(2, 0);
        dir_list(c.spec.c_str());
        // Joined at full width, so a name that wraps reads as one string: the 204 characters of
        // long_name take 80, 80 and 44 columns.
        std::string shown;
        for (int r = 3; r <= 8; r++) shown += host.row_text(r);
        EXPECT_EQ(shown.find("?? Out of memory"), std::string::npos);
        EXPECT_EQ(shown.substr(0, c.listed.size()), c.listed);
    }
}

TEST_F(Listings, DirListStopsAt256Names) {
    for (int i = 0; i < 300; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d", i);
        dir.write(name, "");
    }
    pc::bios_set_cursor(2, 0);
    dir_list("*");
    // 256 names of 3 characters: 16 columns of 5, so 16 rows.
    int names = 0;
    for (int r = 1; r <= 25; r++) {
        std::string t = host.row_text(r);
        // A name can begin only at column 0, 5, ... 75, so a digit there counts one name.
        for (size_t at = 0; at + 3 <= t.size(); at += 5)
            if (std::isdigit(static_cast<unsigned char>(t[at]))) names++;
    }
    EXPECT_EQ(names, 256);
}

TEST_F(Listings, QuestionMarkAtAFilePromptListsWhatWasTypedWithThePattern) {
    for (const char* n : {"alpha.scr", "beta.scr", "apple.txt"}) dir.write(n, "");
    // The ? searches for a*.scr: beta.scr fails on the a, apple.txt on the extension. The Esc then
    // gives the prompt up, hence the 0.
    keys("a?\x1b");
    EXPECT_EQ(prompt_file("", "kiv", "*.scr"), 0);
    EXPECT_EQ(row(3), "alpha.scr");
    EXPECT_EQ(row(4), " Default: kiv");
}

TEST_F(Listings, ListDirectoryCompletesASpecEndingInAFolder) {
    dir.write("x.scr", "");
    // A spec ending in a slash is searched as a folder instead of being listed as a plain name,
    // and the names keep the ./ in front.
    keys("./\r");
    list_directory_command(0);
    EXPECT_EQ(host.row_text(3), std::string(80, static_cast<char>(196)));
    EXPECT_EQ(row(4), "./x.scr");
}

}  // namespace
