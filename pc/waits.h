// The program's waits: each time it blocks for a key, for input or for a tone to end, the
// count goes up. What the user changes behind the program's back (a diskette image
// swapped in its folder, another written over it) comes in one of these waits; between
// two of them the program only works.
#pragma once

#include <cstdint>

namespace pc {

uint64_t waits_so_far();
// Called by the consoles as they begin a wait.
void note_wait();

}  // namespace pc
