// What every Linux tool answers on its command line before it takes the terminal:
// --help, --version, unknown options, and a standard input or output that is no terminal.
#pragma once

#include <string>
#include <vector>

namespace pc {

struct ProgramInfo {
    const char* name;      // "gemb"
    const char* version;   // "5.6"
    const char* usage;     // the synopsis line, "Usage: gemb [MASTER]"
    std::string help;      // the rest of --help, after the usage line
};

constexpr int USAGE_ERROR_STATUS = 2;

// Looks at the arguments in option position (`checked` of them from the start): --help or
// -h prints the usage and help to stdout, --version the name and version (1 when they
// cannot be written); "--" ends the options and is taken out of `args`; anything else that
// starts with '-' is an unknown option, said on stderr with the usage line. Returns the
// exit status to end with, or -1 when the program should go on.
int handle_options(const ProgramInfo& info, std::vector<std::string>& args, size_t checked);

// The programs draw a full screen and read single keys: a pipe or file on either side, or
// a terminal that cannot address its cursor (TERM unset, dumb, or so described by
// terminfo), is refused with a line on stderr. Returns 0 when the programs can run, else
// the exit status.
int require_terminal(const ProgramInfo& info);

}  // namespace pc
