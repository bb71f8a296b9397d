#include "kiv/core/status_line.h"

#include "kiv/core/kiv_settings.h"
#include "kiv/core/term_state.h"
#include "kiv/core/messages.h"
#include "kiv/core/emulator.h"
#include "kiv/core/video.h"
#include "kiv/core/transfer_state.h"

void status_line_update() {
    int type = settings().terminal;
    if (type != TERM_VT100 && type != TERM_VT52) return;
    vid_goto(24 * 256);
    vid_fill(250, 7, 80);
    vid_goto(24 * 256 + 3);
    status_text();
    emu_place_cursor();
}

void status_text() {
    const TermState& t = term_state();
    const TransferState& x = transfer();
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
    transfer().state = state;
    status_line_update();
}
