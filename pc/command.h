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

// As above; when the interpreter could not be started (result -1), `start_error` is the
// DOS error number nearest the host's reason (2 file not found, 5 access denied, 8
// insufficient memory, 11 invalid format, ...).
int run_command(const std::string& command, int& start_error);
int run_interactive_shell(int& start_error);

// The DOS error number (0-22, DOS's own and the C run-time's) nearest a host errno.
int dos_error_number(int host_errno);

}  // namespace pc
