// gemb: a catalog of the files on a collection of floppy diskettes.
#include "gemb/app/program.h"
#include "gemb/store/record_store.h"
#include "pc/drives.h"
#include "pc/machine.h"
#include "pc/terminal_host.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && std::strlen(argv[1]) > MASTER_NAME_MAX) {
        std::fprintf(stderr, "gemb: the master filename '%s' is longer than %d characters\n", argv[1],
                     MASTER_NAME_MAX);
        return USAGE_EXIT_STATUS;
    }
    pc::start_drives();   // before the screen is taken: it may have something to say on stderr
    pc::RealHost host;
    int status = 0;
    try {
        program_start(argc, argv);
    } catch (const pc::ProgramExit& e) {
        status = e.status;
    }
    return status;
}
