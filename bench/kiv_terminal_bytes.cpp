// Bytes kiv writes to the user's terminal beside what the host sent, through the real
// renderer: a host printing one line at a time (each line shown as it comes), a cleared
// screen, and a full screen of text drawn at once. Prints each figure beside its target.
#include "kiv/core/emulator.h"
#include "kiv/core/status_line.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/terminal_host.h"
#include "pc/video.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

struct Terminal {
    pc::TerminalConsole& console;
    long shown(const std::string& host_bytes) {
        long before = console.bytes_written();
        for (unsigned char c : host_bytes) term_putc(c);
        console.present();
        return console.bytes_written() - before;
    }
};

void report(const char* what, double figure, const char* unit, const char* target) {
    std::printf("%-44s %8.2f %-6s (target %s)\n", what, figure, unit, target);
}

}  // namespace

int main() {
    int sink = open("/dev/null", O_WRONLY);
    int keys = open("/dev/null", O_RDONLY);
    pc::video_reset();
    pc::SystemClock clock;
    pc::TerminalConsole console(keys, sink);
    pc::TerminalSpeaker speaker(&console);
    pc::machine() = pc::Machine{&console, &clock, &speaker};
    Terminal t{console};

    term_set_type(TERM_VT100);
    emu_erase_screen();
    emu_goto(24, 1);
    status_line_update();
    t.shown("");

    // A host's listing, one line a frame, as a slow link or an idle pause shows it.
    const char* const lines[] = {
        "drwxr-xr-x  2 user staff   4096 Dec 24 00:30 projects",
        "-rw-r--r--  1 user staff  18312 Dec 23 17:02 notes.txt",
        "Mail from the host arrived at 12:30.",
        "$ ",
        "total 128",
    };
    long in = 0, out = 0;
    for (int i = 0; i < 500; i++) {
        std::string line = std::string(lines[i % 5]) + "\r\n";
        in += static_cast<long>(line.size());
        out += t.shown(line);
    }
    report("line at a time (typical lines): out / in", static_cast<double>(out) / static_cast<double>(in), "x", "<= 2");
    in = out = 0;
    for (int i = 0; i < 2000; i++) {
        std::string line = std::to_string(i) + "\r\n";
        in += static_cast<long>(line.size());
        out += t.shown(line);
    }
    report("line at a time (numbers, as seq): out / in", static_cast<double>(out) / static_cast<double>(in), "x", "<= 2");

    // The screen is full of text when the host clears it.
    long cleared = t.shown("\x1b[H\x1b[2J");
    report("clear screen (ESC [ H ESC [ 2 J)", static_cast<double>(cleared), "bytes", "<= 16");

    // A full screen of text onto the cleared screen, drawn in one frame.
    std::string page = "\x1b[H";
    long characters = 0;
    for (int r = 0; r < 24; r++) {
        std::string row;
        for (int c = 0; c < 80; c++) row += static_cast<char>('!' + (r * 7 + c * 13) % 94);
        characters += 80;
        page += row;
        if (r < 23) page += "\r\n";
    }
    long full = t.shown(page);
    report("full screen of text: out / characters", static_cast<double>(full) / static_cast<double>(characters), "x",
           "<= 1.3");

    // The same with words and spaces, as a page of prose.
    t.shown("\x1b[H\x1b[2J");
    std::string prose = "\x1b[H";
    characters = 0;
    const char* words = "the quick brown fox jumps over the lazy dog while the modem hums along ";
    for (int r = 0; r < 24; r++) {
        std::string row;
        for (int c = 0; c < 80; c++) row += words[(r * 11 + c) % 71];
        characters += 80;
        prose += row;
        if (r < 23) prose += "\r\n";
    }
    full = t.shown(prose);
    report("full screen of prose: out / characters", static_cast<double>(full) / static_cast<double>(characters), "x",
           "<= 1.3");
    console.restore();
    return 0;
}
