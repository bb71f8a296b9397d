// Local files of kiv: names made from what the user typed, and opening them (reading
// also from the folder named by the environment variable KIV). Host names are kept as
// they are, but a file is read whatever the case of its name on disk, as a DOS user expects
// (where two names differ only in case, the one as typed wins); writing uses the name as
// typed.
#pragma once

#include <cstdio>
#include <string>

// `name` without control characters, its extension replaced by `ext` when one is given.
// A null name gives an empty result.
std::string file_name_with_ext(const char* name, const char* ext);
// `dir` and `name` joined by one '/'; either may be null.
std::string path_join(const char* dir, const char* name);
// Opens `name`; in a reading mode, when no file has that name, the one whose name differs
// only in case. `opened`, when given, receives the name of the file opened.
std::FILE* open_any_case(const std::string& name, const char* mode, std::string* opened = nullptr);
// Opens `name` as open_any_case does; a reading mode also tries the KIV folder. Reports
// failure when asked to with "?? Unable to open local file %s.". Returns null on failure;
// `opened`, when given, receives `name` in the case of the file that was opened.
std::FILE* open_local(const char* name, const char* mode, bool report, std::string* opened = nullptr);
// Closes `file` when there is one, reporting "?? Error closing %s."; returns null.
std::FILE* close_local(std::FILE* file, const char* name);
