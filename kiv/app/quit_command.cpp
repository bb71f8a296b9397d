/*
 * Asks for confirmation, then shuts down in order: capture, serial line, command mode, screen,
 * program. Declining returns 1, which keeps the command loop going.
 */
#include "kiv/app/quit_command.h"

#include "kiv/command/command_line.h"
#include "kiv/core/main_loop.h"
#include "kiv/core/messages.h"
#include "kiv/core/serial_driver.h"
#include "kiv/core/transfer_state.h"
#include "kiv/transfer/text_transfer.h"
#include "pc/machine.h"
#include "pc/video.h"

int quit_command(int) {
    // The suggested answer turns to "no" while a transfer or script is active.
    const char* default_answer = "yes";
    if (transfer().state != TRANSFER_NONE) {
        show_message(1, "Warning: A %s is in progress.", "GET, SEND, or LOG");
        default_answer = "no";
    } else if (term_state().script_depth != 0) {
        show_message(1, "Warning: A %s is in progress.", "script");
        default_answer = "no";
    }
    if (!prompt_yes_no("Finished? ", default_answer)) return 1;
    // A log or a text get ends properly: the rest of its data and its Ctrl-Z written.
    int state = transfer().state;
    if (state == TRANSFER_LOGGING || state == TRANSFER_GETTING) capture_end();
    com_close();
    cmd_leave();
    // Rows count from 1 here but from 0 in bios_set_cursor, so both calls mean the bottom row.
    screen_clear_row(pc::SCREEN_ROWS);
    pc::bios_set_cursor(pc::SCREEN_ROWS - 1, 0);
    pc::terminate(0);
}
