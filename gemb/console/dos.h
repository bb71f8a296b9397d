// The DOS and printer services of gemb, with DOS's results: 12h for no (more) entries,
// FFFFh for a drive that cannot be read, 0 for a ready printer. Files are named by DOS
// paths; the pc layer decides what stands behind each drive.
#pragma once

#include "pc/drives.h"
#include "pc/printer.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr int DOS_NO_MORE_FILES = 0x12;
constexpr int DOS_ACCESS_DENIED = 5;
constexpr uint16_t DRIVE_ERROR = 0xFFFF;

// What a successful dir_find leaves, and the search it is part of.
struct find_buffer {
    uint8_t attribute = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t size = 0;
    std::string name;                    // "NAME.EXT" as DOS returns it
    std::vector<pc::DirEntry> pending;   // what find-next still has to hand out
    size_t next = 0;
};

// Find-first when `first_call` is 0 (it becomes 1), else find-next. Returns 12h when there
// is no further entry (also when the drive or directory cannot be read), leaving the
// outputs as they were; otherwise 0 with the name split at the full stop.
int dir_find(const std::string& pattern, find_buffer& buffer, uint16_t attr_mask, uint16_t& first_call,
             std::string& name, std::string& ext);

// The volume label of drive `drive_number` (1 = A, 0 = default): its first 8 characters
// cut at the first blank. Returns 12h when there is none.
int vol_label(int drive_number, std::string& label);

// Creates the volume label named by "B:GAMES.LBL" (drive, then name and extension). Returns
// 0 when it was made, else a DOS error code; nothing is left open either way.
int vol_create(const std::string& name);

// The extended file control block of a rename.
struct rename_block {
    uint8_t attribute = 0;   // 08h renames the volume label, 00h plain files
    uint8_t drive = 0;       // 1 = A, 0 = default
    std::array<char, 8> name{};
    std::array<char, 3> ext{};
    std::array<char, 8> new_name{};
    std::array<char, 3> new_ext{};
};
// Returns 0 when renamed, FFh when nothing was found or the rename failed.
int fcb_rename(const rename_block& block);

struct file_control_block {
    uint8_t drive = 0;   // 1 = A, 0 = default
    std::array<char, 8> name{};
    std::array<char, 3> ext{};
};
// Parses a file name into a control block: upper case, blank-padded, '*' filling the rest
// of its part with '?'. Returns 0 (no wild cards), 1 (wild cards) or FFh (bad drive).
int parse_name(file_control_block& fcb, const std::string& text);

// Free space of drive `drive` (0 = A). Never asks the user anything: a drive that is not
// ready sets `error` to FFFFh at once.
int drive_space(uint16_t& error, uint16_t& bytes_per_sector, uint16_t& sectors_per_cluster, uint16_t& free_clusters,
                int drive);

// Whether the root directory of drive `drive` (0 = A) can be read at all, an empty one
// included; dir_find cannot tell an empty directory from one that failed to read.
bool root_readable(int drive);

// The user is asked to put another diskette into a drive (a disk changer moves on).
void diskette_change_requested(const std::string& drive_letter);

// The DOS calls that read one diskette after its prompt (free space, label, files) take
// it to stay in the drive while this lives: the drive looks at its medium once, and again
// only after the program has waited for the user, instead of at every call.
class diskette_hold {
public:
    explicit diskette_hold(const std::string& drive_letter);

private:
    std::optional<pc::MediumHold> hold_;
};

// 0 when LPT1 is ready, anything else when it is not.
int prn_status();
int prn_init();

// Today's date as month, day and year, two characters each.
int date_text(std::string& out);
void trim_right(std::string& text);
// A blank-padded field as a string that ends at its first blank.
std::string field_copy(const char* source, int count);
int text_index(const std::string& text, const std::string& pattern);
// A number through a printf format ("%4d"), as the screens and files show it.
std::string formatted(const char* format, int n);
// The text in upper case, as DOS names and DISKIDs are kept.
std::string upper(std::string text);

// The write-error screen; the caller then abandons its operation.
int report_write_error();
// The screen of a write that was decided but could not be finished: the new files are
// saved and are put in place before the drive is next used, or at the next start.
int report_write_pending();

// Whole files by DOS path. `text` translates line ends (CR LF on disk).
bool dos_read_file(const std::string& path, std::string& data, bool text);
// Writes all the files or none of them: a failure leaves every one as it was.
pc::WriteOutcome dos_write_files(const std::vector<pc::DosFileWrite>& files);
// The same, taking the files' data over instead of copying it.
pc::WriteOutcome dos_write_files(std::vector<pc::DosFileWrite>&& files);

// An output file that may be a printer device: bytes to PRN or LPTn go out as they are
// written; a file is written whole, in place of the old one, when it is closed.
class dos_output {
public:
    bool open(const std::string& path, bool text);
    bool write(const std::string& bytes);
    // False when anything written was lost.
    bool close();

private:
    pc::PrinterStream printer_;
    std::string path_;
    std::string data_;
    bool text_ = false;
    bool open_ = false;
    bool failed_ = false;
};
