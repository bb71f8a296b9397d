/*
 * Runs the screenless modes: the first argument picks a row of a table, the argument count and the
 * master name are checked, and the rest goes to the export, find or catalog code. What that code
 * returns is the exit status. Errors found before then go to stderr and touch neither the machine
 * nor the drives.
 */
#include "gemb/shell/shell_modes.h"

#include "gemb/shell/batch_catalog.h"
#include "gemb/shell/export_find.h"
#include "gemb/store/master_files.h"
#include "gemb/store/record_store.h"
#include "pc/clock.h"
#include "pc/drives.h"
#include "pc/machine.h"

#include <cstdio>

namespace {

struct shell_mode {
    const char* option;
    size_t least_args;   // after the option
    const char* usage;
};

constexpr shell_mode MODES[] = {
    {"--export", 2, "gemb --export csv|json MASTER"},
    {"--find", 2, "gemb --find TEXT MASTER"},
    {"--catalog", 2, "gemb --catalog MASTER SOURCE..."},
};

const shell_mode* mode_of(const std::vector<std::string>& args) {
    if (args.empty()) return nullptr;
    for (const shell_mode& m : MODES)
        if (args[0] == m.option) return &m;
    return nullptr;
}

bool master_name_ok(const std::string& master) {
    if (master.empty() || !master_name_usable(master)) {
        std::fprintf(stderr,
                     "gemb: '%s' is not a master filename (at most %d characters; no full stop, blank, path or "
                     "wild card)\n",
                     master.c_str(), MASTER_NAME_MAX);
        return false;
    }
    return true;
}

}  // namespace

bool is_shell_mode(const std::vector<std::string>& args) { return mode_of(args) != nullptr; }

int run_shell_mode(const std::vector<std::string>& args) {
    const shell_mode* mode = mode_of(args);
    if (!mode) return SHELL_ERROR;
    const bool exact = args[0] != "--catalog";
    // The 1 stands for the option itself: --find needs exactly three strings, while --catalog
    // takes three or more, as each one from the third on is a source.
    if (args.size() < 1 + mode->least_args || (exact && args.size() != 1 + mode->least_args)) {
        std::fprintf(stderr, "Usage: %s\n", mode->usage);
        return SHELL_ERROR;
    }
    // --catalog has the master before its sources, the other two have it last. The count check
    // above makes both indexes valid.
    const std::string& master = args[0] == "--catalog" ? args[1] : args[2];
    if (!master_name_ok(master)) return SHELL_ERROR;

    // No screen and no keys: the machine is the clock, for the dates of what is written.
    pc::SystemClock clock;
    // The machine gets only the address of this local clock, so work that needs the time must end
    // before this function returns.
    pc::machine() = pc::Machine{nullptr, &clock, nullptr};
    pc::start_drives();   // a replacement a crash cut short is finished or undone first
    if (args[0] == "--export") return export_catalog(args[1], master, stdout);
    if (args[0] == "--find") return find_records(args[1], master, stdout);
    return catalog_sources(master, std::vector<std::string>(args.begin() + 2, args.end()));
}
