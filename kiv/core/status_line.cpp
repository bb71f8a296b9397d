/*
 * Keeps the bottom screen row in step with the terminal type and the shared terminal and transfer
 * state. A redraw fills the row, writes the current messages over it and hands the cursor back to
 * the emulation. A transfer state change goes through the same redraw, while a change of type may
 * instead blank the row. Nothing is drawn for types without a status line.
 */
#include "kiv/core/status_line.h"

#include "kiv/core/kiv_settings.h"
#include "kiv/core/term_state.h"
#include "kiv/core/messages.h"
#include "kiv/core/emulator.h"
#include "kiv/core/video.h"
#include "kiv/core/serial_driver.h"
#include "kiv/core/transfer_state.h"

namespace {

bool has_status_line(int type) { return type == TERM_VT100 || type == TERM_VT52; }

}  // namespace

void status_line_retype(int previous_type) {
    // settings() must already hold the new type here; the old one is known only from the argument.
    if (has_status_line(settings().terminal)) {
        status_line_update();
        return;
    }
    if (!has_status_line(previous_type)) return;
    // Blanking has to move the cursor to row 24, so its place is saved first and put back
    // afterwards.
    int where = vid_where();
    vid_goto(24 * 256);
    vid_fill(' ', 7, 80);
    vid_goto(where);
    TermState& t = term_state();
    // The saved copy holds two bytes a cell, so its last row is bytes 3840 to 3999. The size test
    // covers a copy that was not filled.
    if (t.command_shown && t.screen_save.size() >= 2 * 80 * 25)
        for (size_t i = 2 * 80 * 24; i < 2 * 80 * 25; i += 2) {
            t.screen_save[i] = ' ';
            t.screen_save[i + 1] = 7;
        }
}

void status_line_update() {
    if (!has_status_line(settings().terminal)) return;
    vid_goto(24 * 256);
    vid_fill(250, 7, 80);
    vid_goto(24 * 256 + 3);
    status_text();
    emu_place_cursor();
}

void status_text() {
    const TermState& t = term_state();
    const TransferState& x = transfer();
    if (com_line_gone())
        screen_print_at(0, "COM%d gone: waiting for %.40s  ", serial_driver().port,
                        pc::serial_name_for_port(serial_driver().port).c_str());
    else if (com_line_back())
        screen_print_at(0, "COM%d back on %.40s  ", serial_driver().port,
                        pc::serial_name_for_port(serial_driver().port).c_str());
    if (t.script_depth != 0) screen_print_at(0, "Performing %s ", t.script_name.c_str());
    if (x.state == TRANSFER_LOGGING) {
        screen_print_at(0, "Logging to %s", x.local_name.c_str());
    } else if (x.state == TRANSFER_GETTING || x.state == TRANSFER_SENDING) {
        bool getting = x.state == TRANSFER_GETTING;
        screen_print_at(0, "%s %s", getting ? "Getting" : "Sending", x.local_name.c_str());
        if (!x.remote_name.empty()) screen_print_at(0, getting ? " from %s" : " to %s", x.remote_name.c_str());
    }
}

void transfer_set_state(int state) {
    // Stored before the redraw, because status_text reads the state back from transfer().
    transfer().state = state;
    status_line_update();
}
