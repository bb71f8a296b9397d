// Reading a diskette's directory, label and free space, on images made by mkfs.fat and
// mcopy, and turning entries into the fields of a catalog line.
#include "gemb/scan/directory.h"
#include "tests/gemb/scan/scan_fixture.h"

namespace {

// Checks how a diskette's directory, label and free space are read and turned into catalog fields.
// Most tests map drive B to an image and compare the result with what mdir reports for the same
// image, while the decoders are also tested on raw values without a drive. A listing object keeps
// its place between calls to list_diskette, so one object walks one diskette and a new object
// starts again at the first file.
class DirectoryTest : public ScanTest {
protected:
    static std::vector<std::string> listed() {
        std::vector<std::string> out;
        diskette_listing listing;
        dir_entry e;
        while (list_diskette(listing, e)) out.push_back(e.ext_part.empty() ? e.name_part : e.name_part + "." + e.ext_part);
        return out;
    }
};

TEST_F(DirectoryTest, ListsFilesInDirectoryOrderThenTheLabel) {
    std::string img = make_image(dir / "b.img", "ABC DEF",
                                 {{"OLD.TXT", 999999, "1984-03-05 10:00"},
                                  {"BIG.DAT", 1000000},
                                  {"EMPTY", 0},
                                  {"HIDDEN.SYS", 10, "1990-01-01 00:00", true},
                                  {"A long file name.txt", 5},
                                  {"INNER.TXT", 7, "1990-01-01 00:00", false, "SUB"}},
                                 {"SUB"}, 2880);
    map_drive('B', img);
    std::vector<std::string> want = mdir_names(img);
    // Pins mdir's answer first, so that an error in the helper cannot pass as agreement. The
    // directory SUB and its file are in neither list.
    ASSERT_EQ(want, (std::vector<std::string>{"OLD.TXT", "BIG.DAT", "EMPTY", "HIDDEN.SYS", "ALONGF~1.TXT"}));
    // The label ABC DEF is listed only up to its blank, with LBL as the extension.
    want.push_back("ABC.LBL");
    EXPECT_EQ(listed(), want);

    // A second listing starts again from the first file.
    diskette_listing listing;
    dir_entry e;
    ASSERT_TRUE(list_diskette(listing, e));
    EXPECT_EQ(e.name, "OLD.TXT");
    // A line in memory ends in a bare line feed, unlike the CR LF pair in CAT.DAT.
    EXPECT_EQ(entry_line(e, "DISK1", std::string(28, ' ')),
              "OLD     TXTDISK1    3 584999999.                            \n");
}

TEST_F(DirectoryTest, NoFilesAndNoLabelGiveNoEntries) {
    map_drive('B', make_image(dir / "b.img", "", {}));
    EXPECT_EQ(listed(), std::vector<std::string>{});
    map_drive('B', make_image(dir / "b.img", "ONLY", {}));
    EXPECT_EQ(listed(), std::vector<std::string>{"ONLY.LBL"});
    // A missing image ends the listing at once, just as an empty diskette does; telling them apart
    // takes diskette_free_bytes.
    map_drive('B', dir / "nothing-here.img");
    EXPECT_EQ(listed(), std::vector<std::string>{});
    store().catalog_drive = " ";   // not a drive letter: never the default drive
    EXPECT_EQ(listed(), std::vector<std::string>{});
}

TEST(DirEntryFields, DatesAndSizes) {
    struct DateCase {
        uint16_t word;
        int month, day, year;
    };
    // The word holds the year since 1980 from bit 9, the month from bit 5 and the day below: 4, 3,
    // 5 is 5 March 84. Impossible values are passed on unchecked, so 0xFFFF gives month 15 and
    // year 80 + 127 = 207.
    const DateCase dates[] = {{(4 << 9) | (3 << 5) | 5, 3, 5, 84},
                              {0, 0, 0, 80},
                              {(44 << 9) | (12 << 5) | 31, 12, 31, 124},
                              {0xFFFF, 15, 31, 207}};
    for (const DateCase& c : dates) {
        dir_date d = decode_dir_date(c.word);
        EXPECT_EQ(d.month, c.month) << c.word;
        EXPECT_EQ(d.day, c.day) << c.word;
        EXPECT_EQ(d.year, c.year) << c.word;
    }
    struct SizeCase {
        uint32_t size;
        float want;
    };
    // Only the low 24 bits count and the result is capped at 999999: 0x01000005 gives 5,
    // 0xFF0003E8 gives 1000, and 16777215, all 24 bits set, gives 999999.
    const SizeCase sizes[] = {{0, 0}, {999999, 999999}, {1000000, 999999}, {16777215, 999999},
                              {0x01000005, 5}, {0xFF0003E8, 1000}};
    for (const SizeCase& c : sizes) EXPECT_EQ(decode_dir_size(c.size), c.want) << c.size;

    // The fields as the record layout writes them; years from 2000 on as a decade letter.
    EXPECT_EQ(catalog_line("EMPTY", "", "DISK1   ", decode_dir_date(0), 0, ""),
              "EMPTY      DISK1    0 080     0.                            \n");
    // Year 124 is 2024, written C4: A stands for 2000 to 2009, B for the next ten years and C for
    // the ten after.
    EXPECT_EQ(catalog_line("NEW", "TXT", "D2", decode_dir_date((44 << 9) | (12 << 5) | 31), 12345, "note"),
              "NEW     TXTD2      1231C4 12345.note                        \n");
}

TEST_F(DirectoryTest, FreeBytesAreWhatMdirReports) {
    struct Case {
        int kilobytes;
        long file_size;
    };
    // The last has more than 32767 free clusters, which a signed count would make negative.
    for (const Case& c : {Case{360, 0}, Case{720, 100000}, Case{1440, 1000000}, Case{30000, 10}}) {
        std::string img = make_image(dir / "b.img", "X", {{"F.DAT", c.file_size}}, {}, c.kilobytes);
        map_drive('B', img);
        auto free = diskette_free_bytes();
        ASSERT_TRUE(free) << c.kilobytes;
        // Free space is a whole number of sectors, so the float is exact even for the 30000 KB
        // image and can be compared without a tolerance.
        EXPECT_EQ(static_cast<long>(*free), mdir_free_bytes(img)) << c.kilobytes;
    }
    map_drive('B', dir / "missing.img");
    EXPECT_FALSE(diskette_free_bytes());
    // This file exists and can be opened but holds no file system, and it must give no value at
    // all rather than zero, which would mean a full diskette.
    test_tools::write_host(dir / "junk.img", std::string(4096, '\x5a'));
    map_drive('B', dir / "junk.img");
    EXPECT_FALSE(diskette_free_bytes());
    store().catalog_drive = "";
    EXPECT_FALSE(diskette_free_bytes());
}

}  // namespace
