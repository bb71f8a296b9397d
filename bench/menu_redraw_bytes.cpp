// Bytes the real terminal host sends for the first main menu, and for a redraw of the
// same menu (the menu loop redraws from scratch after every key).
#include "gemb/app/menus.h"
#include "gemb/store/record_store.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/terminal_host.h"
#include "pc/video.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int main() {
    int sink = open("/dev/null", O_WRONLY);
    int keys = open("/dev/null", O_RDONLY);
    pc::video_reset();
    pc::SystemClock clock;
    pc::TerminalConsole console(keys, sink);
    pc::TerminalSpeaker speaker(&console);
    pc::machine() = pc::Machine{&console, &clock, &speaker};

    store().master_name = "CAT";
    make_file_names();
    allocate_store(65535);

    long before = console.bytes_written();
    draw_main_menu();
    show_version();
    console.present();
    long first = console.bytes_written() - before;

    before = console.bytes_written();
    draw_main_menu();
    console.present();
    long redraw = console.bytes_written() - before;

    before = console.bytes_written();
    draw_menu(MENU_SORT);
    console.present();
    long other = console.bytes_written() - before;

    std::printf("first main menu:            %6ld bytes\n", first);
    std::printf("redraw of the same menu:    %6ld bytes (the version line goes)\n", redraw);
    std::printf("main menu to sort menu:     %6ld bytes\n", other);
    console.restore();
    return 0;
}
