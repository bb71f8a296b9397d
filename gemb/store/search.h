// The search argument: the file-name pattern typed when a master data file is read in,
// which decides which records stay in storage. The text and the subset flag live in the
// record store; the patterns made from the text live here.
#pragma once

#include <array>
#include <string>

struct search_patterns {
    std::array<char, 8> name;
    std::array<char, 3> ext;
};

search_patterns& search();

// Takes a typed argument: empty means "*.*" (and, unless appending, a whole file); any
// other text marks storage as a subset. Makes the patterns from it.
void set_search_argument(const std::string& typed, bool append);
// The prompt on row 1, then set_search_argument with what was typed.
int ask_search_argument(bool append);
// True when an 8-character name and a 3-character extension match the patterns.
bool search_match(const char* name, const char* ext);
