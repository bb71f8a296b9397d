// Reading a master data file from start to end one line at a time, for the modes that
// work from the shell: nothing but the line being read is held, so a catalog of any size
// is read in the same memory. Every line is checked, and the first one that is not a
// catalog line stops the reading with what is wrong with it.
#pragma once

#include "gemb/store/record_store.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The fields of a line as the shell shows them: texts without their blank padding, in
// CP437 still, viewing the line they came from; the date as numbers (month and day 0 on a
// label entry).
struct record_fields {
    std::string_view name, ext, diskid, comment;
    int year = 0, month = 0, day = 0;
    long size = 0;
};

// The fields of a 60-character line, or nullopt with `why` set when a field holds what no
// writer of the catalog writes.
std::optional<record_fields> fields_of_line(std::string_view line, std::string& why);
// The same into `f` (all of it set when true), for a reader of many lines.
bool read_fields(std::string_view line, record_fields& f, std::string& why);

// Hands every line of the master data file `dos_path` (60 characters, its line end
// dropped) to `take`, in file order; the views last for the call. Returns an empty text
// when the whole file was read, else what stopped it ("CAT.DAT: line 7 ...").
std::string stream_catalog(const std::string& dos_path,
                           const std::function<void(std::string_view line, const record_fields&)>& take);

// The bytes free of every diskette of a space file, by DISKID as the space file keys it
// (up to its first blank or NUL); the first entry of a DISKID wins, as it is the newest.
class free_bytes_table {
public:
    // The bytes free of the diskette a record's DISKID names, or nullopt.
    std::optional<float> find(std::string_view diskid) const;

private:
    friend free_bytes_table read_free_bytes(const std::string& dos_path);
    // A key is the eight bytes of a DISKID up to its first blank or NUL, the rest 0, the
    // first byte highest; the entries are sorted by key, one a key.
    std::vector<std::pair<uint64_t, float>> entries_;
    mutable size_t next_ = 0;   // the entry after the last one found
};

// The table of a space file; an absent space file gives an empty table.
free_bytes_table read_free_bytes(const std::string& dos_path);
// The key of a DISKID in a space file: its text up to its first blank or NUL.
std::string space_key(std::string_view diskid);

// The UTF-8 of a CP437 byte: its bytes (4 may be read) and how many of them count.
const char* cp437_utf8_bytes(uint8_t b);
size_t cp437_utf8_length(uint8_t b);
// CP437 text as UTF-8, appended to `out`.
void append_utf8(std::string& out, std::string_view cp437);
std::string utf8_of(std::string_view cp437);
// The date as YYYY-MM-DD appended to `out`, or nothing when the line has none (a label
// entry's 0/0).
void append_iso_date(std::string& out, const record_fields& f);
std::string iso_date(const record_fields& f);
