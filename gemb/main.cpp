// gemb: a catalog of the files on a collection of floppy diskettes.
#include "gemb/app/program.h"
#include "gemb/store/record_store.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/terminal_host.h"
#include "pc/video.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc > 1 && std::strlen(argv[1]) > MASTER_NAME_MAX) {
        std::fprintf(stderr, "gemb: the master filename '%s' is longer than %d characters\n", argv[1],
                     MASTER_NAME_MAX);
        return USAGE_EXIT_STATUS;
    }
    pc::video_reset();
    pc::SystemClock clock;
    pc::TerminalConsole console(STDIN_FILENO, STDOUT_FILENO);
    pc::TerminalSpeaker speaker;
    pc::machine() = pc::Machine{&console, &clock, &speaker};
    int status = 0;
    try {
        program_start(argc, argv);
    } catch (const pc::ProgramExit& e) {
        status = e.status;
    }
    console.restore();
    return status;
}
