#include "pc/command_line.h"

#include "pc/terminfo.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace pc {

namespace {

// Help and version go to standard output; output that cannot be written (a full disk, a
// closed pipe) is an error, not a success.
int written(const ProgramInfo& info) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    std::fprintf(stderr, "%s: write error: %s\n", info.name, std::strerror(errno));
    return 1;
}

// Whether the terminal type is one the screen can be drawn on: not a type that terminfo
// knows to have no cursor addressing. A type terminfo does not know is given the benefit
// of the doubt: the programs speak the ANSI sequences every screen terminal has.
bool cursor_addressable(const char* term) {
    auto entry = terminfo_entry(term);
    return !entry || terminfo_has_cursor_address(*entry);
}

}  // namespace

int handle_options(const ProgramInfo& info, std::vector<std::string>& args, size_t checked) {
    for (size_t i = 0; i < args.size() && i < checked; i++) {
        const std::string& arg = args[i];
        if (arg == "--") {
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
            return -1;
        }
        if (arg == "--help" || arg == "-h") {
            std::printf("%s\n%s", info.usage, info.help.c_str());
            return written(info);
        }
        if (arg == "--version") {
            std::printf("%s %s\n", info.name, info.version);
            return written(info);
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
    if (!in || !out) {
        std::fprintf(stderr, "%s: standard %s not a terminal; %s needs an 80 x 25 terminal to run in\n", info.name,
                     !in && !out ? "input and output are" : !in ? "input is" : "output is", info.name);
        return USAGE_ERROR_STATUS;
    }
    const char* term = std::getenv("TERM");
    if (!term || !*term) {
        std::fprintf(stderr, "%s: TERM is not set; %s needs an 80 x 25 terminal to run in\n", info.name, info.name);
        return USAGE_ERROR_STATUS;
    }
    if (std::strcmp(term, "dumb") == 0 || !cursor_addressable(term)) {
        std::fprintf(stderr, "%s: the terminal '%s' cannot address the cursor; %s needs an 80 x 25 terminal to run in\n",
                     info.name, term, info.name);
        return USAGE_ERROR_STATUS;
    }
    return 0;
}

}  // namespace pc
