// Makes the demo: four catalogued diskettes as images in <dir>/diskettes (a disk changer
// for drive B) and their catalog <dir>/CAT.DAT and <dir>/CAT.SP, as Create File would
// have written it. Usage: make_demo <dir>
#include "gemb/console/dates.h"
#include "gemb/store/record_store.h"
#include "pc/dos_names.h"
#include "pc/fat_format.h"
#include "pc/fat_image.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// One file of a diskette, and the source of both its directory entry and its catalog line. The
// size is the exact byte count written; a hidden file is catalogued like the others.
struct demo_file {
    const char* dir;   // "" for the root
    const char* name;
    int size;
    int year, month, day;
    bool hidden;
    const char* comment;
};

// The diskid serves as volume label, catalog key and part of the image's file name, so it has to
// be a valid DOS name of at most eight characters.
struct demo_diskette {
    const char* diskid;
    int kilobytes;
    std::vector<const char*> subdirectories;
    std::vector<demo_file> files;
};

// Table order decides the image numbers and the order of the catalog lines. A file's directory
// must also be listed in its diskette's subdirectories, which are made first.
const std::vector<demo_diskette> DISKETTES = {
    {"GAMES",
     360,
     {"SAVES"},
     {
         {"", "ADVENT.EXE", 28734, 1984, 3, 5, false, "Colossal cave"},
         {"", "ADVENT.DAT", 11234, 1984, 3, 5, false, "Cave descriptions"},
         {"", "CHESS.COM", 18322, 1983, 11, 20, false, "Plays a fair game"},
         {"", "ROGUE.EXE", 24310, 1985, 7, 1, false, ""},
         {"", "TETRIS.EXE", 19002, 1988, 4, 12, false, "Falling blocks"},
         {"", "README.DOC", 2210, 1985, 7, 2, false, ""},
         {"", "HISCORE.DAT", 512, 1986, 1, 9, true, "Hidden high scores"},
         {"SAVES", "CAVE1.SAV", 640, 1986, 1, 9, false, ""},
     }},
    {"UTILS",
     360,
     {},
     {
         {"", "SORT.EXE", 1632, 1985, 3, 8, false, "Sort filter"},
         {"", "FORMAT.COM", 6912, 1985, 3, 8, false, ""},
         {"", "CHKDSK.COM", 9435, 1985, 3, 8, false, "Use /V for fixed disks"},
         {"", "DEBUG.COM", 15611, 1985, 3, 8, false, ""},
         {"", "EDLIN.COM", 7389, 1985, 3, 8, false, "Line editor"},
         {"", "MORE.COM", 282, 1985, 3, 8, false, ""},
         {"", "FIND.EXE", 6403, 1985, 3, 8, false, ""},
         {"", "TREE.COM", 1513, 1985, 3, 8, false, ""},
         {"", "DISKCOPY.COM", 4165, 1985, 3, 8, false, ""},
         {"", "IBMBIO.COM", 4736, 1985, 3, 8, true, "System file"},
     }},
    {"LETTERS",
     360,
     {"OLD"},
     {
         {"", "AUNT.TXT", 2304, 1986, 12, 24, false, "Christmas letter"},
         {"", "BANK.TXT", 1100, 1987, 2, 3, false, "About the loan"},
         {"", "CLUB.TXT", 3500, 1987, 6, 15, false, "Newsletter draft"},
         {"", "INSURE.TXT", 900, 1988, 1, 30, false, ""},
         {"", "LANDLORD.TXT", 1400, 1988, 5, 5, false, "Heating again"},
         {"", "MEMO", 300, 1989, 9, 9, false, "No extension"},
         {"", "Y2K.TXT", 4100, 2003, 10, 1, false, "Written long after"},
         {"OLD", "1985.TXT", 800, 1985, 1, 1, false, ""},
     }},
    {"BASIC",
     180,
     {},
     {
         {"", "BANNER.BAS", 1822, 1983, 4, 1, false, "Prints big letters"},
         {"", "BIORHYTH.BAS", 3410, 1983, 5, 17, false, ""},
         {"", "CALENDAR.BAS", 2702, 1984, 1, 2, false, ""},
         {"", "HANGMAN.BAS", 4111, 1984, 8, 30, false, "Two players"},
         {"", "LUNAR.BAS", 2960, 1983, 9, 9, false, "Land on the moon"},
         {"", "MORTGAGE.BAS", 1204, 1985, 10, 10, false, ""},
         {"", "STARTREK.BAS", 14222, 1984, 2, 29, false, "Leap day"},
     }},
};

// Packs a date in the FAT layout: years since 1980 from bit 9, month from bit 5, day below. 8
// March 1985 is 5 << 9 | 3 << 5 | 8 = 2664. The time is fixed at 10:00, the hour starting at bit
// 11. Years before 1980 don't fit.
pc::DosStamp stamp(int year, int month, int day) {
    return {static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day), static_cast<uint16_t>(10 << 11)};
}

// A catalog line as Create File writes it.
std::string catalog_line(const std::string& name, const std::string& ext, const std::string& diskid, int month,
                         int day, int year, int size, const std::string& comment) {
    char buf[96];
    std::string y = year_text(year);
    // The widths add up to 60 characters, 62 with CR LF. The precisions cut long text, but a
    // number too wide for its field would lengthen the line and break the fixed record size.
    std::snprintf(buf, sizeof buf, "%-8.8s%-3.3s%-8.8s%2d%2d%2.2s%6d.%-28.28s\r\n", name.c_str(), ext.c_str(),
                  diskid.c_str(), month, day, y.c_str(), size, comment.c_str());
    return buf;
}

// Repeats a line naming the file until the size is reached, then cuts the excess. MORE.COM's line
// is 26 bytes, so 11 copies make 286 and are cut to 282.
std::string contents_of(const demo_file& f) {
    std::string text;
    std::string line = std::string(f.name) + " - demo contents\r\n";
    while (text.size() < static_cast<size_t>(f.size)) text += line;
    text.resize(static_cast<size_t>(f.size));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo <dir>\n");
        return 2;
    }
    namespace fs = std::filesystem;
    fs::path root = argv[1];
    fs::path shelf = root / "diskettes";
    // Everything in the diskettes directory is deleted, so images from an earlier run cannot mix
    // with the new set.
    fs::remove_all(shelf);
    fs::create_directories(shelf);

    std::string dat, sp;
    int number = 1;
    for (const demo_diskette& d : DISKETTES) {
        // The running number makes the second argument differ for each diskette; it is still the
        // number used in this diskette's image name, as it goes up only there.
        pc::MemoryStorage storage(pc::format_diskette(d.kilobytes, 0x19850000u + static_cast<uint32_t>(number)));
        auto volume = pc::FatVolume::mount(storage);
        if (!volume) return 1;
        std::string diskid = d.diskid;
        auto label = pc::fcb_form(diskid + ".LBL");
        volume->create_label(*label, stamp(1986, 1, 1));
        for (const char* sub : d.subdirectories) volume->make_directory({}, sub, stamp(1985, 6, 1));
        for (const demo_file& f : d.files) {
            pc::DirPath dir;
            if (*f.dir) dir.push_back(f.dir);
            // One call for each file, because the stamp applies to the whole call and the files
            // have different dates.
            if (!volume->write_files({{dir, f.name, contents_of(f)}}, stamp(f.year, f.month, f.day))) return 1;
            if (f.hidden) volume->set_attributes(dir, f.name, pc::DOS_HIDDEN | pc::DOS_ARCHIVE);
            if (*f.dir) continue;   // the catalog holds the root directory only
            std::string n = f.name, e;
            size_t dot = n.find('.');
            // The extension is taken before the name is cut, since both come from n. A name
            // without a dot, such as MEMO, leaves e empty, which prints as three blanks.
            if (dot != std::string::npos) e = n.substr(dot + 1), n = n.substr(0, dot);
            dat += catalog_line(n, e, diskid, f.month, f.day, f.year, f.size, f.comment);
        }
        // Each diskette's lines end with one for the diskette itself, its diskid as the name and
        // LBL as the extension.
        dat += catalog_line(diskid, "LBL", diskid, 0, 0, 1980, 0, "");
        // Asked only after the files are written, so that the figure includes what they and the
        // subdirectories take up.
        pc::DiskSpace s = volume->space();
        space_entry entry{};
        for (size_t i = 0; i < diskid.size() && i < 8; i++) entry.diskid[i] = diskid[i];
        // The product stays exact in a float: even a whole 360 KB diskette is 368,640 bytes, far
        // below 2^24.
        entry.set_bytes_free(float(s.free_clusters) * float(s.sectors_per_cluster) * float(s.bytes_per_sector));
        // The record goes out as its bytes in memory, so the layout of space_entry is the file
        // format of CAT.SP.
        sp.append(reinterpret_cast<const char*>(&entry), sizeof entry);
        char image_name[32];
        // Gives names such as 1-GAMES.img, and moves the number on for the next diskette.
        std::snprintf(image_name, sizeof image_name, "%d-%s.img", number++, d.diskid);
        std::ofstream out(shelf / image_name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(storage.bytes().data()), static_cast<std::streamsize>(storage.bytes().size()));
    }
    std::ofstream(root / "CAT.DAT", std::ios::binary) << dat;
    std::ofstream(root / "CAT.SP", std::ios::binary) << sp;
    // Dividing by the 62-byte line length gives the line count: 31 root files and 4 label lines
    // make 35.
    std::printf("demo: %zu catalog lines, %zu diskettes in %s\n", dat.size() / 62, DISKETTES.size(), shelf.c_str());
    return 0;
}
