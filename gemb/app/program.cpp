/*
 * Brings the program up: the master filename comes from the command line or is chosen by the user,
 * then the menu state is reset, the store is allocated and the menu loop takes over. The
 * free-memory figure is read from the environment at each call, not cached.
 */
#include "gemb/app/program.h"

#include "gemb/app/menus.h"
#include "gemb/store/master_files.h"
#include "gemb/store/record_store.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// The figure of GEMB_FREE_MEMORY when it is a whole number in range.
std::optional<uint16_t> free_memory_setting(const std::string& text) {
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // At most five digits get this far, so stoul cannot throw; 99999 is parsed and then refused by
    // the range check.
    unsigned long value = std::stoul(text);
    if (value < FREE_MEMORY_MIN || value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}

}  // namespace

uint16_t free_memory() {
    const char* text = std::getenv("GEMB_FREE_MEMORY");
    return text ? free_memory_setting(text).value_or(65535) : 65535;
}

bool free_memory_setting_valid() {
    const char* text = std::getenv("GEMB_FREE_MEMORY");
    return !text || !*text || free_memory_setting(text);
}

void program_start(int argc, char** argv) {
    // The name has been checked by main (at most 10 characters).
    if (argc > 1 && argv[1][0] != '\0') {
        store().master_name = argv[1];
        make_file_names();
    } else {
        choose_master_file();
    }
    menus() = menu_loop_state{};
    allocate_store(free_memory());
    menu_loop();
}
