// Damaged and hostile diskette images: a file on one reads whole or is a read error, an
// image that cannot be trusted does not mount, and nothing the program does to them
// crashes or hangs. The fixtures are inputs the fuzzer
// once found; they are replayed here.
#include "fuzz/exercise_image.h"
#include "gemb/console/dos.h"
#include "tests/gemb/store/catalog_fixture.h"
#include "tests/support/tmux_session.h"

#include <dirent.h>
#include <functional>

using test_tools::run;

namespace {

struct layout {
    size_t bps, spc, reserved, fats, root_entries, fat_sectors;
    size_t fat_at() const { return reserved * bps; }
    size_t root_at() const { return (reserved + fats * fat_sectors) * bps; }
    size_t data_at() const { return root_at() + root_entries * 32; }
    size_t cluster_at(size_t c) const { return data_at() + (c - 2) * spc * bps; }
};

uint16_t get16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
void put16(std::string& b, size_t at, uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}
layout layout_of(const std::string& b) {
    return {get16(b, 11), static_cast<uint8_t>(b[13]), get16(b, 14), static_cast<uint8_t>(b[16]), get16(b, 17), get16(b, 22)};
}
// Sets FAT12 entry n in every FAT copy.
void set_fat12(std::string& b, size_t n, uint16_t v) {
    layout l = layout_of(b);
    for (size_t f = 0; f < l.fats; f++) {
        size_t at = l.fat_at() + f * l.fat_sectors * l.bps + n * 3 / 2;
        uint16_t old = get16(b, at);
        put16(b, at, (n & 1) ? static_cast<uint16_t>((old & 0x000F) | v << 4) : static_cast<uint16_t>((old & 0xF000) | v));
    }
}

class HostileImageTest : public CatalogTest {
protected:
    // A 360K diskette holding BIG (3000 bytes, clusters 2-4) and SMALL.
    std::string sound_image() {
        std::string img = dir / "sound.img";
        run("rm -f " + img + " && mkfs.fat -C -n SOUND " + img + " 360");
        put_host_file("big", std::string(3000, 'b'));
        put_host_file("small", "small");
        run("mcopy -i " + img + " " + dir / "big ::BIG");
        run("mcopy -i " + img + " " + dir / "small ::SMALL");
        return test_tools::read_host(img);
    }
    std::optional<std::string> read_big(const std::string& bytes, const char* name = "BIG") {
        pc::MemoryStorage storage(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        auto v = pc::FatVolume::mount(storage);
        if (!v) return std::nullopt;
        std::string data;
        if (!v->read_file({}, name, data)) return std::string("(no file)");
        return data;
    }
};

TEST_F(HostileImageTest, DamageIsAReadErrorNeverAShortFile) {
    const std::string unreadable = "(no file)";
    const std::string sound = sound_image();
    ASSERT_EQ(layout_of(sound).spc, 2u);
    ASSERT_EQ(read_big(sound), std::string(3000, 'b'));
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        std::optional<std::string> big;   // what BIG reads as; nullopt: the image does not mount
    };
    const Case cases[] = {
        {"chain loops back", [](std::string& b) { set_fat12(b, 3, 2); }, unreadable},
        {"chain loops on itself", [](std::string& b) { set_fat12(b, 3, 3); }, unreadable},
        {"chain runs off the disk", [](std::string& b) { set_fat12(b, 3, 0xFF0); }, unreadable},
        {"chain points at a free cluster", [](std::string& b) { set_fat12(b, 2, 0); }, unreadable},
        {"chain ends a cluster early", [](std::string& b) { set_fat12(b, 3, 0xFFF); }, unreadable},
        {"size far beyond the chain",
         [](std::string& b) {
             layout l = layout_of(b);
             for (size_t at = l.root_at(); at < l.data_at(); at += 32)
                 if (b.compare(at, 3, "BIG") == 0) put16(b, at + 28, 0xFFFF), put16(b, at + 30, 0xFFFF);
         },
         unreadable},
        {"zero bytes per sector", [](std::string& b) { put16(b, 11, 0); }, std::nullopt},
        {"odd sectors per cluster", [](std::string& b) { b[13] = 3; }, std::nullopt},
        {"no FAT copies", [](std::string& b) { b[16] = 0; }, std::nullopt},
        {"reserved sectors past the end", [](std::string& b) { put16(b, 14, 0xFFFF); }, std::nullopt},
        {"root directory past the end", [](std::string& b) { put16(b, 17, 0xFFF0); }, std::nullopt},
        {"total sectors zero", [](std::string& b) { put16(b, 19, 0); }, std::nullopt},
        {"truncated in the data", [](std::string& b) { b.resize(layout_of(b).cluster_at(3)); }, std::nullopt},
        {"truncated after the root directory", [](std::string& b) { b.resize(layout_of(b).data_at()); }, std::nullopt},
        {"one byte short", [](std::string& b) { b.pop_back(); }, std::nullopt},
        {"chain longer than the size", [](std::string& b) { set_fat12(b, 4, 6); set_fat12(b, 6, 0xFFF); },
         std::string(3000, 'b')},
        {"truncated before the FAT", [](std::string& b) { b.resize(700); }, std::nullopt},
        {"garbage in the root directory",
         [](std::string& b) {
             layout l = layout_of(b);
             for (size_t at = l.root_at() + 64; at < l.data_at(); at++) b[at] = static_cast<char>(at * 37 % 251);
         },
         std::string(3000, 'b')},
    };
    for (const Case& c : cases) {
        std::string bytes = sound;
        c.damage(bytes);
        EXPECT_EQ(read_big(bytes), c.big) << c.what;
        fuzz::exercise_image(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
}

TEST_F(HostileImageTest, TheProgramSeesAnUnreadableDiskette) {
    // Zero bytes per sector; 4096, which makes the 360K image claim 2.9 MB.
    for (uint16_t bytes_per_sector : {0, 4096}) {
        std::string bytes = sound_image();
        put16(bytes, 11, bytes_per_sector);
        put_host_file("bad.img", bytes);
        map_drive('B', dir / "bad.img");
        uint16_t error = 0, bps, spc, free;
        drive_space(error, bps, spc, free, 1);
        EXPECT_EQ(error, DRIVE_ERROR) << bytes_per_sector;
        find_buffer buffer;
        uint16_t first = 0;
        std::string name, ext;
        EXPECT_EQ(dir_find("B:*.*", buffer, 6, first, name, ext), DOS_NO_MORE_FILES) << bytes_per_sector;
        std::string label;
        EXPECT_EQ(vol_label(2, label), DOS_NO_MORE_FILES) << bytes_per_sector;
        EXPECT_NE(vol_create("B:NEW.LBL"), 0) << bytes_per_sector;
        EXPECT_EQ(test_tools::read_host(dir / "bad.img"), bytes) << bytes_per_sector;
    }
}

TEST_F(HostileImageTest, WritingOnADamagedImageKeepsItWithinItself) {
    // A file whose chain is cross-linked into another: overwriting it must not free what
    // the new contents were given.
    std::string bytes = sound_image();
    set_fat12(bytes, 4, 5);   // BIG's last cluster now runs into SMALL's
    pc::MemoryStorage storage(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    auto v = pc::FatVolume::mount(storage);
    ASSERT_TRUE(v);
    ASSERT_TRUE(v->write_files({{{}, "BIG", std::string(5000, 'n')}}, {}));
    auto again = pc::FatVolume::mount(storage);
    std::string data;
    ASSERT_TRUE(again->read_file({}, "BIG", data));
    EXPECT_EQ(data, std::string(5000, 'n'));
    // The cluster BIG shared with SMALL was not freed, so no later write takes it.
    ASSERT_TRUE(again->write_files({{{}, "LATER", std::string(300000, 'l')}}, {}));
    ASSERT_TRUE(again->read_file({}, "SMALL", data));
    EXPECT_EQ(data, "small");
}

// Geometries that fsck.fat refuses do not mount: a boot sector that claims more sectors
// than the medium holds, or a root directory that ends inside a sector (mtools then sees
// an empty root, and a write would put a whole sector where the root has only part of one).
TEST_F(HostileImageTest, AGeometryThatMakesNoSenseDoesNotMount) {
    const std::string found =
        test_tools::read_host(std::string(SOURCE_DIR) + "/tests/gemb/fixtures/fat/fat-write-overflow.img");
    ASSERT_GT(found.size(), 1024u);
    struct Case {
        const char* what;
        std::function<std::string()> make;
        size_t base;   // where the file system starts
    };
    const Case cases[] = {
        {"the found image as it is: 4192 sectors claimed, 72 there", [&] { return found; }, 512},
        {"the found image grown to the size it claims: a root of 4 entries",
         [&] {
             std::string b = found;
             b.resize(512 + size_t(get16(b, 512 + 19)) * 512);
             return b;
         },
         512},
        {"a 1.44 MB diskette that says 4096 bytes per sector",
         [this] {
             std::string img = dir / "big.img";
             run("rm -f " + img + " && mkfs.fat -C " + img + " 1440");
             std::string b = test_tools::read_host(img);
             put16(b, 11, 4096);
             return b;
         },
         0},
        {"a 360K diskette with a root of 8 entries",
         [this] {
             std::string img = dir / "eight.img";
             run("rm -f " + img + " && mkfs.fat -C -r 16 " + img + " 360");
             std::string b = test_tools::read_host(img);
             put16(b, 17, 8);
             return b;
         },
         0},
    };
    for (const Case& c : cases) {
        const std::string bytes = c.make();
        put_host_file("fs.img", bytes.substr(c.base));
        int status = -1;
        std::string said = run("fsck.fat -n " + dir / "fs.img", &status);
        EXPECT_NE(status, 0) << c.what << ": fsck.fat took it\n" << said;
        pc::MemoryStorage storage(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        EXPECT_FALSE(pc::FatVolume::mount(storage)) << c.what;
        fuzz::exercise_image(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
}

// Create File on a 1.44 MB image whose boot sector says 4096 bytes per sector: the
// program says the diskette cannot be read, instead of cataloguing file data as a root.
TEST_F(HostileImageTest, CreateFileSaysADisketteThatClaimsTooMuchCannotBeRead) {
    std::string img = dir / "big.img";
    run("mkfs.fat -C -n BIGSECTORS " + img + " 1440");
    put_host_file("data", std::string(20000, 'x'));
    run("mcopy -i " + img + " " + dir / "data ::DATA");
    std::string bytes = test_tools::read_host(img);
    put16(bytes, 11, 4096);
    put_host_file("big.img", bytes);
    test_support::TmuxSession tmux("GEMB_DRIVE_B=" + test_support::shell_quote(img) + " " +
                                       test_support::built_program("GEMB_BIN", "gemb") + " CAT",
                                   dir.path());
    ASSERT_TRUE(tmux.wait_for("MAIN MENU", 20)) << tmux.capture();
    tmux.send("1");
    ASSERT_TRUE(tmux.wait_for("This option will erase File CAT.DAT", 20)) << tmux.capture();
    tmux.send("C");
    ASSERT_TRUE(tmux.wait_for("Insert Diskette in Drive B: and Press Enter", 20)) << tmux.capture();
    tmux.send("Enter");
    EXPECT_TRUE(tmux.wait_for("The Diskette Could not be Read, It may not be", 20)) << tmux.capture();
    EXPECT_EQ(test_tools::read_host(img), bytes);
}

TEST(FuzzFixtures, EveryFoundInputStillRunsThrough) {
    std::string dir = std::string(SOURCE_DIR) + "/tests/gemb/fixtures/fat";
    DIR* d = ::opendir(dir.c_str());
    ASSERT_TRUE(d);
    int replayed = 0;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name[0] == '.' || name.size() < 5 || name.compare(name.size() - 4, 4, ".img") != 0) continue;
        std::string bytes = test_tools::read_host(dir + "/" + name);
        fuzz::exercise_image_head(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        replayed++;
    }
    ::closedir(d);
    EXPECT_GT(replayed, 0);
}

// A seed that does not mount leaves the fuzzer outside the file system code.
TEST(FuzzFixtures, EverySeedMounts) {
    std::string dir = std::string(SOURCE_DIR) + "/fuzz/seeds";
    DIR* d = ::opendir(dir.c_str());
    ASSERT_TRUE(d);
    int seeds = 0;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name[0] == '.') continue;
        std::string bytes = test_tools::read_host(dir + "/" + name);
        EXPECT_TRUE(fuzz::exercise_image_head(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) << name;
        seeds++;
    }
    ::closedir(d);
    EXPECT_GE(seeds, 5);
}

}  // namespace
