#include "gemb/app/program.h"

#include "gemb/app/menus.h"
#include "gemb/store/master_files.h"
#include "gemb/store/record_store.h"

#include <cstdlib>
#include <string>

uint16_t free_memory() {
    const char* text = std::getenv("GEMB_FREE_MEMORY");
    if (text && *text) {
        char* end = nullptr;
        unsigned long value = std::strtoul(text, &end, 10);
        if (*end == '\0' && value <= 65535) return static_cast<uint16_t>(value);
    }
    return 65535;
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
