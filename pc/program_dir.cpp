/*
 * Reads Linux's /proc/self/exe link and cuts the file name off its target.
 */
#include "pc/program_dir.h"

#include <climits>
#include <unistd.h>

namespace pc {

std::string program_directory() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    // readlink adds no terminating NUL, so n bounds the string.
    std::string path(buf, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    // The root keeps its slash: "/app" gives "/", "/opt/app" gives "/opt".
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace pc
