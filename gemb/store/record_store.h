// The record store: every catalog record and space entry in storage, the work tables of
// label and insert printing, and the run-wide names. Allocated once at start.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One line of the master data file, byte for byte: fixed-width, blank-padded fields, no
// NUL terminators, numbers right-aligned so that byte order is numeric order.
struct catalog_record {
    std::array<char, 8> name;
    std::array<char, 3> ext;
    std::array<char, 8> diskid;
    std::array<char, 2> month;
    std::array<char, 2> day;
    std::array<char, 2> year;
    std::array<char, 7> size;
    std::array<char, 28> comment;
    char line_end;     // '\n' as read; 'D' when marked for deletion
    char unused;       // the 62nd byte of the slot is never read or written
};
static_assert(sizeof(catalog_record) == 62);

constexpr char DELETE_MARK = 'D';
constexpr int RECORD_LINE_LENGTH = 62;   // the line in the file, line end included

// The free space of one diskette: a DISKID and an IEEE 754 single, little-endian.
struct space_entry {
    std::array<char, 8> diskid;
    std::array<uint8_t, 4> bytes_free_le;

    float bytes_free() const;
    void set_bytes_free(float value);
};
static_assert(sizeof(space_entry) == 12);

constexpr int INSERT_NAME_ENTRIES = 115, INSERT_NAME_SIZE = 13;
constexpr int LABEL_NAME_ENTRIES = 60, LABEL_NAME_SIZE = 9;

// At most one flag is set: the order the records were last sorted in.
struct sort_indicator {
    bool name = false, date = false, diskid = false, comment = false, ext = false;
    void clear() { *this = sort_indicator{}; }
};

struct record_store {
    std::vector<catalog_record> records;      // record_capacity slots
    uint16_t record_capacity = 0;
    int16_t last_record = -1;                 // -1: empty
    std::vector<space_entry> spaces;          // space_capacity entries
    uint16_t space_capacity = 0;
    int16_t last_space = -1;
    std::vector<std::array<char, INSERT_NAME_SIZE>> insert_names;
    std::vector<std::array<char, LABEL_NAME_SIZE>> label_names;

    std::string master_name;       // up to 10 characters, upper case
    std::string data_file_name;    // master_name + ".DAT"
    std::string space_file_name;   // master_name + ".SP"
    std::string catalog_drive = "B";
    std::string current_diskid;
    std::string data_date_text;    // mm/dd/yy of the master data file
    std::string delete_list;

    // Kept beside the store for the operations that read and print it.
    sort_indicator sorted_by;
    bool comments_edited = false;
    bool subset = false;            // storage holds only what matched a search argument
    std::string search_argument;
    int lines_per_page = 60;
    int label_spacing = 12;
};

record_store& store();

constexpr int MASTER_NAME_MAX = 10;
// Bytes kept free for the other tables and buffers when the record array is sized.
constexpr unsigned STORE_RESERVE_BYTES = 5850;

// (free memory - 5850) / 62 in unsigned 16-bit arithmetic.
uint16_t capacity_for(uint16_t free_memory);
// Sizes and allocates every table of the store (zero-filled) and empties it.
void allocate_store(uint16_t free_memory);
// Upper-cases master_name and derives the two file names from it.
void make_file_names();
