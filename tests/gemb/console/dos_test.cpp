// The DOS services on diskette images made by mkfs.fat and mcopy, and the small text
// helpers and screens that go with them.
#include "gemb/console/dos.h"
#include "gemb/console/screen.h"
#include "tests/gemb/store/catalog_fixture.h"

#include <cctype>
#include <cstring>

using test_tools::run;

namespace {

// make_b builds an image with the mtools programs and maps it as drive B, so the services under
// test read a diskette they did not write themselves. find_all then runs a whole directory search
// in one call.
class DosTest : public CatalogTest {
protected:
    // Drive B: a diskette with COMMAND.COM, README, a hidden and a system file, a
    // subdirectory and the label given.
    std::string make_b(const std::string& label = "ABC DEF") {
        std::string img = dir / "b.img";
        // mkfs.fat -C makes a new file and refuses one that exists, and some tests call make_b
        // several times.
        run("rm -f " + img);
        // An empty label leaves out the -n option, which gives a diskette without a label. The
        // size is in blocks of 1024 bytes, so this is a 360K diskette.
        run("mkfs.fat -C" + (label.empty() ? "" : " -n '" + label + "'") + " " + img + " 360");
        for (const char* f : {"COMMAND.COM", "README", "HIDDEN.SYS", "IO.SYS", "GAMES.LBL"}) {
            // Each file holds its own name as its contents, which is why README is 6 bytes long.
            put_host_file("src", f);
            // The / binds before the +, so the path and the "::" behind it are joined first and
            // the file name is added to them.
            run("mcopy -i " + img + " " + dir / "src ::" + f);
        }
        run("mattrib -i " + img + " +h ::HIDDEN.SYS");
        run("mattrib -i " + img + " +s ::IO.SYS");
        run("mmd -i " + img + " ::SUBDIR");
        map_drive('B', img);
        return img;
    }
    static std::vector<std::string> find_all(const std::string& pattern, uint16_t mask) {
        find_buffer buffer;
        // Zero asks for a new search. dir_find sets it to 1 when it finds an entry, and the calls
        // after that go on from what the buffer holds.
        uint16_t first = 0;
        std::string name, ext;
        std::vector<std::string> out;
        while (dir_find(pattern, buffer, mask, first, name, ext) != DOS_NO_MORE_FILES)
            out.push_back(ext.empty() ? name : name + "/" + ext);
        return out;
    }
};

TEST_F(DosTest, DirFindMasksAndNameSplit) {
    make_b();
    // The mask adds to the plain files: 2 is the hidden attribute and 4 the system attribute, so 6
    // brings in HIDDEN.SYS and IO.SYS. The subdirectory and the volume label are in neither list.
    EXPECT_EQ(find_all("B:*.*", 0), (std::vector<std::string>{"COMMAND/COM", "README", "GAMES/LBL"}));
    EXPECT_EQ(find_all("B:*.*", 6),
              (std::vector<std::string>{"COMMAND/COM", "README", "HIDDEN/SYS", "IO/SYS", "GAMES/LBL"}));
    EXPECT_EQ(find_all("b:*.lbl", 0), (std::vector<std::string>{"GAMES/LBL"}));
    // A pattern without a dot has a blank extension, so it finds README alone.
    EXPECT_EQ(find_all("B:*", 6), (std::vector<std::string>{"README"}));
    EXPECT_EQ(find_all("B:NOSUCH.*", 6), std::vector<std::string>{});
    EXPECT_EQ(find_all("Q:*.*", 6), std::vector<std::string>{});   // no such drive

    // After the last entry the outputs keep what they had.
    find_buffer buffer;
    uint16_t first = 0;
    std::string name, ext;
    ASSERT_EQ(dir_find("B:README", buffer, 0, first, name, ext), 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(buffer.name, "README");
    EXPECT_EQ(buffer.size, 6u);
    // The pattern fits one file, so the second call with the same buffer finds nothing more.
    EXPECT_EQ(dir_find("B:README", buffer, 0, first, name, ext), DOS_NO_MORE_FILES);
    EXPECT_EQ(name, "README");
    EXPECT_EQ(ext, "");
}

TEST_F(DosTest, VolumeLabels) {
    struct Case {
        const char* label;
        int result;
        const char* got;
    };
    // The label is cut at its first blank, so "ABC DEF" gives ABC, and at eight characters, so
    // "ARCHIVE3XYZ" gives ARCHIVE3. Without a label the result is 0x12 and the text passed in is
    // left as it was, which the "-" makes visible.
    const Case cases[] = {{"ABC DEF", 0, "ABC"}, {"ARCHIVE3XYZ", 0, "ARCHIVE3"}, {"GAMES", 0, "GAMES"}, {"", 0x12, "-"}};
    for (const Case& c : cases) {
        make_b(c.label);
        std::string got = "-";
        EXPECT_EQ(vol_label(2, got), c.result) << c.label;
        EXPECT_EQ(got, c.got) << c.label;
    }
    std::string got = "-";
    // Drives count from 1 for A here, so B is 2 and Q is 17.
    EXPECT_EQ(vol_label(17, got), 0x12);   // Q: is not there
}

TEST_F(DosTest, LabelCreatedAndRenamedThroughTheControlBlock) {
    std::string img = make_b("");
    EXPECT_EQ(vol_create("B:GAMES.lbl"), 0);
    EXPECT_NE(vol_create("B:OTHER.lbl"), 0);   // one label per diskette
    std::string label;
    ASSERT_EQ(vol_label(2, label), 0);
    EXPECT_EQ(label, "GAMES");

    rename_block block;
    // 0x08 is the DOS attribute of a volume label, so the block names the label and not the file
    // GAMES.LBL that is on the same diskette.
    block.attribute = 0x08;
    block.drive = 2;
    // The fields have a fixed width, are padded with blanks and have no terminator, so exactly 8
    // or 3 bytes are copied. The question marks in the extension match whatever the label has
    // there.
    std::memcpy(block.name.data(), "GAMES   ", 8);
    std::memcpy(block.ext.data(), "???", 3);
    std::memcpy(block.new_name.data(), "TOOLS   ", 8);
    std::memcpy(block.new_ext.data(), "LBL", 3);
    EXPECT_EQ(fcb_rename(block), 0);
    // The label is read back with mlabel. Its 11 characters are the two fields put together: TOOLS
    // with three blanks, then LBL.
    EXPECT_NE(run("mlabel -s -i " + img + " ::").find("TOOLS   LBL"), std::string::npos);

    // The label file is renamed with attribute 0.
    block.attribute = 0;
    std::memcpy(block.ext.data(), "LBL", 3);
    EXPECT_EQ(fcb_rename(block), 0);
    // No file has this name, and the rename answers 0xFF.
    std::memcpy(block.name.data(), "NOSUCH  ", 8);
    EXPECT_EQ(fcb_rename(block), 0xFF);
    int status = -1;
    // With -n fsck.fat only looks and changes nothing. Status 0 means it found no errors after the
    // label and the file were written.
    run("fsck.fat -n " + img, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(find_all("B:*.LBL", 0), (std::vector<std::string>{"TOOLS/LBL"}));

    // A host directory takes no label, silently.
    map_drive('B', dir.path());
    EXPECT_NE(vol_create("B:GAMES.lbl"), 0);
}

TEST_F(DosTest, DriveSpaceAndTheDriveThatIsNotReady) {
    std::string img = make_b();
    // The error flag starts at 1, so the 0 checked below must have been set by the call.
    uint16_t error = 1, bps = 0, spc = 0, free = 0;
    // This call counts drives from 0, so B is 1 here where vol_label takes 2.
    drive_space(error, bps, spc, free, 1);
    EXPECT_EQ(error, 0);
    std::string listing = run("mdir -i " + img + " ::");
    std::string digits;
    size_t at = listing.find("bytes free");
    // mdir prints the number in groups with blanks between them, so the digits are gathered from
    // the start of that line up to the words "bytes free".
    for (size_t i = listing.rfind('\n', at) + 1; i < at; i++)
        if (std::isdigit(static_cast<unsigned char>(listing[i]))) digits += listing[i];
    // The first factor is made long so that the product is not worked out in int. It is the free
    // clusters times the sectors in each times the bytes in a sector.
    EXPECT_EQ(long(free) * spc * bps, std::stol(digits));

    // No diskette: the error flag at once, nothing asked and nothing shown.
    drive_space(error, bps, spc, free, 0);
    EXPECT_EQ(error, DRIVE_ERROR);
    // Nothing exists at this path, so the drive is known but has no diskette in it.
    map_drive('B', dir / "empty-changer");
    drive_space(error, bps, spc, free, 1);
    EXPECT_EQ(error, DRIVE_ERROR);
    EXPECT_EQ(host.screen_text(), std::string(24, '\n'));

    // A host directory reports its file system's free space in DOS's terms.
    map_drive('B', dir.path());
    drive_space(error, bps, spc, free, 1);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(bps, 512);
    EXPECT_GT(free, 0);
}

TEST_F(DosTest, ChangeRequestsMoveTheChangerOn) {
    run("mkdir " + dir / "shelf");
    // Two images in one directory make a changer that holds two diskettes.
    for (const char* l : {"ONE", "TWO"}) run(std::string("mkfs.fat -C -n ") + l + " " + dir / "shelf/" + l + ".img 160");
    map_drive('B', dir / "shelf");
    std::string label;
    ASSERT_EQ(vol_label(2, label), 0);
    EXPECT_EQ(label, "ONE");
    diskette_change_requested("B");
    ASSERT_EQ(vol_label(2, label), 0);
    EXPECT_EQ(label, "TWO");
    // The drive letter may be small. This second request goes past the last diskette, so the drive
    // is then empty and not back at ONE.
    diskette_change_requested("b");
    uint16_t error = 0, bps, spc, free;
    drive_space(error, bps, spc, free, 1);
    EXPECT_EQ(error, DRIVE_ERROR);
}

TEST_F(DosTest, FilesByPathOnEveryKindOfDrive) {
    make_b();
    // The last member asks for text: each newline is written as CR LF, and reading with true turns
    // it back. With false the bytes go through as they are.
    ASSERT_TRUE(dos_write_files({{"B:contents", "line one\nline two\n", true}}));
    EXPECT_EQ(run("mtype -i " + dir / "b.img ::CONTENTS"), "line one\r\nline two\r\n");
    std::string data;
    ASSERT_TRUE(dos_read_file("B:CONTENTS", data, true));
    EXPECT_EQ(data, "line one\nline two\n");
    ASSERT_TRUE(dos_write_files({{"LIST.TXT", "here\n", true}}));
    EXPECT_EQ(host_file("LIST.TXT"), "here\r\n");
    ASSERT_TRUE(dos_write_files({{"B:\\SUBDIR\\SORT.EXE", "in a subdirectory", false}}));
    EXPECT_EQ(run("mtype -i " + dir / "b.img ::SUBDIR/SORT.EXE"), "in a subdirectory");
    ASSERT_TRUE(dos_read_file("b:\\subdir\\sort.exe", data, false));
    EXPECT_EQ(data, "in a subdirectory");
    // PRN names a device and not a file, so it cannot be read as one.
    EXPECT_FALSE(dos_read_file("PRN", data, false));
    EXPECT_FALSE(dos_write_files({{"Q:X", "no drive", false}}));
}

TEST_F(DosTest, OutputToAPrinterOrAFile) {
    dos_output out;
    ASSERT_TRUE(out.open("PRN", true));
    out.write("a line\n\x1b@");
    EXPECT_TRUE(out.close());
    // Output to PRN lands in a host file. The newline becomes CR LF, while the escape sequence
    // passes through unchanged.
    EXPECT_EQ(host_file("prn.prn"), "a line\r\n\x1b@");
    ASSERT_TRUE(out.open("LISTING.TXT", true));
    out.write("one\n");
    out.write("two\n");
    EXPECT_EQ(host_file("LISTING.TXT"), "");   // written whole when closed
    EXPECT_TRUE(out.close());
    EXPECT_EQ(host_file("LISTING.TXT"), "one\r\ntwo\r\n");
    // Both opens fail at once: the first names a drive that is not there, the second has a blank
    // in its name.
    EXPECT_FALSE(out.open("Q:NOWHERE", false));
    EXPECT_FALSE(out.open("BAD NAME.TXT", false));
}

TEST(DosParse, ParseName) {
    struct Case {
        const char* text;
        int result;
        int drive;
        const char* name;
        const char* ext;
    };
    // The result is 1 when the name holds a wildcard, 0 when it does not, and 0xFF for a drive
    // that is no letter, which leaves the name blank. A star fills the rest of its field with
    // question marks, so "A*.COM" becomes A and seven of them. Parts that are too long are cut to
    // 8 and 3, and "b:" sets drive 2.
    const Case cases[] = {
        {"A*.COM", 1, 0, "A???????", "COM"}, {"readme", 0, 0, "README  ", "   "}, {"*.*", 1, 0, "????????", "???"},
        {"*", 1, 0, "????????", "   "},      {"b:cat.dat", 0, 2, "CAT     ", "DAT"}, {"", 0, 0, "        ", "   "},
        {"LONGERNAME.TEXT", 0, 0, "LONGERNA", "TEX"}, {"A?C", 1, 0, "A?C     ", "   "}, {"1:X", 0xFF, 0, "        ", "   "},
    };
    for (const Case& c : cases) {
        file_control_block fcb;
        EXPECT_EQ(parse_name(fcb, c.text), c.result) << c.text;
        EXPECT_EQ(fcb.drive, c.drive) << c.text;
        EXPECT_EQ(std::string(fcb.name.data(), 8), c.name) << c.text;
        EXPECT_EQ(std::string(fcb.ext.data(), 3), c.ext) << c.text;
    }
}

TEST(DosText, Helpers) {
    // The copy ends at the first blank, so DEF-like second words are lost and "AB CD" gives AB.
    EXPECT_EQ(field_copy("AB CD   ", 8), "AB");
    EXPECT_EQ(field_copy("ARCHIVE3", 8), "ARCHIVE3");
    // The position counts from 0: PRN takes three places and LPT1 four, so LPT2 is at 7.
    EXPECT_EQ(text_index("PRNLPT1LPT2LPT3", "LPT2"), 7);
    EXPECT_EQ(text_index("PRNLPT1LPT2LPT3", "LPT4"), -1);
    // An empty search text is found at 0, but in an empty text nothing is found, not even that.
    EXPECT_EQ(text_index("PRN", ""), 0);
    EXPECT_EQ(text_index("", ""), -1);
    std::string t = "DISK1   ";
    trim_right(t);
    EXPECT_EQ(t, "DISK1");
}

TEST_F(DosTest, DateTextKeepsSixCharacters) {
    struct Case {
        pc::Date date;
        const char* text;
    };
    // Month, day and year take two places each, with a blank before a single digit. The year
    // counts from 1900: 2026 is 126, and its twelve tens are written as C so that the text keeps
    // its length.
    const Case cases[] = {{{1987, 6, 15}, " 61587"}, {{1984, 12, 5}, "12 584"}, {{2026, 1, 5}, " 1 5C6"}};
    for (const Case& c : cases) {
        host.clock.set_date(c.date);
        std::string text;
        date_text(text);
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(DosTest, WriteErrorScreen) {
    std::string shown;
    // The screen is taken while the key is awaited, since that is when the message has to be
    // there.
    host.console.on_key = [&](uint16_t) { shown = host.screen_text(); };
    host.console.type("x");
    report_write_error();
    // The message has one blank row inside it, which makes two newlines in a row. Four in a row
    // come only after its last line, so the text is cut there.
    EXPECT_EQ(shown.substr(0, shown.find("\n\n\n\n")),
              "An error has occured writing to the disk\nThe operation has been terminated\n\nPress any key to continue");
    EXPECT_EQ(host.speaker.beeps, (std::vector<std::pair<int, int>>{{1000, 3}}));
    int row = 0, col = 0;
    scr_where(row, col);
    // The last line of the message is on row 4, so the cursor ends at the start of the row below
    // it.
    EXPECT_EQ(row, 5);
    EXPECT_EQ(col, 1);
}

TEST_F(DosTest, PrinterStatusLooksAtLpt1) {
    EXPECT_EQ(prn_status(), 0);
    ::setenv("GEMB_LPT1", (dir / "no/such/dir/lpt1").c_str(), 1);
    // The directories in this path do not exist, so no printer file can be opened there.
    EXPECT_NE(prn_status(), 0);
    ::unsetenv("GEMB_LPT1");
}

}  // namespace
