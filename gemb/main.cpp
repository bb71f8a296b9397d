// gemb: a catalog of the files on a collection of floppy diskettes.
#include "gemb/app/program.h"
#include "gemb/shell/shell_modes.h"
#include "gemb/store/master_files.h"
#include "gemb/store/record_store.h"
#include "pc/command_line.h"
#include "pc/drives.h"
#include "pc/machine.h"
#include "pc/terminal_host.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The name, version, usage and help text handed to the option and terminal checks; the usage part
// is also printed with the message for an unusable master name. The help text spells out limits
// that the code holds as constants, such as 10 characters for MASTER and 5912 to 65535 for
// GEMB_FREE_MEMORY, so a change to MASTER_NAME_MAX, FREE_MEMORY_MIN or the record length must be
// made here as well.
const pc::ProgramInfo GEMB_INFO = {
    "gemb", "5.6",
    "Usage: gemb [MASTER]\n       gemb --export csv|json MASTER\n       gemb --find TEXT MASTER\n"
    "       gemb --catalog MASTER SOURCE...\n       gemb --help | --version",
    R"(
gemb keeps a catalog of the files on a collection of floppy diskettes: it reads each
diskette's directory, label and free space into a master data file, and lets you search,
sort, browse, edit comments, update, and print listings, labels and inserts. Every choice
is one key on one of four menus; Esc on the main menu ends the program.

  MASTER         the master filename without extension, at most 10 characters: CAT
                 means CAT.DAT and CAT.SP in the current folder; no full stop, blank,
                 path or wild card. Without it, gemb lists the master files of the
                 current folder and asks for one.
  --export csv|json MASTER
                 writes the whole catalog to standard output: csv (RFC 4180, a header
                 row name,ext,diskid,date,size,comment,free; UTF-8; dates as YYYY-MM-DD,
                 empty for a label entry; free is the diskette's bytes free from the
                 space file) or json (one object a line, the same fields). It reads the
                 catalog line by line, so a catalog of any size takes the same memory.
  --find TEXT MASTER
                 prints the records whose name.ext, DISKID or comment contain TEXT
                 (case-blind) as columns: name, ext, DISKID, date, size, comment. A TEXT
                 with * or ? is a pattern: name.ext is matched as the search argument of
                 Read in File matches it (A*.COM; a pattern without a full stop matches
                 names without an extension), DISKID and comment whole (*GAME* finds a
                 comment that holds GAME). Exit status 0 when something matched, 1 when
                 nothing did, 2 on an error.
  --catalog MASTER SOURCE...
                 catalogues without keys: each SOURCE is a diskette image, a device, or
                 a folder whose images (.img .ima .dsk .vfd .flp .imd .td0 .cqm .qm, and
                 .zip .7z .tar .tgz .gz archives of them, in its subfolders too) are read
                 in sorted path order. A diskette's DISKID is its volume label,
                 else its label file (*.LBL), else the image's file name cut to 8 DOS
                 characters in upper case. A new MASTER is created; an existing one is
                 updated as Replace/Add updates it (files gone are dropped, files still
                 there refreshed with their comments kept, new files added). The pair is
                 replaced as one, as Write File replaces it; nothing is written to the
                 diskettes. One line a diskette on standard output; a source that is
                 missing or cannot be read is said on stderr and skipped, and the exit
                 status is then 1. On a terminal, runs longer than a second show their
                 progress on stderr.
                 These three modes work with standard input and output not a terminal.
  -h, --help     this text
  --version      the program's name and version
  --             ends the options: a MASTER name may then begin with '-'

Environment:
  GEMB_DRIVE_A ... GEMB_DRIVE_Z
                 what a drive letter is: a FAT12/FAT16 image file or block device
                 (/dev/sdb for a USB floppy drive; ImageDisk, TeleDisk and CopyQM
                 images are read-only diskettes), a folder of images or changer:DIR
                 (a disk changer: each "insert the next diskette" takes the next image
                 in name order; an archive .zip .7z .tar .gz holds a diskette for each
                 image inside it), or any other host folder (its 8.3 names, no volume
                 label). Default: the default drive is the current folder, other
                 letters are not ready.
  GEMB_PRN, GEMB_LPT1 ... GEMB_LPT3
                 where printer output goes: a file (appended to), |COMMAND to pipe it
                 (|lp -o raw), or pdf:FILE.pdf (laid out as the printer would print it).
                 Default: prn.prn, lpt1.prn ... in the current folder.
  COMSPEC        the command interpreter of "Execute DOS command", run with -c.
                 Default: $SHELL, else /bin/sh.
  GEMB_FREE_MEMORY
                 the free memory the record store is sized from, (figure - 5850) / 62
                 records: a whole number from 5912 to 65535. Default: 65535.
  PC_VIDEO       mono draws as a monochrome adapter. Default: colour.
  NO_COLOR       when not empty, and PC_VIDEO is not set, the monochrome look.
  TERM           the terminal; one without cursor addressing (dumb) is refused.
  LC_ALL, LC_CTYPE, LANG
                 the locale: its codeset decides how line-drawing characters are sent
                 (UTF-8 as Unicode, any other through the terminal's DEC line-drawing
                 set, ? for what neither shows).
  XDG_STATE_HOME its gemb folder keeps the journal of diskette writes.
                 Default: ~/.local/state.

Files:
  MASTER.DAT, MASTER.SP   the catalog (master data file and space file), in the current
                          folder; both are replaced as one pair when they are written.
  CHKDSK.FIL              the fixed-disk listing read by Process Fixed Disk File.
  $XDG_STATE_HOME/gemb/journal-*
                          a write to a diskette, kept until the diskette has all of it;
                          one that a crash left is carried out at the next start.

Exit status: 0 when the program ends from its menu, 1 when --help or --version cannot be
written, 2 for a usage error, when standard input or output is not a terminal or the
terminal cannot address the cursor, 130 after Ctrl-C; the modes above as said there (2
for a catalog that is damaged or cannot be read or written).
)"};

}  // namespace

// Works through the checks from the cheapest to the ones that touch the machine: shell modes,
// options, master name, environment, terminal, drives. Each refusal returns before the RealHost
// exists, so its message goes to an ordinary stderr. Only when everything has passed does
// program_start run the menus.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // The modes such as --export are recognised before the general option handling and return
    // their own exit status. They also have to branch off ahead of require_terminal, because they
    // work with input and output that are not a terminal.
    if (is_shell_mode(args)) return run_shell_mode(args);
    int status = pc::handle_options(GEMB_INFO, args, 1);
    // Zero or more is a finished run, whose status is passed on; a negative value means that the
    // interactive program should go on.
    if (status >= 0) return status;
    // Length is tested ahead of the other name rules so that an overlong name gets a message
    // stating the limit. A name of exactly MASTER_NAME_MAX characters passes. program_start relies
    // on this check and does not repeat it.
    if (!args.empty() && args[0].size() > MASTER_NAME_MAX) {
        std::fprintf(stderr, "gemb: the master filename '%s' is longer than %d characters\n", args[0].c_str(),
                     MASTER_NAME_MAX);
        return USAGE_EXIT_STATUS;
    }
    // An empty name is let through on purpose: program_start treats an empty first argument like a
    // missing one and calls choose_master_file.
    if (argc > 1 && !args[0].empty() && !master_name_usable(args[0])) {
        std::fprintf(stderr, "gemb: the master filename '%s' is not a name DOS can use (no full stop, blank, "
                     "path or wild card)\n%s\n", argv[1], GEMB_INFO.usage);
        return USAGE_EXIT_STATUS;
    }
    // The setting has to be refused here, because free_memory silently falls back to 65535 for a
    // figure it cannot use. With the variable at 100, the user would otherwise get the full-size
    // store and no message.
    if (!free_memory_setting_valid()) {
        std::fprintf(stderr, "gemb: GEMB_FREE_MEMORY must be a whole number from %u to 65535, not '%s'\n",
                     FREE_MEMORY_MIN, std::getenv("GEMB_FREE_MEMORY"));
        return USAGE_EXIT_STATUS;
    }
    // Comes after the argument and environment checks, so a usage error is reported as such even
    // when the output is redirected. A nonzero result is the exit status.
    if ((status = pc::require_terminal(GEMB_INFO)) != 0) return status;
    pc::start_drives();   // before the screen is taken: it may have something to say on stderr
    // Declared outside the try block so that it outlives everything program_start builds: the
    // unwinding of a ProgramExit finishes first, and the host is destroyed only when main returns.
    pc::RealHost host;
    status = 0;
    try {
        // The arguments without the "--" that ended the options.
        std::vector<char*> arguments = {argv[0]};
        // These pointers refer to the strings inside args, so args must not be resized or its
        // strings changed while program_start runs.
        for (std::string& arg : args) arguments.push_back(arg.data());
        arguments.push_back(nullptr);
        // The closing null pointer follows the argv convention and is not counted: for "gemb CAT"
        // the vector holds three entries and the count passed is 2.
        program_start(static_cast<int>(arguments.size()) - 1, arguments.data());
    } catch (const pc::ProgramExit& e) {
        // program_start never returns normally; the end of the program arrives as this exception,
        // which lets destructors run on the way out, and its status becomes the exit status. A
        // Ctrl-C seen by key_get asks for 130 through pc::terminate. Other exception types are not
        // handled here.
        status = e.status;
    }
    return status;
}
