// The FAT12/FAT16 backend against images made by mkfs.fat and mcopy, and checked by
// fsck.fat and mtools afterwards.
#include "pc/dos_names.h"
#include "pc/fat_format.h"
#include "pc/fat_image.h"
#include "tests/support/host_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>

using test_tools::run;

namespace {

// Checks the FAT volume code from both sides: disks built by mkfs.fat and mtools are mounted and
// read through pc::FatVolume, and what FatVolume writes is judged by fsck.fat, mtype, mdir and
// mlabel. The fixture's scratch directory holds the host files and the images, and several tests
// start from the one sample disk it builds. Writing is mostly done in an inner scope that closes
// before the outside tools look at the image. The crash test swaps the image file for a medium
// that records its writes, then rebuilds and mounts the disk as it stood after each one.
class FatImageTest : public ::testing::Test {
protected:
    test_tools::ScratchDir dir;

    std::string image(const std::string& name) { return dir / name; }

    // An image with files dated 5 March 1984, a hidden file, a subdirectory and a label.
    std::string make_sample(const std::string& mkfs_args = "360", const std::string& label = "ABC DEF") {
        std::string img = image("sample.img");
        // An empty label drops the -n option altogether, so the root gets no volume entry. The
        // quotes keep a label with a space in it, such as ABC DEF, one shell argument.
        std::string lbl = label.empty() ? "" : " -n '" + label + "'";
        run("mkfs.fat -C" + lbl + " " + img + " " + mkfs_args);
        test_tools::write_host(dir / "command.com", std::string(1234, 'c'));
        test_tools::write_host(dir / "readme", "read me\n");
        test_tools::write_host(dir / "sort.exe", std::string(5000, 's'));
        test_tools::write_host(dir / "hidden.sys", "h");
        // Only these three files get the 1984 date. mcopy carries it over with -m, so HIDDEN.SYS,
        // copied without -m, has the date of the test run and no test may count on it.
        run("touch -d '1984-03-05 10:00' " + dir / "command.com " + dir / "readme " + dir / "sort.exe");
        run("mcopy -m -i " + img + " " + dir / "command.com ::COMMAND.COM");
        run("mcopy -m -i " + img + " " + dir / "readme ::README");
        run("mcopy -i " + img + " " + dir / "hidden.sys ::HIDDEN.SYS");
        run("mattrib -i " + img + " +h ::HIDDEN.SYS");
        // The directory has to exist before the next command can copy SORT.EXE into it.
        run("mmd -i " + img + " ::DOS");
        run("mcopy -m -i " + img + " " + dir / "sort.exe ::DOS/SORT.EXE");
        return img;
    }

    // What mdir says is free, in bytes.
    static long mdir_free(const std::string& img, const std::string& at = "") {
        // The suffix in at goes straight after the image name; "@@32256" makes mtools look for the
        // file system at that byte offset.
        std::string out = run("mdir -i " + img + at + " ::");
        size_t pos = out.find("bytes free");
        if (pos == std::string::npos) return -1;
        // If no newline comes before the match, rfind gives npos, and adding 1 wraps to 0, so the
        // scan starts at the beginning of the output.
        size_t line = out.rfind('\n', pos);
        std::string digits;
        // mdir groups its digits with spaces, so they are collected one by one: "360 448 bytes
        // free" becomes 360448.
        for (size_t i = line + 1; i < pos; i++)
            if (std::isdigit(static_cast<unsigned char>(out[i]))) digits += out[i];
        return std::stol(digits);
    }

    static bool fsck_clean(const std::string& img) {
        int status = -1;
        // With -n fsck.fat only reports and changes nothing, so a check can't repair the image
        // that later lines compare.
        std::string out = run("fsck.fat -n " + img, &status);
        EXPECT_EQ(status, 0) << out;
        return status == 0;
    }
};

// A DOS date has the years since 1980 from bit 9 up, the month in bits 5 to 8 and the day in bits
// 0 to 4: 4 << 9 is 2048, 3 << 5 is 96, and with the day 5 that makes 2149, or 0x0865.
constexpr uint16_t MARCH_5_1984 = (1984 - 1980) << 9 | 3 << 5 | 5;

// The result points into the caller's vector, so it holds only while that vector lives and isn't
// changed. Names must match exactly, padding included; nullptr means there is no such entry.
const pc::DirEntry* find(const std::vector<pc::DirEntry>& entries, const std::string& name) {
    auto it = std::find_if(entries.begin(), entries.end(), [&](const pc::DirEntry& e) { return e.name == name; });
    return it == entries.end() ? nullptr : &*it;
}

TEST_F(FatImageTest, ListsWhatMcopyPutThere) {
    std::string img = make_sample();
    pc::FileStorage storage(img);
    auto volume = pc::FatVolume::mount(storage);
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->fat_bits(), 12);
    std::vector<pc::DirEntry> root;
    ASSERT_TRUE(volume->list({}, root));

    const pc::DirEntry* com = find(root, "COMMAND.COM");
    ASSERT_TRUE(com);
    EXPECT_EQ(com->size, 1234u);
    EXPECT_EQ(com->date, MARCH_5_1984);
    ASSERT_TRUE(find(root, "README"));
    // "read me" and its newline are 8 bytes; mcopy without -t does no line end conversion.
    EXPECT_EQ(find(root, "README")->size, 8u);
    ASSERT_TRUE(find(root, "HIDDEN.SYS"));
    EXPECT_TRUE(find(root, "HIDDEN.SYS")->attr & pc::DOS_HIDDEN);
    ASSERT_TRUE(find(root, "DOS"));
    EXPECT_TRUE(find(root, "DOS")->attr & pc::DOS_DIRECTORY);
    // A label is listed as its 11 raw characters with no dot put in, so the 7 of ABC DEF are
    // followed by 4 spaces.
    ASSERT_TRUE(find(root, "ABC DEF    "));
    EXPECT_TRUE(find(root, "ABC DEF    ")->attr & pc::DOS_VOLUME);

    std::vector<pc::DirEntry> sub;
    ASSERT_TRUE(volume->list({"DOS"}, sub));
    ASSERT_EQ(sub.size(), 1u);   // "." and ".." are not entries
    EXPECT_EQ(sub[0].name, "SORT.EXE");
    EXPECT_FALSE(volume->list({"NOSUCH"}, sub));

    std::string data;
    // At 1024 bytes a cluster the 5000 bytes take five clusters, so this read has to follow a
    // chain through the FAT.
    ASSERT_TRUE(volume->read_file({"DOS"}, "SORT.EXE", data));
    EXPECT_EQ(data, std::string(5000, 's'));

    pc::DiskSpace s = volume->space();
    // The cast comes first so that the whole product is worked out in long.
    EXPECT_EQ(long(s.free_clusters) * s.sectors_per_cluster * s.bytes_per_sector, mdir_free(img));
}

TEST_F(FatImageTest, WrittenFilesPassFsckAndReadBackThroughMtools) {
    std::string img = make_sample("1440");
    pc::DosStamp stamp{MARCH_5_1984, 0};
    std::string big(20000, 'x');
    // The letters repeat every 26 bytes, which doesn't divide a 512-byte sector (512 % 26 is 18).
    // Neighbouring sectors therefore start on different letters, and one that is swapped or
    // repeated shows in the comparison.
    for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>('a' + i % 26);
    {
        pc::FileStorage storage(img);
        auto volume = pc::FatVolume::mount(storage);
        ASSERT_TRUE(volume);
        ASSERT_TRUE(volume->write_files({{{}, "CAT.DAT", big}, {{"DOS"}, "NEW.TXT", "in a subdirectory"}}, stamp));
    }
    EXPECT_TRUE(fsck_clean(img));
    EXPECT_EQ(run("mtype -i " + img + " ::CAT.DAT"), big);
    EXPECT_EQ(run("mtype -i " + img + " ::DOS/NEW.TXT"), "in a subdirectory");
    // Taken while CAT.DAT still has its 20000 bytes, as the mark the free space must rise above
    // once the file has shrunk.
    long free_with_big = mdir_free(img);

    // Overwriting with something smaller gives the clusters back; an empty file has none.
    {
        pc::FileStorage storage(img);
        auto volume = pc::FatVolume::mount(storage);
        ASSERT_TRUE(volume->write_files({{{}, "CAT.DAT", "short"}, {{}, "EMPTY", ""}}, stamp));
        pc::DiskSpace s = volume->space();
        // mdir reads the image from another process while storage is still open, so the changed
        // FAT must have reached the file by now and not just the volume's own count.
        EXPECT_EQ(long(s.free_clusters) * s.sectors_per_cluster * s.bytes_per_sector, mdir_free(img));
    }
    EXPECT_TRUE(fsck_clean(img));
    EXPECT_GT(mdir_free(img), free_with_big);
    EXPECT_EQ(run("mtype -i " + img + " ::CAT.DAT"), "short");
    EXPECT_NE(run("mdir -i " + img + " ::").find("EMPTY"), std::string::npos);
    // Both FAT copies are alike.
    std::string bytes = test_tools::read_host(img);
    const size_t fat_bytes = 9 * 512;   // a 1.44M diskette
    // The first FAT starts after the one boot sector, at byte 512, and the second right behind it
    // at 512 + 4608 = 5120. Comparing inside EXPECT_TRUE keeps kilobytes of binary out of a
    // failure message.
    EXPECT_TRUE(bytes.substr(512, fat_bytes) == bytes.substr(512 + fat_bytes, fat_bytes));
}

TEST_F(FatImageTest, LabelCreatedAndRenamedPassesFsckAndMlabel) {
    // The sample is made without a label because create_label refuses a disk that has one.
    std::string img = make_sample("360", "");
    pc::DosStamp stamp{MARCH_5_1984, 0};
    {
        pc::FileStorage storage(img);
        auto volume = pc::FatVolume::mount(storage);
        // The label is given as 8 + 3 characters padded with spaces and without a dot, the form it
        // has in a directory entry.
        ASSERT_TRUE(volume->create_label({'G', 'A', 'M', 'E', 'S', ' ', ' ', ' ', 'L', 'B', 'L'}, stamp));
        // A second label is refused, as DOS refuses it.
        EXPECT_FALSE(volume->create_label({'O', 'T', 'H', 'E', 'R', ' ', ' ', ' ', 'L', 'B', 'L'}, stamp));
    }
    EXPECT_TRUE(fsck_clean(img));
    EXPECT_NE(run("mlabel -s -i " + img + " ::").find("GAMES   LBL"), std::string::npos);
    {
        pc::FileStorage storage(img);
        auto volume = pc::FatVolume::mount(storage);
        std::array<char, 11> any;
        any.fill('?');
        // Eleven question marks match every name, yet the count is 1 although the root also holds
        // files and a directory: the last argument, true, limits the rename to the volume label.
        EXPECT_EQ(volume->rename({}, any, {'T', 'O', 'O', 'L', 'S', ' ', ' ', ' ', 'L', 'B', 'L'}, true), 1);
    }
    EXPECT_TRUE(fsck_clean(img));
    EXPECT_NE(run("mlabel -s -i " + img + " ::").find("TOOLS   LBL"), std::string::npos);
}

TEST_F(FatImageTest, RenamesPlainFilesOnly) {
    std::string img = make_sample();
    // A plain file whose name looks like a label, to show that with false as its last argument
    // rename goes by the kind of entry and not by the name.
    test_tools::write_host(dir / "games.lbl", "");
    run("mcopy -i " + img + " " + dir / "games.lbl ::GAMES.LBL");
    pc::FileStorage storage(img);
    auto volume = pc::FatVolume::mount(storage);
    EXPECT_EQ(volume->rename({}, *pc::fcb_form("GAMES.LBL"), *pc::fcb_form("TOOLS.LBL"), false), 1);
    // A name that is taken is not given twice.
    EXPECT_EQ(volume->rename({}, *pc::fcb_form("TOOLS.LBL"), *pc::fcb_form("README"), false), -1);
    // The result tells three outcomes apart: the number of entries renamed, 0 when nothing matches
    // the old name, and -1 when the rename is refused.
    EXPECT_EQ(volume->rename({}, *pc::fcb_form("NONE.LBL"), *pc::fcb_form("X.LBL"), false), 0);
    EXPECT_TRUE(fsck_clean(img));
    std::string listing = run("mdir -i " + img + " ::");
    // mdir pads the name to 8 characters and adds a space before the extension, hence four spaces
    // after TOOLS, where mlabel's output above has three.
    EXPECT_NE(listing.find("TOOLS    LBL"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("GAMES"), std::string::npos);
}

TEST_F(FatImageTest, ReadOnlyFilesAreNotOverwritten) {
    std::string img = make_sample();
    // The attribute is set before the mount, so the volume meets it on the disk as it would on any
    // diskette.
    run("mattrib -i " + img + " +r ::README");
    pc::FileStorage storage(img);
    auto volume = pc::FatVolume::mount(storage);
    EXPECT_FALSE(volume->write_files({{{}, "README", "new"}}, {}));
    std::string data;
    ASSERT_TRUE(volume->read_file({}, "README", data));
    EXPECT_EQ(data, "read me\n");
}

TEST_F(FatImageTest, FullDiskFailsAndLeavesTheImageAsItWas) {
    std::string img = image("full.img");
    run("mkfs.fat -C " + img + " 160");
    test_tools::write_host(dir / "filler", std::string(140000, 'f'));
    run("mcopy -i " + img + " " + dir / "filler ::FILLER");
    // Without this check a failed mcopy would leave the disk empty, and LARGE would then fit.
    ASSERT_NE(run("mdir -i " + img + " ::").find("FILLER"), std::string::npos);
    std::string before = test_tools::read_host(img);
    {
        pc::FileStorage storage(img);
        auto volume = pc::FatVolume::mount(storage);
        ASSERT_TRUE(volume);
        // SMALL would fit by itself and LARGE would not: the image is 163840 bytes, the filler
        // takes 140000 of them, and the boot sector, the FATs, the root directory and SMALL come
        // out of the rest. Both go in one call because a batch must succeed or fail as a whole.
        EXPECT_FALSE(volume->write_files({{{}, "SMALL", "fits"}, {{}, "LARGE", std::string(20000, 'l')}}, {}));
    }
    // Byte for byte, so neither an entry for SMALL nor a changed FAT sector may be left behind.
    EXPECT_TRUE(test_tools::read_host(img) == before);
}

TEST_F(FatImageTest, SubdirectoryGrowsPastItsFirstCluster) {
    std::string img = make_sample("360");
    std::vector<pc::FileWrite> files;
    // A 1024-byte cluster holds 32 entries of 32 bytes. DOS already has ".", ".." and SORT.EXE, so
    // 40 more make 43 and the directory needs a second cluster.
    for (int i = 0; i < 40; i++) files.push_back({{"DOS"}, "F" + std::to_string(i) + ".TXT", std::to_string(i)});
    {
        pc::FileStorage storage(img);
        auto volume = pc::FatVolume::mount(storage);
        ASSERT_TRUE(volume->write_files(files, {MARCH_5_1984, 0}));
    }
    EXPECT_TRUE(fsck_clean(img));
    EXPECT_EQ(run("mtype -i " + img + " ::DOS/F39.TXT"), "39");
    // SORT.EXE was there before the directory grew, so this shows that the first cluster's entries
    // came through.
    EXPECT_EQ(run("mtype -i " + img + " ::DOS/SORT.EXE"), std::string(5000, 's'));
}

TEST_F(FatImageTest, Fat16AndAPartitionedHardDiskImage) {
    // A FAT16 file system at sector 63 behind a partition table, as fdisk leaves it.
    std::string img = image("hd.img");
    run("mkfs.fat -C -F 16 --offset 63 -n HARDDISK " + img + " 20000");
    std::string bytes = test_tools::read_host(img);
    // The first sector is overwritten below and the file system starts at byte 63 * 512, so the
    // image must reach beyond that.
    ASSERT_GT(bytes.size(), 63u * 512);
    uint8_t* mbr = reinterpret_cast<uint8_t*>(bytes.data());
    std::fill(mbr, mbr + 512, 0);
    // The first partition entry is at byte 446, with its type at offset 4 and its start sector at
    // offset 8. Type 0x06 is FAT16.
    mbr[446 + 4] = 0x06;
    // The start sector is a 32-bit little-endian number. 63 fits its lowest byte and the other
    // three are zero from the fill, as is the partition's length.
    mbr[446 + 8] = 63;
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    test_tools::write_host(img, bytes);
    test_tools::write_host(dir / "a.txt", "on the hard disk");
    // mtools wants the offset in bytes: 63 * 512 = 32256.
    run("mcopy -i " + img + "@@32256 " + dir / "a.txt ::A.TXT");

    pc::FileStorage storage(img);
    auto volume = pc::FatVolume::mount(storage);
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->fat_bits(), 16);
    std::string data;
    ASSERT_TRUE(volume->read_file({}, "A.TXT", data));
    EXPECT_EQ(data, "on the hard disk");
    // 70000 is more than 65535, so the size in the directory entry needs more than its lower 16
    // bits.
    ASSERT_TRUE(volume->write_files({{{}, "B.TXT", std::string(70000, 'b')}}, {MARCH_5_1984, 0}));
    EXPECT_EQ(run("mtype -i " + img + "@@32256 ::B.TXT"), std::string(70000, 'b'));
    pc::DiskSpace s = volume->space();
    EXPECT_EQ(long(s.free_clusters) * s.sectors_per_cluster * s.bytes_per_sector, mdir_free(img, "@@32256"));

    // When the first partition is not FAT, the disk is not one to read.
    bytes = test_tools::read_host(img);
    // 0x83 is the type of a Linux partition. The FAT file system still lies at sector 63, so the
    // mount must be refused on the type alone.
    bytes[446 + 4] = static_cast<char>(0x83);
    pc::MemoryStorage linux_first(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_FALSE(pc::FatVolume::mount(linux_first));
}

TEST_F(FatImageTest, RefusesWhatIsNotFat12OrFat16) {
    std::string fat32 = image("fat32.img");
    run("mkfs.fat -C -F 32 " + fat32 + " 40000");
    pc::FileStorage s32(fat32);
    EXPECT_FALSE(pc::FatVolume::mount(s32));

    // 163840 bytes is exactly 160 KB, so a diskette's size without a boot sector that makes sense
    // is not enough to mount.
    pc::MemoryStorage junk(std::vector<uint8_t>(163840, 0xF6));
    EXPECT_FALSE(pc::FatVolume::mount(junk));
    pc::MemoryStorage empty(std::vector<uint8_t>{});
    EXPECT_FALSE(pc::FatVolume::mount(empty));
}

}  // namespace

namespace {

TEST_F(FatImageTest, OwnFormatsWithDirectoriesAndAttributesPassFsck) {
    for (int kb : {160, 180, 320, 360, 720, 1200, 1440, 2880}) {
        std::vector<uint8_t> bytes = pc::format_diskette(kb);
        // The size is asserted before anything is written, since a size that isn't supported comes
        // back as an empty vector, as the last line of this test shows for 100.
        ASSERT_EQ(bytes.size(), size_t(kb) * 1024) << kb;
        std::string img = image("own" + std::to_string(kb) + ".img");
        test_tools::write_host(img, std::string(bytes.begin(), bytes.end()));
        {
            pc::FileStorage storage(img);
            auto v = pc::FatVolume::mount(storage);
            ASSERT_TRUE(v) << kb;
            pc::DosStamp stamp{MARCH_5_1984, 0};
            ASSERT_TRUE(v->create_label(*pc::fcb_form("DEMO.LBL"), stamp));
            ASSERT_TRUE(v->make_directory({}, "SAVES", stamp));
            // A second directory of the same name is refused, and fsck.fat below would report a
            // duplicate entry.
            EXPECT_FALSE(v->make_directory({}, "SAVES", stamp));
            ASSERT_TRUE(v->write_files({{{"SAVES"}, "GAME1.SAV", "saved"}, {{}, "SECRET.DAT", "hidden"}}, stamp));
            ASSERT_TRUE(v->set_attributes({}, "SECRET.DAT", pc::DOS_HIDDEN | pc::DOS_ARCHIVE));
        }
        EXPECT_TRUE(fsck_clean(img)) << kb;
        EXPECT_EQ(run("mtype -i " + img + " ::SAVES/GAME1.SAV"), "saved");
        // SECRET.DAT has no H in it, so a match can only be the hidden attribute's letter.
        EXPECT_NE(run("mattrib -i " + img + " ::SECRET.DAT").find("H"), std::string::npos);
        EXPECT_NE(run("mlabel -s -i " + img + " ::").find("DEMO    LBL"), std::string::npos);
    }
    EXPECT_TRUE(pc::format_diskette(100).empty());
}

}  // namespace

namespace {

// A medium that keeps every write, so that a crash after any one of them can be replayed.
class RecordingStorage final : public pc::BlockStorage {
public:
    explicit RecordingStorage(std::string bytes) : bytes_(std::move(bytes)) {}
    uint64_t size() const override { return bytes_.size(); }
    bool read(uint64_t offset, void* out, size_t count) override {
        if (offset + count > bytes_.size()) return false;
        std::memcpy(out, bytes_.data() + offset, count);
        return true;
    }
    // A write is recorded before it is applied, and one that is out of range is neither recorded
    // nor applied, so replaying writes over the starting bytes gives bytes_ again.
    bool write(uint64_t offset, const void* data, size_t count) override {
        if (offset + count > bytes_.size()) return false;
        writes.emplace_back(offset, std::string(static_cast<const char*>(data), count));
        std::memcpy(bytes_.data() + offset, data, count);
        return true;
    }
    std::string bytes_;
    // Offset and data of each write, in the order they were made; the crash test depends on that
    // order.
    std::vector<std::pair<uint64_t, std::string>> writes;
};

class FatCrashTest : public FatImageTest {
protected:
    // The two files of a catalog as they read from an image; "" for a file that is not there
    // or cannot be read.
    static std::pair<std::string, std::string> pair_on(const std::string& bytes) {
        RecordingStorage storage(bytes);
        auto volume = pc::FatVolume::mount(storage);
        std::string dat, sp;
        // A read that fails part way must not leave a piece of the file to be compared, so the
        // string is cleared.
        if (volume && !volume->read_file({}, "CAT.DAT", dat)) dat = "";
        if (volume && !volume->read_file({}, "CAT.SP", sp)) sp = "";
        return {dat, sp};
    }
};

TEST_F(FatCrashTest, ACrashAfterAnyWriteLeavesTheOldPairOrTheNew) {
    struct Case {
        const char* what;
        int files_before;   // plain files put in the root before the catalog
        bool catalog_exists;
        const char* then_deleted;   // a file deleted afterwards, leaving a free slot
    };
    // A directory sector holds 16 entries. After 2 files the pair takes slots 2 and 3 of the first
    // sector; after 15 it takes slots 15 and 16, so CAT.SP begins the second sector. With 16 files
    // the first sector is full and a new pair starts in the second.
    const Case cases[] = {
        {"pair in one directory sector", 2, true, nullptr},
        {"pair split over two sectors", 15, true, "F3"},
        {"a new pair", 3, false, nullptr},
        {"a new pair after a full sector", 16, false, nullptr},
    };
    const std::pair<std::string, std::string> old_pair{std::string(3000, 'o'), "old space"};
    const std::pair<std::string, std::string> new_pair{std::string(9000, 'n'), "new space!"};
    for (const Case& c : cases) {
        std::string img = image("crash.img");
        // mkfs.fat -C won't write over an existing file, and each case uses the same name.
        run("rm -f " + img + " && mkfs.fat -C " + img + " 360");
        for (int i = 0; i < c.files_before; i++) {
            test_tools::write_host(dir / "f", std::to_string(i));
            run("mcopy -i " + img + " " + dir / "f ::F" + std::to_string(i));
        }
        if (c.catalog_exists) {
            test_tools::write_host(dir / "dat", old_pair.first);
            test_tools::write_host(dir / "sp", old_pair.second);
            run("mcopy -i " + img + " " + dir / "dat ::CAT.DAT");
            run("mcopy -i " + img + " " + dir / "sp ::CAT.SP");
        }
        // Deleted only after the catalog is in place, so the free slot lies before the pair, in
        // the first sector.
        if (c.then_deleted) run("mdel -i " + img + " ::" + c.then_deleted);
        const std::string original = test_tools::read_host(img);
        const auto before = c.catalog_exists ? old_pair : std::pair<std::string, std::string>{};

        RecordingStorage storage(original);
        auto volume = pc::FatVolume::mount(storage);
        ASSERT_TRUE(volume);
        ASSERT_TRUE(volume->write_files({{{}, "CAT.DAT", new_pair.first}, {{}, "CAT.SP", new_pair.second}}, {}));
        ASSERT_FALSE(storage.writes.empty());
        // k is the number of writes that reached the disk: 0 is the untouched image and the full
        // count the finished one, so n writes give n + 1 images to check.
        for (size_t k = 0; k <= storage.writes.size(); k++) {
            std::string crashed = original;
            for (size_t i = 0; i < k; i++)
                crashed.replace(storage.writes[i].first, storage.writes[i].second.size(), storage.writes[i].second);
            auto found = pair_on(crashed);
            // The old CAT.DAT beside the new CAT.SP, or the other way round, fails here, as does a
            // file cut short.
            EXPECT_TRUE(found == before || found == new_pair) << c.what << ", cut after write " << k;
            // What a crash leaves the next write puts right.
            test_tools::write_host(img, crashed);
            {
                pc::FileStorage again(img);
                auto v = pc::FatVolume::mount(again);
                ASSERT_TRUE(v);
                ASSERT_TRUE(v->write_files({{{}, "CAT.DAT", "next"}, {{}, "CAT.SP", "next sp"}}, {}));
            }
            EXPECT_TRUE(fsck_clean(img)) << c.what << ", cut after write " << k;
        }
        // The loop has left crashed and repaired images in this file, so the finished one is put
        // back for the last checks.
        test_tools::write_host(img, storage.bytes_);
        EXPECT_TRUE(fsck_clean(img)) << c.what;
        EXPECT_EQ(run("mtype -i " + img + " ::CAT.DAT"), new_pair.first) << c.what;
    }
}

TEST_F(FatImageTest, ACatalogLargerThanTheFreeSpaceIsWrittenInItsOwnPlace) {
    std::string img = image("tight.img");
    run("mkfs.fat -C " + img + " 360");
    test_tools::write_host(dir / "filler", std::string(300000, 'f'));
    test_tools::write_host(dir / "dat", std::string(31000, 'o'));
    run("mcopy -i " + img + " " + dir / "filler ::FILLER");
    run("mcopy -i " + img + " " + dir / "dat ::CAT.DAT");
    long free_before = mdir_free(img);
    // The new catalog must not fit beside the old one, or the write would have no need of the old
    // file's clusters. Of 354 clusters the filler takes 293 and CAT.DAT 31, which leaves 30, or
    // 30720 bytes.
    ASSERT_LT(free_before, 31000);
    {
        pc::FileStorage storage(img);
        auto volume = pc::FatVolume::mount(storage);
        // With 30720 bytes free this is 46360 bytes, or 46 clusters: more than the 30 free ones
        // but within the 61 that the old file and the free space make together. The refused write
        // below would need 65.
        ASSERT_TRUE(volume->write_files({{{}, "CAT.DAT", std::string(31000 + free_before / 2, 'n')}}, {}));
        // More than both the old file's room and the free space together is refused.
        EXPECT_FALSE(volume->write_files({{{}, "CAT.DAT", std::string(31000 + free_before + 4096, 'x')}}, {}));
    }
    EXPECT_TRUE(fsck_clean(img));
    // Also shows that the refused write left the earlier contents alone.
    EXPECT_EQ(run("mtype -i " + img + " ::CAT.DAT"), std::string(31000 + free_before / 2, 'n'));
    EXPECT_EQ(run("mtype -i " + img + " ::FILLER"), std::string(300000, 'f'));
}

TEST_F(FatImageTest, ClustersThatBelongToNothingAreFreedByTheNextWrite) {
    std::string img = make_sample("360");
    long free_before = mdir_free(img);
    {
        // A chain of three clusters near the end that no entry names, as a cut write leaves.
        std::string bytes = test_tools::read_host(img);
        // Mounted only to learn the cluster count; the chain is built in bytes and written to the
        // file afterwards.
        pc::FileStorage storage(img);
        auto volume = pc::FatVolume::mount(storage);
        pc::DiskSpace s = volume->space();
        // Clusters are numbered from 2, so the last one is the count plus 1: 355 for 354 clusters.
        uint32_t last = s.total_clusters + 1u;
        for (uint32_t n : {last - 2, last - 1, last}) {
            // Each entry names the next cluster, and 0xFFF ends the chain.
            uint16_t v = n == last ? 0xFFF : static_cast<uint16_t>(n + 1);
            for (size_t copy = 0; copy < 2; copy++) {
                // A 360K disk has two FATs of two sectors each after the boot sector. Entries are
                // 12 bits, so entry n starts at byte n * 3 / 2: for 355 that is 532, at 1044 in
                // the image for the first copy.
                size_t at = 512 + copy * 2 * 512 + n * 3 / 2;
                uint16_t old = static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
                // Two entries share the middle byte. An odd one has the upper 12 bits of the pair
                // read here and an even one the lower 12, so the 4 bits that belong to the
                // neighbour are kept.
                uint16_t now = (n & 1) ? static_cast<uint16_t>((old & 0x000F) | v << 4) : static_cast<uint16_t>((old & 0xF000) | v);
                bytes[at] = static_cast<char>(now & 0xFF);
                bytes[at + 1] = static_cast<char>(now >> 8);
            }
        }
        test_tools::write_host(img, bytes);
    }
    // Proves the damage took: mdir counts the three clusters as used.
    ASSERT_EQ(mdir_free(img), free_before - 3 * 1024);
    {
        pc::FileStorage storage(img);
        auto volume = pc::FatVolume::mount(storage);
        ASSERT_TRUE(volume->write_files({{{}, "NEW.TXT", "x"}}, {}));
    }
    EXPECT_TRUE(fsck_clean(img));
    // Only NEW.TXT's one cluster is missing now; had the stray chain stayed, it would be four.
    EXPECT_EQ(mdir_free(img), free_before - 1024);
}

}  // namespace
