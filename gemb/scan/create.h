// Create File: a new catalog built diskette by diskette from the cataloging drive; and
// Process Fixed Disk File: a master data file built from a CHKDSK /V listing.
//
// Both start the files afresh. What has been written stays when a later write fails, and
// it is always whole: the files are replaced as a pair holding whole diskettes (whole
// directories of the listing), never left with a torn line or entry. Create File writes
// while the user is waited for and at least every second; the listing at least every
// second; both at the end.
#pragma once

#include <optional>
#include <string>

enum create_mode {
    CREATE_DISKETTES,   // main menu "1. Create File"
    CREATE_FIXED_DISK,  // main menu "H. Process Fixed Disk File"
};

void create_catalog(create_mode mode);
int create_file();
int process_fixed_disk_file();

// The CREATE screen, with the Already Processed column empty.
void draw_create_screen();
// Sets current_diskid for the diskette in the drive (asking for it when the diskette has
// no label, labelling it when Auto Label is on) and adds it to the Already Processed
// column.
void identify_diskette();
void process_fixed_disk();

// The dialogue for a diskette that cannot be read: the dummy label entry line for the
// DISKID and comment typed, or nullopt when no DISKID was typed.
std::optional<std::string> ask_dummy_label_entry();

// The words of a CHKDSK /V listing, of any length, separated by white space.
class word_reader {
public:
    explicit word_reader(std::string text) : text_(std::move(text)) {}
    // False at the end of the text.
    bool next(std::string& word);

private:
    std::string text_;
    size_t at_ = 0;
};
