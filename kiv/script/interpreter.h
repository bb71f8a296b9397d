// The script interpreter: runs the compiled script of the current context statement by
// statement while the terminal keeps working (one pass of the main loop before every
// statement, and during every wait), and the Perform command that starts it.
#pragma once

#include "kiv/script/run_state.h"

#include <cstdio>
#include <string>

// How many scripts may be performed inside one another (a script that performs itself
// ends there instead of exhausting the stack).
constexpr int SCRIPT_DEPTH_MAX = 16;

// Compiles and runs `file` (closed afterwards). 1 when the script did not run (no file,
// or compile errors, which have been listed), -1 after it ran.
int perform(const std::string& name, std::FILE* file, const std::string& parameters);
// Sets P1..Pn from the words of `parameters`, runs the current context's program, shows
// the completion notice where there is no status line, and ends the context.
void script_run(const std::string& parameters);

// Opens the script a user named: the name with the extension SCR (whatever was typed),
// or, since Linux file names keep their case, with the extension scr. `name` gets the
// name opened (or, on failure, the SCR name, which is reported when asked to).
std::FILE* open_script(const char* typed, std::string& name, bool report);

// The Perform command of command mode.
int perform_command(int index);
