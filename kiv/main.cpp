// kiv: a serial communications program with VT100, VT52, PC and Debug terminal types.
#include "kiv/app/command_table.h"
#include "kiv/app/startup.h"
#include "kiv/command/commands.h"
#include "kiv/core/serial_driver.h"
#include "pc/clock.h"
#include "pc/command_line.h"
#include "pc/machine.h"
#include "pc/serial.h"
#include "pc/terminal_host.h"
#include "pc/video.h"

#include <strings.h>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

pc::ProgramInfo kiv_info() {
    std::string help = R"(
kiv is a serial communications program: it emulates a VT100, VT52, PC or Debug terminal
on a serial line, with XON/XOFF, user-defined keys, a command mode (Home) with twelve
commands, XModem and text transfers, capture to a file, settings saved as scripts, and a
script language that runs exchanges with a host unattended.

  com1, com2     the port to use (default com1)
  SCRIPT         a script to perform after KIVINIT.SCR, with its PARAMETERS as P1, P2 ...;
                 its extension is replaced by .SCR (repeat and repeat.txt both perform
                 repeat.SCR, or repeat.scr: a local file is found whatever the case of
                 its name)
  -h, --help     this text
  --version      the program's name and version
  --             ends the options: a script name may then begin with '-'

Environment:
  KIV_COM1, KIV_COM2
                 the line of each port: a tty device path (/dev/ttyUSB0); exec:COMMAND
                 (COMMAND runs on a new pseudo-terminal with TERM=vt100 and LC_ALL=C);
                 pty (a new pseudo-terminal whose path is printed before the screen
                 starts); tcp:HOST:PORT (a serial server). Default: /dev/ttyS0, /dev/ttyS1.
  KIV            the folder searched, after the current folder, for the local files kiv
                 reads (scripts, KIVINIT.SCR, kiv.hlp). Default: none.
  COMSPEC        the command interpreter of the DOS command, run with -c.
                 Default: $SHELL, else /bin/sh.
  PC_VIDEO       mono for a monochrome look. Default: colour.
  NO_COLOR       when not empty, and PC_VIDEO is not set, the monochrome look.
  TERM           the terminal; one without cursor addressing (dumb) is refused.
  LC_ALL, LC_CTYPE, LANG
                 the locale: its codeset decides how line-drawing characters are sent
                 (UTF-8 as Unicode, any other through the terminal's DEC line-drawing
                 set, ? for what neither shows).

Files:
  KIVINIT.SCR    the start-up script, performed when kiv starts.
  kiv.hlp        the help file, looked for in the current folder, in $KIV, beside the
                 program and in the share/kiv folder of its installation.
)";
    std::string found = find_help_file();
    help += "                 Found: " + (found.empty() ? std::string("nowhere") : found) + "\n";
    help += R"(
Exit status: 0 after Quit; the exit status of the command on an exec: line when it ends;
1 when --help or --version cannot be written; 2 for a usage error, when standard input or
output is not a terminal or the terminal cannot address the cursor; 255 when the port
cannot be opened.
)";
    return {"kiv", "4.1", "Usage: kiv [com1|com2] [SCRIPT [PARAMETERS...]]\n       kiv --help | --version", help};
}

// Options stand before the script's name; the script's own parameters are its business.
size_t option_positions(const std::vector<std::string>& args) {
    if (!args.empty() && (strcasecmp(args[0].c_str(), "com1") == 0 || strcasecmp(args[0].c_str(), "com2") == 0))
        return 2;
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    pc::ProgramInfo info = kiv_info();
    int status = pc::handle_options(info, args, option_positions(args));
    if (status >= 0) return status;
    if ((status = pc::require_terminal(info)) != 0) return status;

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

    status = 0;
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
