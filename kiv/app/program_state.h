// All of kiv's own state at once: what a program just started holds, for the tests and
// the fuzzers that run many sessions in one process.
#pragma once

// Every subsystem's state back to its start, scripts ended, the line dropped, and the
// terminal core's seams as start-up sets them. Command mode is installed apart
// (command_mode_install), as the program does.
void program_state_reset();
