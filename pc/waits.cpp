#include "pc/waits.h"

namespace pc {

namespace {
uint64_t waits = 0;
}  // namespace

uint64_t waits_so_far() { return waits; }

void note_wait() { waits++; }

}  // namespace pc
