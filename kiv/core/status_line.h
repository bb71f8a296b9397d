// Row 25 under the VT100 and VT52 emulations: dots, and what is going on.
#pragma once

void status_line_update();
// After the Terminal setting changed from `previous_type`: the status line drawn whole, or,
// where the new type has none, row 25 given back to the terminal blank (also in the
// terminal screen that command mode restores).
void status_line_retype(int previous_type);
void status_text();
void transfer_set_state(int state);
