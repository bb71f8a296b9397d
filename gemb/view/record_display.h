// The two read-only list screens: Display Records and the Diskette Space Summary. Each
// pages through storage with PgUp and PgDn and returns on Esc.
#pragma once

#include <string>

int show_records();
int show_space();
// Clears the screen and writes the data heading line (row 1).
int show_data_heading();
// The key help line on row 25; discards type-ahead.
int show_scroll_keys();

struct catalog_record;
struct space_entry;
// A record as one line of the record list (72 characters).
std::string record_line(const catalog_record& r);
// A space entry as one line of the space summary.
std::string space_line(const space_entry& e);
