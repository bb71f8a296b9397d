// kiv: a serial communications program with VT100, VT52, PC and Debug terminal types.
#include "kiv/command/commands.h"
#include "kiv/core/serial_driver.h"
#include "kiv/core/startup.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/serial.h"
#include "pc/terminal_host.h"
#include "pc/video.h"

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);

    // The line is opened before the screen starts, so that a pseudo-terminal's path can
    // be printed where the user (or a script attaching to it) reads it.
    bool consumed = false;
    int port = port_from_args(args, consumed);
    std::string error;
    if (auto line = pc::serial_open_named(pc::serial_name_for_port(port), error)) {
        std::string notice = line->notice();
        if (!notice.empty()) {
            std::printf("kiv: COM%d is the pseudo-terminal %s\n", port, notice.c_str());
            std::fflush(stdout);
        }
        pc::serial_install(port, std::move(line));
    } else {
        pc::serial_install_error(port, error);
    }

    pc::RealHost host;

    int status = 0;
    command_mode_install();
    try {
        kiv_start(args);
    } catch (const pc::ProgramExit& e) {
        status = e.status;
    }
    com_close();
    host.console().restore();
    return status;
}
