// The catalog read from the shell: the whole of it as CSV or JSON lines, or the records
// that match a text, as aligned columns.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// The exit statuses of the shell modes, as grep has them.
constexpr int SHELL_OK = 0, SHELL_NONE = 1, SHELL_ERROR = 2;

// Writes every record of the catalog `master` (its .DAT and .SP) to `out` as "csv"
// (RFC 4180, a header row) or "json" (an object a line). SHELL_OK, or SHELL_ERROR with
// what is wrong said on stderr.
int export_catalog(const std::string& format, const std::string& master, std::FILE* out);

// True when a record's name.ext, DISKID or comment holds `text`, case-blind; a text with
// * or ? is a pattern instead: name.ext matched as the search argument matches it, the
// DISKID and the comment matched whole (* any run of characters, ? any one).
struct find_query {
    explicit find_query(const std::string& text_utf8);
    bool matches(std::string_view name, std::string_view ext, std::string_view diskid,
                 std::string_view comment) const;

private:
    std::string text_;   // CP437, upper case
    bool pattern_ = false;
    std::string name_pattern_, ext_pattern_;
};

// Prints the records of `master` that match `text`: SHELL_OK when some did, SHELL_NONE
// when none did, SHELL_ERROR when the catalog could not be read.
int find_records(const std::string& text, const std::string& master, std::FILE* out);
