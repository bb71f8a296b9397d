// The status rows at the foot of the menus and of the output-name prompt: what storage
// holds, how it is sorted, the master file and the cataloging drive, and on the display
// menu the print settings.
#pragma once

// Rows 21-24: mode 0 from the menus (with the choice prompt), 1 from the output-name prompt.
void draw_status_panel(int mode);
// Row 20: Lines/Page and the label spacing, shown while the display menu is up.
void draw_print_settings();
