// Running the command interpreter (DOS's COMSPEC): $COMSPEC, else $SHELL, else /bin/sh,
// with -c in place of /C.
#pragma once

#include <string>

namespace pc {

// The interpreter that runs commands.
std::string command_interpreter();

// Runs `command` through the interpreter and waits for it. Returns its exit status
// (128 + signal when a signal ended it), or -1 when the interpreter could not be started.
// Meanwhile this process ignores SIGINT and SIGQUIT, which belong to the command.
int run_command(const std::string& command);

// Starts the interpreter for the user to type commands into, and waits until it ends.
int run_interactive_shell();

}  // namespace pc
