// Local files of kiv: names made from what the user typed, and opening them (reading
// also from the folder named by the environment variable KIV). Host names are kept as
// they are: on a case-sensitive file system another case would name another file.
#pragma once

#include <cstdio>
#include <string>

// `name` without control characters, its extension replaced by `ext` when one is given.
// A null name gives an empty result.
std::string file_name_with_ext(const char* name, const char* ext);
// `dir` and `name` joined by one '/'; either may be null.
std::string path_join(const char* dir, const char* name);
// Opens `name`; a reading mode also tries the KIV folder. Reports failure when asked to
// with "?? Unable to open local file %s.". Returns null on failure.
std::FILE* open_local(const char* name, const char* mode, bool report);
// Closes `file` when there is one, reporting "?? Error closing %s."; returns null.
std::FILE* close_local(std::FILE* file, const char* name);
