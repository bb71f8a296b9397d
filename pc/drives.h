// DOS drives: each drive letter stands for a diskette image, a changer of images or a host
// directory; a path without a letter is on the default drive, the current host directory.
// Program code names files by DOS paths and never sees the host paths behind them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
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

// The 11-character blank-padded form of a name ("CAT.DAT" -> "CAT     DAT"); nullopt
// when it is not a valid 8.3 name. `wild` lets '*' and '?' through ('*' becomes '?' to
// the end of its part).
std::optional<std::array<char, 11>> fcb_form(const std::string& name, bool wild = false);
// "NAME.EXT" from the 11-character form.
std::string dotted_form(const std::array<char, 11>& fcb);
// DOS wild-card match of two 11-character forms: '?' in the pattern matches any one.
bool fcb_match(const std::array<char, 11>& pattern, const std::array<char, 11>& name);

// The stamp of this moment by the machine's clock.
DosStamp dos_stamp_now();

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
// program's back is seen as it is now. Failures are `false`: the drive is not ready, the
// medium cannot be read, or the request cannot be carried out.
class Drive {
public:
    virtual ~Drive() = default;

    virtual bool ready() = 0;
    // Every entry of a directory, the volume label and subdirectories included, "." and
    // ".." left out.
    virtual bool list(const DirPath& dir, std::vector<DirEntry>& out) = 0;
    virtual bool space(DiskSpace& out) = 0;
    virtual bool read_file(const DirPath& dir, const std::string& name, std::string& data) = 0;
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
    // Finishes or throws away what a replacement interrupted by a crash left behind.
    virtual void recover() {}
};

// The drive of a letter ('A'..'Z', any case), or of the default drive for 0. An unmapped
// letter gives a drive that is never ready. The drives are made once per process from the
// GEMB_DRIVE_<L> variables.
Drive& drive(char letter);
// Forgets every drive, so that the next use reads the variables again (tests).
void reset_drives();

// At program start, before the terminal is taken: makes the drives of the GEMB_DRIVE_<L>
// variables (saying on stderr how a folder of mixed files was taken) and finishes or
// throws away the replacements that a crash interrupted on them and on the default drive.
void start_drives();

// The user was asked to change the diskette in a drive: a disk changer puts in its next
// image; other drives do nothing.
void diskette_change_requested(char letter);

// A DOS path taken apart: drive letter (0 for the default drive), the directories and
// the last component as typed (upper case, possibly with wild cards).
struct DosPath {
    char letter = 0;
    DirPath dir;
    std::string name;
};
// Splits "B:\DOS\SORT.EXE", "A:contents", "CAT.DAT"; nullopt for a malformed path.
std::optional<DosPath> split_dos_path(const std::string& path);

// Reads a whole file by its DOS path. `text` turns CR LF into LF.
bool read_dos_file(const std::string& path, std::string& data, bool text);
// Writes whole files by DOS path, all or none (files on one drive go together). `text`
// turns each LF into CR LF.
struct DosFileWrite {
    std::string path;
    std::string data;
    bool text = false;
};
WriteOutcome write_dos_files(const std::vector<DosFileWrite>& files);

// Line ends for DOS text files.
std::string to_crlf(const std::string& text);
std::string from_crlf(const std::string& text);

// Backends, for tests and for the demo maker.
std::unique_ptr<Drive> make_image_drive(const std::string& host_path);
std::unique_ptr<Drive> make_changer_drive(const std::string& host_dir);
std::unique_ptr<Drive> make_host_directory_drive(const std::string& host_dir);
std::unique_ptr<Drive> make_absent_drive();

}  // namespace pc
