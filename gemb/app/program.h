// Program start: the master filename, the record store sized from free memory, the menus.
#pragma once

#include <cstdint>

// The free memory the record store is sized from: GEMB_FREE_MEMORY, else 65535 (the
// largest figure a 16-bit count holds, giving 962 records).
uint16_t free_memory();

// Runs the program with its command line; returns only by pc::ProgramExit.
[[noreturn]] void program_start(int argc, char** argv);

// Exit status and message for a command-line master filename that does not fit.
constexpr int USAGE_EXIT_STATUS = 2;
