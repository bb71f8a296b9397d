// The master data file and the space file: reading them into the record store and
// writing the store back.
//
// Master data file: one line per catalogued file, 60 characters and CR LF, no header.
// Space file: 12-byte entries (8 bytes DISKID, an IEEE 754 single little-endian), no
// header, read and written without line-end translation.
#pragma once

#include "gemb/store/record_store.h"

#include <string>
#include <vector>

enum read_mode {
    READ_INTERACTIVE,      // main menu: asks about appending and for a search argument
    READ_WHOLE,            // every line (Replace/Add)
    READ_EXCEPT_DELETED,   // every line whose DISKID is not in delete_list (Delete Diskid)
};

// 0 when the file was read, 1 when nothing was (Esc, no file, a file that cannot be read,
// or the user stopped); storage, the search argument and the subset flag are then as they
// were. A read cut short for want of room counts as a subset.
int read_catalog(read_mode mode);
int read_catalog_interactive();
// Writes storage back to both files, all or nothing. 0 when written, 1 when not.
int write_catalog();
void read_space_file(read_mode mode, bool append);
// Sets data_date_text from the master data file's directory entry.
int read_data_date();

// The lines of a master data file's bytes, each cut or blank-padded to 60 characters: CR,
// LF and CR LF all end a line; a last piece without a line end counts only when it is a
// whole line; a file with no line end in its first 62 bytes is read in 62-byte slots.
std::vector<std::string> catalog_lines(const std::string& data);
// The record of one such line, as Read in File takes it in.
catalog_record record_from_line(const std::string& line);

// True when a DISKID is one of the comma-separated items of delete_list (blanks around
// items dropped, empty items ignored). The DISKID is compared without its trailing blanks
// (a NUL counts as a blank), so "MY DISK" is not "MY".
bool diskid_in_delete_list(const char* diskid, int width);

// The progress box of reading and writing: a banner and "n of total".
void draw_progress_box(const char* banner, int total);
void show_progress(int count);
