// The Help and List commands of command mode.
#pragma once

#include "kiv/command/command_line.h"

#include <cstdio>
#include <string>

extern const CommandEntry list_table[];
constexpr int LIST_DEFAULT = 3;      // Status

int help_command(int index);
int list_command(int index);
int list_directory_command(int index);
int list_file_command(int index);
int list_keys_command(int index);

// Shows the first topic whose heading begins with `topic` (ignoring case); false when
// the file has none.
bool help_topic(const char* topic, std::FILE* file);
// Where Help finds kiv.hlp now (a path, "kiv.hlp" in the current folder), or empty.
std::string find_help_file();
