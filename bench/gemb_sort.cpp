// The time of each sort order on a full store of 962 records in a scrambled order, and
// on records already in that order (the case a quadratic sort is worst at).
#include "gemb/store/record_store.h"
#include "gemb/view/sort.h"
#include "pc/clock.h"
#include "pc/headless_host.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

// Fills the whole store with fixed-width records. Names come from 400 values, disk ids from 40 and
// comments from 50, so a large store holds many equal keys. The random calls sit in one argument
// list, whose evaluation order C++ leaves open, so one seed can give different records under
// another compiler.
void fill(std::mt19937& engine) {
    // The engine's result type may be wider than unsigned, which would not match %u below.
    auto random = [&engine] { return static_cast<unsigned>(engine()); };
    record_store& s = store();
    const char* exts[] = {"COM", "EXE", "BAT", "TXT", "DOC", "   "};
    for (int i = 0; i < s.record_capacity; i++) {
        char line[64];
        std::snprintf(line, sizeof line, "%-8.8s%-3.3s%-8.8s%2u%02u%02u%6u.%-28.28s",
                      ("F" + std::to_string(random() % 400)).c_str(), exts[random() % 6],
                      ("DISK" + std::to_string(random() % 40)).c_str(), 1 + random() % 12, 1 + random() % 28,
                      80 + random() % 20, random() % 362496,
                      ("COMMENT " + std::to_string(random() % 50)).c_str());
        // The widths add up to 8+3+8+2+2+2+6+1+28 = 60, so the copy leaves out the terminating
        // zero.
        std::memcpy(&s.records[static_cast<size_t>(i)], line, 60);
        s.records[static_cast<size_t>(i)].line_end = '\n';
    }
    s.last_record = static_cast<int16_t>(s.record_capacity - 1);
}

double time_one(char order) {
    auto start = std::chrono::steady_clock::now();
    sort_catalog(order);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    pc::HeadlessHost host;
    allocate_store(65535);
    std::mt19937 random(1);
    std::printf("records: %d\n", store().record_capacity);
    for (char order : {SORT_BY_NAME, SORT_BY_EXT, SORT_BY_DISKID, SORT_BY_DATE, SORT_BY_COMMENT}) {
        // A refill for each order; the second call then sorts what the first left in order.
        fill(random);
        double scrambled = time_one(order);
        double sorted = time_one(order);
        std::printf("order %c: %8.0f us scrambled, %8.0f us already sorted\n", order, scrambled, sorted);
    }
    return 0;
}
