// Catalogs edited by hand, damaged diskettes, reads that fail or are cut short: storage
// and the subset flag always say what is in it, and nothing half read is ever written.
#include "gemb/console/dos.h"
#include "gemb/store/catalog_files.h"
#include "tests/gemb/store/catalog_fixture.h"

#include <functional>

using test_tools::run;

namespace {

// Sets up storage and the console for reads that go wrong. Keys are typed ahead, because
// read_catalog and write_catalog take them while they run, and the tests then compare storage, the
// screen and the host files.
class CatalogDamageTest : public CatalogTest {
protected:
    // Writes all of storage as one text, for instance "ALPHA.COM@DISK1   /  1234. ". DISKID and
    // size are taken at their full widths, so a field shifted by one character shows. last_record
    // is the index of the last record, and -1, for empty storage, gives an empty text.
    std::string records() {
        std::string out;
        for (int i = 0; i <= store().last_record; i++) {
            const catalog_record& r = store().records[static_cast<size_t>(i)];
            out += name_of(i) + "@" + std::string(r.diskid.data(), 8) + "/" + std::string(r.size.data(), 7) + " ";
        }
        return out;
    }
    std::string screen() { return host.row_trimmed(1) + "|" + host.row_trimmed(2); }
    // Fills storage with the subset that "*.COM" selects from a catalog of two records.
    void read_subset() {
        put_host_file("CAT.DAT", line("ALPHA", "COM", "D") + line("BETA", "EXE", "D"));
        // The search argument is queued before the read that asks for it. Of the two records only
        // ALPHA.COM matches, which is what sets the subset flag.
        host.console.type("*.COM\r");
        ASSERT_EQ(read_catalog(READ_INTERACTIVE), 0);
        ASSERT_TRUE(store().subset);
    }
};

TEST_F(CatalogDamageTest, EveryLineIsOneRecordWhateverItsLength) {
    // The three records differ in every field, and GAMMA has no extension, so a line read from the
    // wrong offset or joined to its neighbour cannot give the expected text by chance.
    const std::string a = line("ALPHA", "COM", "DISK1", " 3", "05", "84", 1234);
    const std::string b = line("BETA", "EXE", "DISK2", " 4", "06", "85", 99);
    const std::string c = line("GAMMA", "", "DISK3", " 5", "07", "86", 7);
    auto without_trailing_blanks = [](std::string l) {
        size_t end = l.find_last_not_of(" \r\n");
        return l.substr(0, end + 1) + "\r\n";
    };
    auto fields = [](const std::string& l) { return l.substr(0, 60); };
    const std::string expected = "ALPHA.COM@DISK1   /  1234. BETA.EXE@DISK2   /    99. GAMMA@DISK3   /     7. ";
    struct Case {
        const char* what;
        std::string bytes;
        std::string read;
    };
    // Each form of the same three records must read alike. The end-of-file mark must not become a
    // fourth record. Without line ends a record is found at every 62nd byte, 60 of fields and 2 of
    // filler, and the filler differs here because its content must not matter.
    const Case cases[] = {
        {"as written", a + b + c, expected},
        {"trailing blanks of every line removed by an editor",
         without_trailing_blanks(a) + without_trailing_blanks(b) + without_trailing_blanks(c), expected},
        {"a line too long", a.substr(0, 60) + "and more text\r\n" + b + c, expected},
        {"LF line ends", pc::from_crlf(a + b + c), expected},
        {"no line end after the last line", a + b + c.substr(0, 60), expected},
        {"an end-of-file mark after the last line", a + b + c + "\x1a", expected},
        {"CR line ends", fields(a) + "\r" + fields(b) + "\r" + fields(c) + "\r", expected},
        {"CR, LF and CR LF mixed", fields(a) + "\r" + fields(b) + "\n" + c, expected},
        {"no line end at all: 62-byte slots", fields(a) + std::string(2, '\0') + fields(b) + "##" + fields(c) + "  ",
         expected},
    };
    for (const Case& k : cases) {
        put_host_file("CAT.DAT", k.bytes);
        // Emptied before each case, so that records left by the one before cannot make this one
        // pass.
        store().last_record = -1;
        ASSERT_EQ(read_catalog(READ_WHOLE), 0) << k.what;
        EXPECT_EQ(records(), k.read) << k.what;
        // The day's blank is filled in its own field, never in the middle of a name.
        for (int i = 0; i <= store().last_record; i++)
            EXPECT_EQ(std::string(store().records[size_t(i)].day.data(), 2).find(' '), std::string::npos) << k.what;
    }
}

// Sets FAT12 entry n of both FAT copies of a 360K image.
void set_fat12(std::string& b, size_t n, uint16_t v) {
    for (size_t copy = 0; copy < 2; copy++) {
        // The boot sector takes 512 bytes and each FAT two sectors, so the copies start at 512 and
        // 1536. Entries are 12 bits, one and a half bytes: entry 12 starts 18 bytes in, at 530 and
        // 1554. Both copies are changed, so no sound one is left to fall back on.
        size_t at = 512 + copy * 2 * 512 + n * 3 / 2;
        uint16_t old = static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
        // Two entries share a byte. An odd entry has the upper 12 bits of the pair of bytes and an
        // even one the lower 12, and the other 4 bits belong to the neighbour and are kept. `v`
        // must fit in 12 bits.
        uint16_t now = (n & 1) ? static_cast<uint16_t>((old & 0x000F) | v << 4) : static_cast<uint16_t>((old & 0xF000) | v);
        b[at] = static_cast<char>(now & 0xFF);
        b[at + 1] = static_cast<char>(now >> 8);
    }
}

TEST_F(CatalogDamageTest, ADamagedDisketteIsAReadErrorAndStorageStaysAsItWas) {
    // CAT.DAT (500 records, 31000 bytes) fills clusters 2-32 of a 360K image, CAT.SP cluster 33.
    std::string dat;
    for (int i = 0; i < 500; i++) dat += line(("F" + std::to_string(i)).c_str(), "", "DISK1");
    put_host_file("dat", dat);
    put_host_file("sp", space("DISK1", 1000.0f));
    std::string img = dir / "cat.img";
    // The slash binds tighter than the plus, so the text after it is appended to the folder's path
    // together with the rest of the command up to the next plus.
    run("mkfs.fat -C " + img + " 360 && mcopy -i " + img + " " + dir / "dat ::CAT.DAT && mcopy -i " + img + " " +
        dir / "sp ::CAT.SP");
    // Kept in memory so that each case damages a fresh copy and not the result of the previous
    // one.
    const std::string sound = test_tools::read_host(img);
    struct Case {
        const char* damage;
        std::function<void(std::string&)> apply;
        const char* said;
    };
    // Entry 12 pointing to 5 makes the chain run 5 to 12 for ever, and 0xF00 is 3840 where the
    // last cluster is 355. The first cut leaves 12 sectors: boot sector, two FATs of 2 and a root
    // directory of 7. The second still holds all of CAT.DAT in its 31 clusters, but the image as a
    // whole is refused.
    const Case cases[] = {
        {"a cluster loop", [](std::string& b) { set_fat12(b, 12, 5); }, "File X:CAT.DAT could not be Read"},
        {"a chain into a cluster past the disk", [](std::string& b) { set_fat12(b, 12, 0xF00); },
         "File X:CAT.DAT could not be Read"},
        {"a cluster pointing at itself", [](std::string& b) { set_fat12(b, 20, 20); },
         "File X:CAT.DAT could not be Read"},
        // An image shorter than its boot sector says is an unreadable diskette, as for fsck.fat.
        {"cut off after the root directory", [](std::string& b) { b.resize(512 * (1 + 2 * 2 + 7)); },
         "File X:CAT.DAT Does not Exist"},
        {"cut off before the space file's cluster", [](std::string& b) { b.resize(512 * (1 + 2 * 2 + 7) + 31 * 1024); },
         "File X:CAT.DAT Does not Exist"},
    };
    for (const Case& c : cases) {
        std::string bytes = sound;
        c.apply(bytes);
        put_host_file("cat.img", bytes);
        map_drive('X', img);
        use_master("X:CAT");
        // Storage holds an earlier catalog, which a failed read must leave alone.
        store().last_record = -1;
        // One blank record and no space entries stand for the earlier catalog, so the indexes 0
        // and -1 must come back unchanged.
        store().records[0] = catalog_record{};
        store().last_record = 0;
        store().last_space = -1;
        std::string shown;
        // The screen is noted at each key and overwritten by the next, so `shown` ends as the
        // screen that the last key, the x, answered.
        host.console.on_key = [&](uint16_t) { shown = screen(); };
        host.console.type("n\rx");
        EXPECT_EQ(read_catalog(READ_INTERACTIVE), 1) << c.damage;
        EXPECT_EQ(shown, std::string(c.said) + "|Press any key to return to main menu") << c.damage;
        EXPECT_EQ(store().last_record, 0) << c.damage;
        EXPECT_EQ(store().last_space, -1) << c.damage;
    }
}

TEST_F(CatalogDamageTest, AFailedReadKeepsTheSubsetFlagOfWhatStorageHolds) {
    read_subset();
    const std::string date = store().data_date_text;
    // An empty date would make the later comparison hold even if the failed read had cleared it.
    ASSERT_FALSE(date.empty());
    // Read in File of a catalog that is not there, with an empty search argument.
    use_master("NOSUCH");
    host.console.type("N\rx");
    EXPECT_EQ(read_catalog(READ_INTERACTIVE), 1);
    EXPECT_TRUE(store().subset);
    EXPECT_EQ(store().search_argument, "*.COM");
    EXPECT_EQ(store().data_date_text, date);
    // So Write File still warns before putting the subset over the whole catalog.
    use_master("CAT");
    // The x answers the warning with a key that does not go on, so write_catalog returns 1 and
    // BETA.EXE, which storage never held, stays in the file.
    host.console.type("x");
    std::string shown;
    host.console.on_key = [&](uint16_t) { shown = screen(); };
    EXPECT_EQ(write_catalog(), 1);
    EXPECT_EQ(shown, "Only a Subset of your Total File was Selected|Data in your File will be Lost if You Continue");
    EXPECT_EQ(host_file("CAT.DAT"), line("ALPHA", "COM", "D") + line("BETA", "EXE", "D"));
}

TEST_F(CatalogDamageTest, AReadCutShortForRoomIsASubset) {
    // Room is given in bytes: the reserve and 62 for each record, so this leaves space for 99. The
    // sum must fit in 16 bits. The next line makes sure of the count, as the 120 records below
    // have to be too many.
    allocate_store(static_cast<uint16_t>(STORE_RESERVE_BYTES + 99 * 62));
    ASSERT_EQ(store().record_capacity, 99);
    std::string lines, spaces;
    for (int i = 0; i < 120; i++) lines += line(("F" + std::to_string(i)).c_str(), "", "D");
    for (int i = 0; i < 12; i++) spaces += space(("D" + std::to_string(i)).c_str(), 1.0f);
    struct Case {
        const char* what;
        std::string dat, sp;
        const char* keys;
        read_mode mode;
    };
    // An interactive read first takes the search argument, here empty, and then a key for the
    // warning. A whole read asks for no argument, and C tells it to continue with what fits.
    const Case cases[] = {
        {"too many records, read in from the menu", lines, "", "\rx", READ_INTERACTIVE},
        {"too many records, read whole", lines, "", "C", READ_WHOLE},
        {"too many space entries", line("ONE", "", "D"), spaces, "\rx", READ_INTERACTIVE},
    };
    for (const Case& c : cases) {
        put_host_file("CAT.DAT", c.dat);
        put_host_file("CAT.SP", c.sp);
        store().last_record = -1;
        // Cleared so that the flag seen after the read was set by that read.
        store().subset = false;
        host.console.type(c.keys);
        ASSERT_EQ(read_catalog(c.mode), 0) << c.what;
        EXPECT_TRUE(store().subset) << c.what;
        std::string shown;
        host.console.on_key = [&](uint16_t) { shown = host.row_trimmed(1); };
        host.console.type("x");
        EXPECT_EQ(write_catalog(), 1) << c.what;
        EXPECT_EQ(shown, "Only a Subset of your Total File was Selected") << c.what;
        EXPECT_EQ(host_file("CAT.DAT"), c.dat) << c.what;
        // The handler refers to `shown`, which ends with this pass of the loop, and the next pass
        // reads keys before it sets a new handler.
        host.console.on_key = nullptr;
    }
    // A whole read that fits is the whole file.
    put_host_file("CAT.DAT", line("ONE", "", "D"));
    put_host_file("CAT.SP", space("D", 1.0f));
    ASSERT_EQ(read_catalog(READ_WHOLE), 0);
    // The last case left the flag set, so a complete read has to clear it as well.
    EXPECT_FALSE(store().subset);
}

TEST_F(CatalogDamageTest, AWholeReadTheUserStopsLeavesStorageAlone) {
    allocate_store(static_cast<uint16_t>(STORE_RESERVE_BYTES + 100 * 62));
    put_host_file("CAT.DAT", line("KEPT", "", "D"));
    ASSERT_EQ(read_catalog(READ_WHOLE), 0);
    std::string lines;
    for (int i = 0; i < 120; i++) lines += line(("F" + std::to_string(i)).c_str(), "", "D");
    put_host_file("CAT.DAT", lines);
    std::string shown;
    host.console.on_key = [&](uint16_t) { shown = host.row_trimmed(1) + "|" + host.row_trimmed(3); };
    // Any key but C stops the read. It must return 1 before anything in storage is replaced, since
    // KEPT is checked afterwards and then written back.
    host.console.type("q");
    EXPECT_EQ(read_catalog(READ_WHOLE), 1);
    EXPECT_EQ(shown, "Only the First  100 Files will be Read in|Press C to continue anyway, any other key to stop");
    EXPECT_EQ(store().last_record, 0);
    EXPECT_EQ(name_of(0), "KEPT");
    // So a Write File now puts back what storage held, not an empty catalog.
    ASSERT_EQ(write_catalog(), 0);
    EXPECT_EQ(host_file("CAT.DAT"), line("KEPT", "", "D"));
}

TEST_F(CatalogDamageTest, ADiskidWithABlankIsNotItsFirstWord) {
    put_host_file("CAT.DAT", line("A", "", "MY DISK") + line("B", "", "MY") + line("C", "", "DISK"));
    put_host_file("CAT.SP", space("MY DISK", 1) + space("MY", 2) + space("DISK", 3));
    struct Case {
        const char* list;
        std::string kept;
        int spaces_kept;
    };
    // DISKIDs are compared whole, and the list is split at commas, not at blanks. "DISK, MY"
    // removes B and C and the two space entries that go with them, but leaves MY DISK, though it
    // is made of the same two words.
    const Case cases[] = {
        {"MY", "A@MY DISK /  1234. C@DISK    /  1234. ", 2},
        {"MY DISK", "B@MY      /  1234. C@DISK    /  1234. ", 2},
        {"DISK, MY", "A@MY DISK /  1234. ", 1},
    };
    for (const Case& c : cases) {
        store().delete_list = c.list;
        store().last_record = -1;
        ASSERT_EQ(read_catalog(READ_EXCEPT_DELETED), 0) << c.list;
        EXPECT_EQ(records(), c.kept) << c.list;
        EXPECT_EQ(store().last_space + 1, c.spaces_kept) << c.list;
    }
    // Delete Diskid writes what it kept: deleting MY leaves MY DISK's lines and space.
    store().delete_list = "MY";
    store().last_record = -1;
    ASSERT_EQ(read_catalog(READ_EXCEPT_DELETED), 0);
    ASSERT_EQ(write_catalog(), 0);
    EXPECT_EQ(host_file("CAT.DAT"), line("A", "", "MY DISK") + line("C", "", "DISK"));
    // The blank inside a DISKID is expected as a zero byte in the space file: the blank of MY DISK
    // is its third character, index 2. The first 12 bytes are one entry, the one for MY DISK, as
    // that for MY was deleted.
    EXPECT_EQ(host_file("CAT.SP").substr(0, 12), space("MY DISK", 1).replace(2, 1, 1, '\0'));
}

TEST_F(CatalogDamageTest, ALongMasterFilenameIsCutToEightAsDosCutsIt) {
    use_master("ABCDEFGHIJ");
    put_host_file("ABCDEFGH.DAT", line("OLD", "", "D"));
    ASSERT_EQ(read_catalog(READ_WHOLE), 0);
    EXPECT_EQ(records(), "OLD@D       /  1234. ");
    // Changing OLD to NLD shows that the write reached the same shortened file that was read.
    store().records[0].name[0] = 'N';
    ASSERT_EQ(write_catalog(), 0);
    EXPECT_EQ(host_file("ABCDEFGH.DAT"), line("NLD", "", "D"));
    // The folder must hold just this pair: no file under the ten-letter name and nothing left over
    // from writing. The space file is new, as only the data file was there before.
    EXPECT_EQ(run("ls " + dir.path()), "ABCDEFGH.DAT\nABCDEFGH.SP\n");
}

}  // namespace
