/*
 * Brings the terminal program up in a fixed order and then hands control to main_loop.
 * kiv_start_up prepares the screen, the keyboard queue and the emulation, opens the port the
 * arguments choose, and only then performs the start-up script, the speed from the command line
 * and the script named there. Each of these can override what the one before it set, so their
 * order decides which wins.
 */
#include "kiv/app/startup.h"

#include "kiv/command/local_files.h"
#include "kiv/core/console_io.h"
#include "kiv/core/kbd_queue.h"
#include "kiv/core/main_loop.h"
#include "kiv/core/messages.h"
#include "kiv/core/serial_driver.h"
#include "kiv/core/emulator.h"
#include "kiv/core/escape.h"
#include "kiv/core/kiv_settings.h"
#include "kiv/core/send_text.h"
#include "kiv/core/video.h"
#include "kiv/core/status_line.h"
#include "kiv/script/interpreter.h"

#include <strings.h>

namespace {

// Must be at least two bytes for each screen cell: cmd_enter tests for that and otherwise leaves
// the terminal screen unsaved.
constexpr int SCREEN_SAVE_BYTES = 4002;

// Performs a script when there is an interpreter; until then it is only closed.
void perform_file(std::FILE* file, const std::string& name, const std::string& parameters) {
    TermState& t = term_state();
    if (t.perform)
        t.perform(file, name, parameters);
    else
        close_local(file, name.c_str());
}

void show_banner() {
    screen_clear_row(8);
    draw_rule();
    screen_print_at(10, "%14sKiv: Intelligent Communications for the IBM PC", "");
    screen_print_at(12, "%30sVersion 4.1", "");
    screen_clear_row(16);
    draw_rule();
    screen_clear_row(20);
    con_printf("You are in terminal mode.  Press [Home] to enter commands.\r\n"
               "In command mode, press [?] for help.\r\n"
               "Press [Esc] to return to terminal emulation mode.\r\n");
    status_line_update();
    emu_goto(24, 1);
}

}  // namespace

int port_from_args(const std::vector<std::string>& args, bool& consumed) {
    consumed = false;
    if (!args.empty() && strcasecmp(args[0].c_str(), "com1") == 0) {
        consumed = true;
        return 1;
    }
    if (!args.empty() && strcasecmp(args[0].c_str(), "com2") == 0) {
        consumed = true;
        return 2;
    }
    // Tested after com1 and com2, so those two words always choose a port and are never taken as a
    // line name.
    if (!args.empty() && pc::serial_is_line_name(args[0])) {
        consumed = true;
        pc::serial_set_name_for_port(1, args[0]);
    }
    return 1;
}

void core_seams_install() { escape().send = send_string; }

void kiv_start_up(const std::vector<std::string>& args, int baud_rate) {
    TermState& t = term_state();
    core_seams_install();
    vid_detect();
    kbd_queue() = ByteQueue(KBD_QUEUE_SIZE);
    term_set_type(TERM_VT100);
    emu_erase_screen();

    t.command_display = 1;
    show_banner();

    bool consumed = false;
    int port = port_from_args(args, consumed);
    // Index of the script argument. For "com2 login a b" it is 1, so login is the script and its
    // parameters are "a b ", with a blank after the last one too; for "login a b" it is 0.
    size_t next = consumed ? 1 : 0;
    com_open(port);
    std::string notice = serial_driver().line->notice();
    if (!notice.empty()) term_printf("Note: COM%d is the pseudo-terminal %s.\r\n", port, notice.c_str());

    t.command_display = 0;
    t.screen_save.assign(SCREEN_SAVE_BYTES, 0);

    calibrate_timing();

    // Opened without a report, so a missing start-up script passes silently.
    if (std::FILE* init = open_local("KIVINIT.SCR", "r", false)) perform_file(init, "KIVINIT.SCR", "");

    // The speed asked for on the command line wins over the start-up script's.
    if (baud_rate >= 0 && baud_rate < BAUD_COUNT) {
        KivSettings& s = settings();
        // com_set_line_said takes no argument, so the new speed has to be in the settings before
        // the call. If it is refused, the former speed goes back and the line is set again to
        // agree with it.
        int before = s.baud_rate;
        s.baud_rate = baud_rate;
        if (com_set_line_said() != LineRefusal::none) {
            s.baud_rate = before;
            com_set_line();
        }
    }

    if (next < args.size()) {
        std::string name;
        std::string parameters;
        for (size_t i = next + 1; i < args.size(); i++) parameters += args[i] + " ";
        if (std::FILE* script = open_script(args[next].c_str(), name, true)) perform_file(script, name, parameters);
    }
}

void kiv_start(const std::vector<std::string>& args, int baud_rate) {
    kiv_start_up(args, baud_rate);
    main_loop();
}
