// The Quit command: ends a log or text get properly, closes the line and ends the program.
#pragma once

int quit_command(int index);
