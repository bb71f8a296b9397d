/*
 * Reads the POSIX clocks for real time and splits a millisecond counter into a time of day for the
 * virtual clock. Waits are measured on the monotonic clock, which setting the system date does not
 * move; dates and times are local.
 */
#include "pc/clock.h"

#include <cerrno>
#include <ctime>

namespace pc {

int64_t SystemClock::monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

TimeOfDay SystemClock::time_of_day() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ts.tv_nsec / 10000000)};
}

Date SystemClock::today() {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

LocalTime SystemClock::local_time() {
    // One reading feeds all the fields, so date and time cannot fall on different sides of
    // midnight.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    int ms = static_cast<int>(ts.tv_nsec / 1000000);
    return {{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
            {local.tm_hour, local.tm_min, local.tm_sec, ms / 10},
            ms};
}

void SystemClock::sleep_ms(int ms) {
    if (ms <= 0) return;
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    // An interrupted nanosleep leaves the remaining time in ts, so the next round sleeps only
    // that.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

TimeOfDay VirtualClock::time_of_day() {
    // Whole days drop out: 118800000 ms leaves 32400000, which is 9:00 again.
    int64_t in_day = now_ms_ % (24LL * 3600 * 1000);
    return {static_cast<int>(in_day / 3600000), static_cast<int>(in_day / 60000 % 60),
            static_cast<int>(in_day / 1000 % 60), static_cast<int>(in_day / 10 % 100)};
}

}  // namespace pc
