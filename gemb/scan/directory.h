// What gemb learns about the diskette in the cataloging drive: its files in directory
// order, its volume label, its free space, and how a directory entry becomes the fields
// of a catalog line.
#pragma once

#include "gemb/console/dos.h"

#include <cstdint>
#include <optional>
#include <string>

// One entry of a listing: a file of the root directory, or the volume label last.
struct dir_entry {
    std::string name;        // "NAME.EXT" as DOS returns it; "LABEL.LBL" for the label
    std::string name_part;   // up to 8 characters
    std::string ext_part;    // up to 3 characters; "LBL" for the label
    uint16_t date = 0;       // DOS date word; 0 for the label
    uint32_t size = 0;
};

// The progress of one listing; start each listing with a fresh one.
struct diskette_listing {
    find_buffer buffer;
    uint16_t first_call = 0;
    bool files_done = false;
    bool label_done = false;
};

// The next entry of the diskette in the cataloging drive: every normal, hidden and
// system file of its root directory in directory order (subdirectories and the label
// left out), then the volume label as one last entry with the extension "LBL". False
// when the listing has ended.
bool list_diskette(diskette_listing& listing, dir_entry& entry);

// A DOS date word as month, day and year counted from 1900 (1984 gives 84; a date word
// of 0 gives 0, 0 and 80).
struct dir_date {
    int month = 0;
    int day = 0;
    int year = 80;
};
dir_date decode_dir_date(uint16_t date);

// The size a record holds: the low 24 bits of the size, capped at 999999.
float decode_dir_size(uint32_t size);

// The bytes free on the cataloging drive, or nullopt when the diskette cannot be read.
std::optional<float> diskette_free_bytes();

// The text of a catalog line: the fields of the record layout and the line end "\n".
// The year is counted from 1900; the size is written "%6.0f.".
std::string catalog_line(const std::string& name, const std::string& ext, const std::string& diskid,
                         const dir_date& date, float size, const std::string& comment);
// The line of an entry of the diskette `diskid`.
std::string entry_line(const dir_entry& entry, const std::string& diskid, const std::string& comment);
// A DISKID blank-padded (or cut) to its 8 characters.
std::string padded_diskid(const std::string& diskid);
