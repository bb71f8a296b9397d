// Preloaded (LD_PRELOAD) into a program under test, it counts the program's calls of pwrite
// and fdatasync, and can kill it with SIGKILL at the start of one of them, the call not
// made, as a power cut or kill -9 would stop it there. No tracer is needed.
//   KILL_AT_CALL=pwrite:N | fdatasync:N   the Nth call of that kind (from 1) is not made
//   COUNT_CALLS_TO=FILE                   holds "PWRITES FDATASYNCS" after every call
// A program built with AddressSanitizer wants ASAN_OPTIONS=verify_asan_link_order=0 beside it.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long pwrites = 0, fdatasyncs = 0;

using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);

PwriteFn real_pwrite() {
    static auto fn = reinterpret_cast<PwriteFn>(dlsym(RTLD_NEXT, "pwrite64"));
    return fn;
}

// Called before every counted call with the count it will have.
void before(const char* kind, long count) {
    const char* kill_at = std::getenv("KILL_AT_CALL");
    size_t len = std::strlen(kind);
    if (kill_at && std::strncmp(kill_at, kind, len) == 0 && kill_at[len] == ':' &&
        std::strtol(kill_at + len + 1, nullptr, 10) == count)
        ::raise(SIGKILL);
}

void after() {
    static int fd = -2;
    if (fd == -2) {
        const char* path = std::getenv("COUNT_CALLS_TO");
        fd = path ? ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
    }
    if (fd < 0) return;
    char line[64];
    int n = std::snprintf(line, sizeof line, "%20ld %20ld\n", pwrites, fdatasyncs);
    if (n > 0) real_pwrite()(fd, line, static_cast<size_t>(n), 0);
}

ssize_t counted_pwrite(int fd, const void* data, size_t count, off_t offset) {
    before("pwrite", ++pwrites);
    ssize_t got = real_pwrite()(fd, data, count, offset);
    after();
    return got;
}

}  // namespace

extern "C" {

ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) { return counted_pwrite(fd, data, count, offset); }

ssize_t pwrite64(int fd, const void* data, size_t count, off_t offset) { return counted_pwrite(fd, data, count, offset); }

int fdatasync(int fd) {
    using Fn = int (*)(int);
    static auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fdatasync"));
    before("fdatasync", ++fdatasyncs);
    int result = real(fd);
    after();
    return result;
}
}
