// Program start: the master filename, the record store sized from free memory, the menus.
#pragma once

#include "gemb/store/record_store.h"

#include <cstdint>

// The free memory the record store is sized from: GEMB_FREE_MEMORY, else 65535 (the
// largest figure a 16-bit count holds, giving 962 records).
uint16_t free_memory();
// The least figure that leaves room for one record.
constexpr unsigned FREE_MEMORY_MIN = STORE_RESERVE_BYTES + RECORD_LINE_LENGTH;
// False when GEMB_FREE_MEMORY is set (not empty) to anything but a whole number from
// FREE_MEMORY_MIN to 65535: a smaller one would wrap the 16-bit capacity past what the
// status panel's three digits show.
bool free_memory_setting_valid();

// Runs the program with its command line; returns only by pc::ProgramExit.
[[noreturn]] void program_start(int argc, char** argv);

// Exit status and message for a command-line master filename that does not fit.
constexpr int USAGE_EXIT_STATUS = 2;
