// A directory listing in columns, names sorted and running down the columns.
#pragma once

constexpr int DIR_LIST_MAX = 256;

// Lists the host files matching `spec` (* and ? in its last part, matched without regard
// to case; names are shown as the host has them). A spec without wildcards is listed as
// itself. Writes at the cursor through the console.
void dir_list(const char* spec);

// Whether `name` matches the wildcard `pattern`; "*.*" matches every name, and a pattern
// ending in ".*" also matches the name without an extension.
bool wildcard_match(const char* pattern, const char* name);
