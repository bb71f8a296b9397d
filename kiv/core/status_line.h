// Row 25 under the VT100 and VT52 emulations: dots, and what is going on.
#pragma once

void status_line_update();
void status_text();
void transfer_set_state(int state);
