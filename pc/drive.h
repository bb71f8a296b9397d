// A drive backend: the interface every kind of drive (an image, a changer, a host folder)
// implements, and the DOS directory types it speaks in.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pc {

// DOS file attribute bits.
constexpr uint8_t DOS_READ_ONLY = 0x01, DOS_HIDDEN = 0x02, DOS_SYSTEM = 0x04, DOS_VOLUME = 0x08,
                  DOS_DIRECTORY = 0x10, DOS_ARCHIVE = 0x20;

// One directory entry. `name` is "NAME.EXT" (no full stop without an extension); for the
// volume label it is the 11 label characters as stored, blanks included.
struct DirEntry {
    std::string name;
    uint8_t attr = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t size = 0;
};

// What DOS's free-space call reports.
struct DiskSpace {
    uint16_t bytes_per_sector = 0;
    uint16_t sectors_per_cluster = 0;
    uint16_t free_clusters = 0;
    uint16_t total_clusters = 0;
};

// The DOS date and time words given to whatever a write creates or changes.
struct DosStamp {
    uint16_t date = 0;
    uint16_t time = 0;
};

// A directory path below the root, one upper-case 8.3 name per level.
using DirPath = std::vector<std::string>;

struct FileWrite {
    DirPath dir;
    std::string name;   // "NAME.EXT", upper case
    std::string data;
};

// What became of a write of files.
enum WriteOutcome {
    WRITE_FAILED = 0,   // nothing changed: the old files are as they were
    WRITE_DONE,         // the new files are in place
    // The new files are decided but could not all be put in place yet: that is finished
    // before the drive is next used, or at the next start; until then the files involved
    // cannot be read.
    WRITE_DECIDED,
};

// A drive backend. Every operation re-reads the medium, so a diskette changed behind the
// program's back is seen as it is now (while the medium is held, as it is after the
// program's last wait). Failures are `false`: the drive is not ready, the medium cannot
// be read, or the request cannot be carried out.
class Drive {
public:
    virtual ~Drive() = default;

    virtual bool ready() = 0;
    // Every entry of a directory, the volume label and subdirectories included, "." and
    // ".." left out.
    virtual bool list(const DirPath& dir, std::vector<DirEntry>& out) = 0;
    virtual bool space(DiskSpace& out) = 0;
    virtual bool read_file(const DirPath& dir, const std::string& name, std::string& data) = 0;
    // Hands a file to `take` piece by piece, in order; false when it cannot be read or
    // `take` answered false. Drives that can stream a file do not hold it whole.
    virtual bool read_file_pieces(const DirPath& dir, const std::string& name,
                                  const std::function<bool(const char*, size_t)>& take) {
        std::string data;
        return read_file(dir, name, data) && take(data.data(), data.size());
    }
    // Writes all the files or none: on failure every file is as it was before, and a crash
    // at any point leaves either all the old files or all the new ones once recover() has
    // run (at the next start). A symbolic link is written through to its target.
    virtual WriteOutcome write_files(const std::vector<FileWrite>& files) = 0;
    // Creates the volume label (11 characters); fails when there is one already.
    virtual bool create_label(const std::array<char, 11>& label) = 0;
    // Renames, in `dir`, every entry whose kind `volume` selects (the volume label, or
    // plain files) and whose name matches `pattern`; a '?' in `new_name` keeps the old
    // character. Returns the number renamed, or -1 on failure.
    virtual int rename(const DirPath& dir, const std::array<char, 11>& pattern,
                       const std::array<char, 11>& new_name, bool volume) = 0;
    // The user was asked to put in another diskette.
    virtual void diskette_change_requested() {}
    // While held, the medium is taken to stay as the drive last looked at it, as long as
    // the program has not waited since (pc/waits.h): an image file is looked at once for a
    // run of operations instead of before each. A write, or a wait, ends what was seen.
    virtual void hold_medium(bool) {}
    // Finishes or throws away what a replacement interrupted by a crash left behind.
    virtual void recover() {}
    // The host folder that `dir` is, as its canonical path; empty on a diskette.
    virtual std::string host_folder(const DirPath&) { return {}; }
};

}  // namespace pc
