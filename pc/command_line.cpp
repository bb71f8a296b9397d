#include "pc/command_line.h"

#include <cstdio>
#include <unistd.h>

namespace pc {

int handle_options(const ProgramInfo& info, const std::vector<std::string>& args, size_t checked) {
    for (size_t i = 0; i < args.size() && i < checked; i++) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            std::printf("%s\n%s", info.usage, info.help.c_str());
            return 0;
        }
        if (arg == "--version") {
            std::printf("%s %s\n", info.name, info.version);
            return 0;
        }
        if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "%s: unknown option '%s'\n%s\n", info.name, arg.c_str(), info.usage);
            return USAGE_ERROR_STATUS;
        }
    }
    return -1;
}

int require_terminal(const ProgramInfo& info) {
    bool in = isatty(STDIN_FILENO), out = isatty(STDOUT_FILENO);
    if (in && out) return 0;
    std::fprintf(stderr, "%s: standard %s is not a terminal; %s needs an 80 x 25 terminal to run in\n",
                 info.name, !in && !out ? "input and output" : !in ? "input" : "output", info.name);
    return USAGE_ERROR_STATUS;
}

}  // namespace pc
