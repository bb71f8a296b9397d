// Diskettes in other image formats and inside archives, made by the tools that make them
// (dsktrans, zip, 7z, tar, gzip, and tools/raw_to_imd.py checked by libdsk): read as the
// raw image they were made from, never written, and refused whole when damaged.
#include "pc/drives.h"
#include "pc/machine.h"

#include "../support/host_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using test_tools::read_host;
using test_tools::run;
using test_tools::ScratchDir;
using test_tools::write_host;

// Checks that diskettes in other image formats, or packed in archives, show the same contents as
// the raw image they came from. The fixture makes a small raw.img in a scratch folder and runs the
// converters and archivers there. A drive's root entries and free space are turned into one
// string, so a converted image is compared with the raw one by comparing strings, and a drive that
// can't be read gives "unreadable". The last test steps a changer through a folder of images and
// archives and compares the whole sequence.
struct Fixture {
    ScratchDir dir;
    Fixture() {
        int status = -1;
        std::string log = run("cd " + dir.path() + " && mkdir f && echo hello > f/A.TXT && echo world > f/README && " +
                                  "mkfs.fat -C -n FORMATS raw.img 360 >/dev/null && mcopy -m -i raw.img f/A.TXT f/README ::",
                              &status);
        EXPECT_EQ(status, 0) << log;
    }
    std::string operator/(const std::string& name) const { return dir / name; }
    // Runs a shell command in the fixture's folder; its status.
    int sh(const std::string& command) const {
        int status = -1;
        // Each command gets its own shell, so the cd is repeated and the commands can use bare
        // file names. Steps joined with && stop at the first failure, whose status is returned.
        std::string log = run("cd " + dir.path() + " && " + command, &status);
        EXPECT_EQ(status, 0) << command << "\n" << log;
        return status;
    }
};

// What a drive shows of a diskette: its root's entries and its free space.
std::string listing_of(pc::Drive& d) {
    std::vector<pc::DirEntry> entries;
    pc::DiskSpace space;
    // Both calls must succeed; a drive that lists its root but can't tell its free space counts as
    // unreadable too.
    if (!d.list({}, entries) || !d.space(space)) return "unreadable";
    std::string out;
    for (const pc::DirEntry& e : entries)
        out += e.name + " " + std::to_string(e.attr) + " " + std::to_string(e.date) + " " + std::to_string(e.size) + "\n";
    return out + std::to_string(space.free_clusters * space.sectors_per_cluster * space.bytes_per_sector);
}

struct FormatCase {
    const char* file;
    const char* made_by;   // a command in the fixture's folder that makes `file` from raw.img
};

// SOURCE_DIR is a string literal joined to the command at compile time. A difference found by cmp
// makes the command fail, and the test stops there.
const FormatCase FORMATS[] = {
    {"t.td0", "dsktrans -itype raw -otype tele raw.img t.td0 >/dev/null"},
    {"t.cqm", "dsktrans -itype raw -otype copyqm raw.img t.cqm >/dev/null"},
    // libdsk reads the converter's file back to the very bytes it was made from.
    {"t.imd", SOURCE_DIR "/tools/raw_to_imd.py raw.img t.imd && dsktrans -itype imd -otype raw t.imd back.raw >/dev/null "
              "&& cmp raw.img back.raw"},
};

TEST(ForeignImages, EachFormatReadsAsTheRawImageItWasMadeFromAndIsNeverWritten) {
    Fixture fx;
    std::string raw = listing_of(*pc::make_image_drive(fx / "raw.img"));
    // Otherwise a converted image that can't be read would match a raw one that can't be read, and
    // the test would pass.
    ASSERT_NE(raw, "unreadable");
    // 360448 bytes are 352 clusters of 1024: the disk has 354, and the two short files take one
    // each.
    EXPECT_NE(run("mdir -i " + (fx / "raw.img") + " ::").find("360 448 bytes free"), std::string::npos);
    for (const FormatCase& c : FORMATS) {
        ASSERT_EQ(fx.sh(c.made_by), 0);
        auto d = pc::make_image_drive(fx / c.file);
        EXPECT_EQ(listing_of(*d), raw) << c.file;
        std::string data;
        EXPECT_TRUE(d->read_file({}, "A.TXT", data)) << c.file;
        EXPECT_EQ(data, "hello\n") << c.file;

        const std::string before = read_host(fx / c.file);
        // The three ways to change a diskette report refusal differently: WRITE_FAILED, false and
        // -1. The file is compared afterwards, since a refusal alone doesn't prove that nothing
        // was written.
        EXPECT_EQ(d->write_files({{{}, "NEW.TXT", "new"}}), pc::WRITE_FAILED) << c.file;
        EXPECT_FALSE(d->create_label({'N', 'E', 'W', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '})) << c.file;
        EXPECT_EQ(d->rename({}, {'A', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 'T', 'X', 'T'},
                            {'B', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 'T', 'X', 'T'}, false),
                  -1)
            << c.file;
        EXPECT_EQ(read_host(fx / c.file), before) << c.file << " was written";
    }
}

TEST(ForeignImages, DamagedImagesAndArchivesAreUnreadableDiskettes) {
    Fixture fx;
    fx.sh("dsktrans -itype raw -otype tele raw.img t.td0 >/dev/null && dsktrans -itype raw -otype copyqm raw.img t.cqm "
          ">/dev/null && " SOURCE_DIR "/tools/raw_to_imd.py raw.img t.imd && zip -q -0 z.zip raw.img");
    const std::string td0 = read_host(fx / "t.td0"), cqm = read_host(fx / "t.cqm"), imd = read_host(fx / "t.imd");
    std::string flipped = imd;
    // Starting at byte 60 leaves the "IMD " signature whole, so the file still looks like its
    // format and the damage lies further in. XOR with a nonzero value changes each byte it
    // touches.
    for (size_t i = 60; i < flipped.size(); i += 97) flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    // The cuts fall in the middle of the data, after the first 12 bytes, and right after a bare
    // signature.
    const std::pair<const char*, std::string> damaged[] = {
        {"half.td0", td0.substr(0, td0.size() / 2)},
        {"head.td0", td0.substr(0, 12)},
        {"half.cqm", cqm.substr(0, cqm.size() / 2)},
        {"half.imd", imd.substr(0, imd.size() / 2)},
        {"flipped.imd", flipped},
        {"only.imd", "IMD "},
    };
    for (const auto& [name, bytes] : damaged) {
        write_host(fx / name, bytes);
        EXPECT_EQ(listing_of(*pc::make_image_drive(fx / name)), "unreadable") << name;
    }
    // A cut archive on a shelf holds no diskette.
    fx.sh("mkdir shelf && head -c 2000 z.zip > shelf/cut.zip");
    // A zip keeps its central directory at the end, so the first 2000 bytes have lost it. The
    // changer then has nothing to put in and isn't ready.
    EXPECT_FALSE(pc::make_changer_drive(fx / "shelf")->ready());
}

TEST(ForeignImages, AChangerPutsInEachImageOfAnArchiveAndLeavesItsOtherFilesOut) {
    Fixture fx;
    fx.sh("mkdir shelf && mkfs.fat -C -n SECOND two.img 720 >/dev/null && echo notes > notes.txt && "
          "zip -q shelf/a.zip raw.img notes.txt two.img && 7z a -bd -bso0 shelf/b.7z raw.img >/dev/null && "
          "tar czf shelf/c.tar.gz two.img && gzip -c raw.img > shelf/d.img.gz && "
          "dsktrans -itype raw -otype tele raw.img shelf/e.td0 >/dev/null");
    const std::string raw = listing_of(*pc::make_image_drive(fx / "raw.img")),
                      two = listing_of(*pc::make_image_drive(fx / "two.img"));
    auto changer = pc::make_changer_drive(fx / "shelf");
    std::vector<std::string> seen;
    // The shelf holds six images, so the seventh step looks past the last one.
    for (int i = 0; i < 7; i++) {
        seen.push_back(listing_of(*changer));
        changer->diskette_change_requested();
    }
    // Files are taken in name order and images in their order within an archive: a.zip gives raw
    // and two, b.7z raw, c.tar.gz two, d.img.gz and e.td0 raw. notes.txt takes no place, and after
    // the last image the drive is empty.
    const std::vector<std::string> want = {raw, two, raw, two, raw, raw, "unreadable"};
    EXPECT_EQ(seen, want);
}

}  // namespace
