#include "pc/waits.h"

namespace pc {

namespace {

// Only ever counts up, so nothing (a test neither) needs to reset it.
uint64_t& wait_count() {
    static uint64_t n = 0;
    return n;
}

}  // namespace

uint64_t waits_so_far() { return wait_count(); }

void note_wait() { wait_count()++; }

}  // namespace pc
