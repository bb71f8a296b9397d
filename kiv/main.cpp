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

// The text is put together at run time because the path from find_help_file goes between its two
// fixed halves. main calls this before it looks at any argument, so the search for kiv.hlp happens
// on every start, not just for --help.
pc::ProgramInfo kiv_info() {
    std::string help = R"(
kiv is a serial communications program: it emulates a VT100, VT52, PC or Debug terminal
on a serial line, with XON/XOFF, user-defined keys, a command mode (Home) with twelve
commands, XModem and text transfers, capture to a file, settings saved as scripts, and a
script language that runs exchanges with a host unattended.

  com1, com2     the port to use (default com1)
  LINE           COM1's line, as KIV_COM1 gives it: a device path (/dev/ttyUSB0,
                 ./ttyA; a regular file there is a SCRIPT), tcp:HOST:PORT,
                 exec:COMMAND or pty
  -b, --baud RATE
                 BaudRate after KIVINIT.SCR has run, in digits: 110 300 600 1200 2400
                 4800 9600 19200 38400 57600 115200 230400 460800 921600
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
                 A device is held (flock, TIOCEXCL) while kiv has it; one that goes away,
                 or a server that hangs up, is waited for and opened again.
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
    // An empty path means that no help file was found, and the text then says "nowhere".
    std::string found = find_help_file();
    help += "                 Found: " + (found.empty() ? std::string("nowhere") : found) + "\n";
    help += R"(
Exit status: 0 after Quit; the exit status of the command on an exec: line when it ends;
1 when --help or --version cannot be written; 2 for a usage error, when standard input or
output is not a terminal or the terminal cannot address the cursor; 255 when the port
cannot be opened (also when another program holds the device).
)";
    return {"kiv", "4.1", "Usage: kiv [-b RATE] [com1|com2|LINE] [SCRIPT [PARAMETERS...]]\n       kiv --help | --version", help};
}

// True for an argument that picks the port rather than a script. The two port names match in any
// case, so COM1 works like com1.
bool names_port_or_line(const std::string& arg) {
    return strcasecmp(arg.c_str(), "com1") == 0 || strcasecmp(arg.c_str(), "com2") == 0 ||
           pc::serial_is_line_name(arg);
}

// Options stand before the script's name; the script's own parameters are its business.
size_t option_positions(const std::vector<std::string>& args) {
    // With "com1 --help" the option is in the second place, hence 2; with "repeat --help" the
    // count is 1 and --help stays a parameter of the script. The emptiness test must come first,
    // since args[0] needs an element.
    return !args.empty() && names_port_or_line(args[0]) ? 2 : 1;
}

// Takes -b RATE / --baud RATE / --baud=RATE out of the arguments before the script's
// name. Returns the exit status of a usage error, else -1; `baud` is the BaudRate row, or
// -1 when none was given.
int take_baud_option(const pc::ProgramInfo& info, std::vector<std::string>& args, int& baud) {
    // Example: "com1 -b 9600 repeat -b" steps over com1, takes out "-b 9600" and stops at repeat.
    // The arguments left are com1, repeat and -b, the last one being the script's P1.
    baud = -1;
    size_t i = 0;
    while (i < args.size()) {
        std::string rate;
        size_t taken = 0;
        if (args[i] == "-b" || args[i] == "--baud") {
            if (i + 1 == args.size()) {
                std::fprintf(stderr, "kiv: %s needs a RATE\n%s\n", args[i].c_str(), info.usage);
                return pc::USAGE_ERROR_STATUS;
            }
            // The next argument is the rate whatever it looks like; the lookup below decides
            // whether it is one.
            rate = args[i + 1];
            taken = 2;
        } else if (args[i].rfind("--baud=", 0) == 0) {
            // 7 is the length of "--baud=". With nothing after the sign the rate is empty and goes
            // through the same lookup.
            rate = args[i].substr(7);
            taken = 1;
        } else if (names_port_or_line(args[i]) && i == 0) {
            // Only index 0 can hold the port. In "-b 9600 com1" the erase has already moved com1
            // there, so both orders work; a second port name, at index 1, ends the scan.
            i++;
            continue;
        } else {
            break;
        }
        // When the option is repeated the last rate wins, but each one must be in the list.
        baud = baud_index_of_bps(rate);
        if (baud < 0) {
            std::fprintf(stderr, "kiv: no BaudRate %s (kiv --help lists them)\n", rate.c_str());
            return pc::USAGE_ERROR_STATUS;
        }
        // i stays put, because the erase moves the next unread argument into this place.
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i + taken));
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    pc::ProgramInfo info = kiv_info();
    int baud = -1;
    int status = take_baud_option(info, args, baud);
    if (status >= 0) return status;
    // This follows take_baud_option, so that in "-b 9600 --help" the option has moved to the
    // front, where option_positions expects it.
    status = pc::handle_options(info, args, option_positions(args));
    if (status >= 0) return status;
    // Here 0 means go on, unlike the two calls above, where 0 or more ends the program.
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
            // Unflushed, the path could sit in stdio's buffer while a program waits to read it.
            std::fflush(stdout);
        }
        pc::serial_install(port, std::move(line));
    } else {
        // A failed open does not end the program here: the message is kept for the port and
        // start-up goes on.
        pc::serial_install_error(port, error);
    }

    // Declared outside the try block, so that the console still exists for restore() after a
    // ProgramExit.
    pc::RealHost host;

    status = 0;
    command_mode_install();
    try {
        kiv_start(args, baud);
    } catch (const pc::ProgramExit& e) {
        // ProgramExit unwinds to this point with its status, so the port is closed and the screen
        // restored just as after a normal return.
        status = e.status;
    }
    com_close();
    host.console().restore();
    return status;
}
