// The command table of command mode and the handlers of its commands.
#pragma once

#include "kiv/command/command_line.h"

#include <cstdio>

extern const CommandEntry command_table[];
constexpr int COMMAND_DEFAULT = 4;   // List
extern const CommandEntry list_table[];
constexpr int LIST_DEFAULT = 3;      // Status

// Home in terminal mode: the command loop, until Esc at <Kiv>: or a handler returns -1.
void command_loop();
// Gives the terminal core its hooks into command mode.
void command_mode_install();

int define_command(int index);
int dos_command(int index);
int help_command(int index);
int list_command(int index);
int quit_command(int index);
int list_directory_command(int index);
int list_file_command(int index);
int list_keys_command(int index);

// Shows the first topic whose heading begins with `topic` (ignoring case); false when
// the file has none.
bool help_topic(const char* topic, std::FILE* file);
// Where Help finds kiv.hlp now (a path, "kiv.hlp" in the current folder), or empty.
std::string find_help_file();

// The text of a DOS error number (0-22), "" for any other.
const char* dos_error_text(int number);
