// The DOS command: one command line, or a sub-shell, run on the user's terminal.
#pragma once

int dos_command(int index);

// The text of a DOS error number (0-22), "" for any other.
const char* dos_error_text(int number);
