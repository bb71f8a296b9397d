// Create File as a user runs it: the gemb program on a pseudo-terminal, 1 and C and an
// Enter for each of 200 diskette images (20 files each, made by mkfs.fat and mcopy) typed
// ahead, a disk changer on drive B, timed from the start of the process until the whole
// catalog is on disk. Beside it a shell loop of `mdir -a` over the same images; the two
// are run in turn, five times each, and the medians are printed with their ratio. The
// target is gemb at least 20 times faster than the mdir loop.
// Usage: bench_gemb_create_speed [diskettes]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

double since(steady::time_point start) { return std::chrono::duration<double>(steady::now() - start).count(); }

bool sh(const std::string& command) { return std::system(command.c_str()) == 0; }

uintmax_t size_of(const fs::path& p) {
    std::error_code ec;
    auto n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

// Reads and drops what the program draws for `ms` milliseconds.
void drain(int fd, int ms) {
    auto end = steady::now() + std::chrono::milliseconds(ms);
    char buf[4096];
    while (steady::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5) > 0 && read(fd, buf, sizeof buf) <= 0) return;
    }
}

// One run of gemb; the seconds until MASTER.DAT and MASTER.SP hold every diskette, or a
// negative figure when they never did.
double run_gemb(const std::string& gemb, const fs::path& root, const fs::path& shelf, int diskettes,
                uintmax_t dat_bytes, uintmax_t sp_bytes) {
    fs::remove(root / "BENCH.DAT");
    fs::remove(root / "BENCH.SP");
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    // Raw from the start, so that what is typed ahead reaches gemb as the keys typed
    // (Enter as CR) whenever it reads them.
    termios raw{};
    cfmakeraw(&raw);
    auto start = steady::now();
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, &raw, &ws);
    if (pid < 0) return -1;
    if (pid == 0) {
        if (chdir(root.c_str()) != 0) _exit(127);
        setenv("GEMB_DRIVE_B", shelf.c_str(), 1);
        setenv("TERM", "xterm", 1);
        execl(gemb.c_str(), gemb.c_str(), "BENCH", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string keys = "1C" + std::string(size_t(diskettes), '\r');
    if (write(master, keys.data(), keys.size()) != ssize_t(keys.size())) return -1;
    double took = -1;
    char buf[65536];
    while (since(start) < 120) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 1) > 0 && read(master, buf, sizeof buf) <= 0) break;
        if (size_of(root / "BENCH.DAT") == dat_bytes && size_of(root / "BENCH.SP") == sp_bytes) {
            took = since(start);
            break;
        }
    }
    // The run's end is not timed: Esc at the next prompt, Enter past the caution that
    // storage holds fewer lines, a key at the closing screen, Esc on the main menu.
    for (const char* k : {"\x1b", "\r", "x", "\x1b"}) {
        drain(master, 150);
        if (write(master, k, 1) != 1) break;
    }
    drain(master, 300);
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
    }
    close(master);
    return took;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int diskettes = argc > 1 ? std::atoi(argv[1]) : 200;
    const int files_each = 20;
    const std::string gemb = (fs::canonical("/proc/self/exe").parent_path() / "gemb").string();
    char tmpl[] = "/tmp/gemb-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const fs::path root = tmpl, shelf = root / "shelf", files = root / "files";
    fs::create_directories(shelf);
    fs::create_directories(files);
    for (int f = 0; f < files_each; f++) {
        std::ofstream(files / ("FILE" + std::to_string(f) + ".TXT")) << std::string(size_t(100 + 37 * f), 'x');
    }
    std::printf("making %d images of %d files with mkfs.fat and mcopy...\n", diskettes, files_each);
    for (int d = 0; d < diskettes; d++) {
        char name[32];
        std::snprintf(name, sizeof name, "%03d.img", d);
        std::string img = (shelf / name).string();
        if (!sh("mkfs.fat -C -n D" + std::to_string(d) + " " + img + " 360 >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -m -i " +
                img + " " + files.string() + "/* :: >/dev/null"))
            return 1;
    }

    const uintmax_t dat_bytes = uintmax_t(diskettes) * (files_each + 1) * 62, sp_bytes = uintmax_t(diskettes) * 12;
    const std::string mdir_loop =
        "for f in " + shelf.string() + "/*.img; do MTOOLS_SKIP_CHECK=1 mdir -a -i \"$f\" :: >/dev/null; done";
    std::vector<double> gemb_times, mdir_times;
    for (int t = 0; t < 5; t++) {
        auto start = steady::now();
        sh(mdir_loop);
        mdir_times.push_back(since(start));
        double g = run_gemb(gemb, root, shelf, diskettes, dat_bytes, sp_bytes);
        if (g < 0) {
            std::printf("gemb did not write the whole catalog (%ju of %ju bytes)\n", size_of(root / "BENCH.DAT"),
                        dat_bytes);
            return 1;
        }
        gemb_times.push_back(g);
    }
    double mdir = median(mdir_times), g = median(gemb_times);
    std::printf("median of 5 runs each, interleaved\n");
    std::printf("mdir -a loop:            %8.1f ms for %d images\n", mdir * 1000, diskettes);
    std::printf("gemb Create File on pty: %8.1f ms for %d images, %ju lines\n", g * 1000, diskettes, dat_bytes / 62);
    std::printf("ratio:                   %8.1f x faster (target 20 x)\n", mdir / g);
    fs::remove_all(root);
    return 0;
}
