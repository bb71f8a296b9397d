// The command table of command mode, the loop that runs it, and the wiring of command
// mode and scripts into the terminal core.
#pragma once

#include "kiv/command/command_line.h"

extern const CommandEntry command_table[];
constexpr int COMMAND_DEFAULT = 4;   // List

// Home in terminal mode: the command loop, until Esc at <Kiv>: or a handler returns -1.
void command_loop();
// Gives the terminal core its hooks into command mode.
void command_mode_install();

int define_command(int index);
