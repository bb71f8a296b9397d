// Starts a ZModem receive by itself when, in terminal mode, the far end's sender puts its
// first header (ZRQINIT) on the line: no Get is needed, and the header is not shown.
#pragma once

// Sets the watch of received text of the terminal core.
void auto_start_install();
