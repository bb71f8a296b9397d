// What the kiv wait benchmarks share: the process's CPU time, and COM1 opened on a named
// line (a pseudo-terminal with a command on it) for the real driver.
#pragma once

#include "kiv/core/serial_driver.h"
#include "pc/serial.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>

inline double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline void open_line(const std::string& name) {
    com_close();
    std::string error;
    auto line = pc::serial_open_named(name, error);
    if (!line) {
        std::fprintf(stderr, "cannot open %s: %s\n", name.c_str(), error.c_str());
        std::exit(1);
    }
    pc::serial_install(1, std::move(line));
    com_open(1);
}
