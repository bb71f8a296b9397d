// DOS drives: each drive letter stands for a diskette image, a changer of images or a host
// directory; a path without a letter is on the default drive, the current host directory.
// Program code names files by DOS paths and never sees the host paths behind them.
#pragma once

#include "pc/drive.h"

#include <memory>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// The stamp of this moment by the machine's clock.
DosStamp dos_stamp_now();

// The drive of a letter ('A'..'Z', any case), or of the default drive for 0. An unmapped
// letter gives a drive that is never ready. The drives are made once per process from the
// GEMB_DRIVE_<L> variables.
Drive& drive(char letter);
// Puts `backend` in as the drive of a letter, in place of what its variable made.
void set_drive(char letter, std::unique_ptr<Drive> backend);
// Forgets every drive, so that the next use reads the variables again (tests).
void reset_drives();

// At program start, before the terminal is taken: makes the drives of the GEMB_DRIVE_<L>
// variables (saying on stderr how a folder of mixed files was taken) and finishes or
// throws away the replacements that a crash interrupted on them and on the default drive.
void start_drives();

// The user was asked to change the diskette in a drive: a disk changer puts in its next
// image; other drives do nothing.
void diskette_change_requested(char letter);

// Holds the diskette in a drive (see Drive::hold_medium) for the life of the object: the
// run of DOS calls that reads one diskette between two prompts.
class MediumHold {
public:
    explicit MediumHold(char letter);
    ~MediumHold();
    MediumHold(const MediumHold&) = delete;
    MediumHold& operator=(const MediumHold&) = delete;

private:
    char letter_;
};

// A DOS path taken apart: drive letter (0 for the default drive), the directories and
// the last component as typed (upper case, possibly with wild cards).
struct DosPath {
    char letter = 0;
    DirPath dir;
    std::string name;
};
// Splits "B:\DOS\SORT.EXE", "A:contents", "CAT.DAT"; nullopt for a malformed path. "."
// folders are dropped and ".." takes the one before it away; only the default drive's
// current folder has a parent, so its paths may begin with "..".
std::optional<DosPath> split_dos_path(const std::string& path);

// Whether a drive letter is mapped by its GEMB_DRIVE_<L> variable (the default drive, 0,
// always is).
bool drive_mapped(char letter);
// Whether two DOS paths name one file, as DOS resolves them: names cut to 8.3 in upper
// case, "." and ".." taken, and host folders reached by other drives or ways compared.
bool same_dos_file(const std::string& a, const std::string& b);

// Reads a whole file by its DOS path. `text` turns CR LF into LF.
bool read_dos_file(const std::string& path, std::string& data, bool text);
// Reads a file by its DOS path piece by piece (see Drive::read_file_pieces), as it is.
bool read_dos_file_pieces(const std::string& path, const std::function<bool(const char*, size_t)>& take);
// Writes whole files by DOS path, all or none (files on one drive go together). `text`
// turns each LF into CR LF.
struct DosFileWrite {
    std::string path;
    std::string data;
    bool text = false;
};
WriteOutcome write_dos_files(const std::vector<DosFileWrite>& files);
// The same, taking the files' data over instead of copying it.
WriteOutcome write_dos_files(std::vector<DosFileWrite>&& files);

// Line ends for DOS text files.
std::string to_crlf(const std::string& text);
std::string from_crlf(const std::string& text);

// Backends, for tests and for the demo maker.
// An image file: raw sectors as gemb writes them, or a format libdsk reads (read-only).
std::unique_ptr<Drive> make_image_drive(const std::string& host_path);
// An image file read as it is now, once, for a run over a shelf that writes to none of
// it: read-only.
std::unique_ptr<Drive> make_image_snapshot_drive(const std::string& host_path);
// A read-only diskette of the raw sectors given (an image taken out of an archive).
std::unique_ptr<Drive> make_sectors_drive(std::vector<uint8_t> sectors);
std::unique_ptr<Drive> make_changer_drive(const std::string& host_dir);
std::unique_ptr<Drive> make_host_directory_drive(const std::string& host_dir);
std::unique_ptr<Drive> make_absent_drive();

}  // namespace pc
