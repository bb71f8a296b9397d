// XModem throughput on a pseudo-terminal: a 1 MB file received from lrzsz's sx by kiv's
// receiver, beside lrzsz's own rx receiving the same file from sx on the same kind of
// line, in one run. Also a send of the file to rx, beside sx sending it to rx. Prints
// kiv's median of three runs, lrzsz's one run and the ratios; the target for the receive
// is a ratio of at most 1.0.
#include "kiv/core/main_loop.h"
#include "kiv/core/serial_driver.h"
#include "kiv/core/status_line.h"
#include "kiv/core/transfer_state.h"
#include "kiv/transfer/transfer_files.h"
#include "kiv/transfer/xmodem.h"
#include "pc/clock.h"
#include "pc/headless_host.h"
#include "pc/machine.h"
#include "pc/serial.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr size_t FILE_BYTES = 1 << 20;
constexpr int RUNS = 3;          // of kiv's transfers; lrzsz's pair takes far longer and runs once
constexpr double PAIR_LIMIT_S = 300;

fs::path dir;

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool whole(const fs::path& p, const std::string& data) {
    std::string got = read_file(p);
    std::string want = data;
    while (want.size() % 128) want += '\x1a';
    return got == want;
}

void open_line(const std::string& command) {
    com_close();
    serial_driver().line.reset();
    std::string error;
    auto line = pc::serial_open_named("exec:cd '" + dir.string() + "' && " + command, error);
    if (!line) {
        std::fprintf(stderr, "cannot start %s: %s\n", command.c_str(), error.c_str());
        std::exit(1);
    }
    pc::serial_install(1, std::move(line));
    com_open(1);
}

// The main loop until the line has been quiet for `ms` after showing something.
void settle(int ms) {
    double until = now_s() + 5;
    double quiet_since = now_s();
    while (now_s() < until && now_s() - quiet_since < ms / 1000.0) {
        if (term_poll(0) != -1)
            quiet_since = now_s();
        else
            pc::console().wait_input(com_wait_fd(), 5);
    }
}

double kiv_receive(const std::string& data) {
    fs::remove(dir / "kiv.bin");
    open_line("exec sx src.bin");
    settle(200);   // sx has set its line up and asks for the receiver
    transfer().local_name = (dir / "kiv.bin").string();
    if (!open_receive_file()) std::exit(1);
    transfer_set_state(TRANSFER_GETTING);
    double t0 = now_s();
    bool ok = xmodem_receive();
    double t = now_s() - t0;
    close_transfer_file();
    if (!ok || !whole(dir / "kiv.bin", data)) {
        std::fprintf(stderr, "kiv's receive did not arrive whole\n");
        std::exit(1);
    }
    return t;
}

double kiv_send(const std::string& data) {
    fs::remove(dir / "got.bin");
    open_line("exec rx -q got.bin");
    transfer().local_name = "src.bin";
    std::FILE* file = std::fopen((dir / "src.bin").c_str(), "rb");
    transfer_set_state(TRANSFER_SENDING);
    double t0 = now_s();
    bool ok = xmodem_send(file);
    double t = now_s() - t0;
    std::fclose(file);
    transfer_set_state(TRANSFER_NONE);
    double until = now_s() + 10;
    // rx has ended once the line hangs up (the main loop would end the program there).
    while (!serial_driver().hung_up && now_s() < until) {
        com_flush_rx();
        pc::console().wait_input(com_wait_fd(), 10);
    }
    if (!ok || !whole(dir / "got.bin", data)) {
        std::fprintf(stderr, "kiv's send did not arrive whole\n");
        std::exit(1);
    }
    return t;
}

pid_t spawn(const char* command, int in_out, int session_tty) {
    pid_t pid = fork();
    if (pid == 0) {
        if (session_tty >= 0) {
            setsid();
            ioctl(session_tty, TIOCSCTTY, 0);
        }
        dup2(in_out, 0);
        dup2(in_out, 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        if (chdir(dir.c_str()) != 0) _exit(127);
        execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// `sender` on the slave side of a new pseudo-terminal, `receiver` on its master side, as
// kiv's exec: line puts a program on the slave side and kiv on the master side. Returns
// the time from the receiver's start to its end.
double lrzsz_pair(const char* sender, const char* receiver, const fs::path& out, const std::string& data) {
    fs::remove(out);
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    pid_t s = spawn(sender, slave, slave);
    usleep(300000);   // the sender sets its line up and waits for the receiver
    double t0 = now_s();
    pid_t r = spawn(receiver, master, -1);
    int status = 0;
    while (waitpid(r, &status, WNOHANG) == 0) {
        if (now_s() - t0 > PAIR_LIMIT_S) {
            kill(r, SIGKILL);
            waitpid(r, &status, 0);
            close(slave);
            close(master);
            kill(s, SIGTERM);
            waitpid(s, nullptr, 0);
            return -1;   // longer than the limit
        }
        usleep(2000);
    }
    double took = now_s() - t0;
    close(slave);
    close(master);
    kill(s, SIGTERM);
    waitpid(s, nullptr, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !whole(out, data)) {
        std::fprintf(stderr, "%s from %s did not arrive whole\n", receiver, sender);
        std::exit(1);
    }
    return took;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    char pattern[] = "/tmp/kiv_xmodem_bench_XXXXXX";
    dir = mkdtemp(pattern);
    std::mt19937 random(1);
    std::string data(FILE_BYTES, '\0');
    for (char& c : data) c = static_cast<char>(random() & 0xFF);
    std::ofstream(dir / "src.bin", std::ios::binary) << data;

    pc::HeadlessHost host;
    pc::SystemClock clock;
    pc::machine().clock = &clock;

    std::vector<double> kiv_rx, lrzsz_rx, kiv_tx, lrzsz_tx;
    for (int i = 0; i < RUNS; i++) {
        kiv_rx.push_back(kiv_receive(data));
    }
    lrzsz_rx.push_back(lrzsz_pair("exec sx src.bin", "exec rx got.bin", dir / "got.bin", data));
    double kr = median(kiv_rx), lr = median(lrzsz_rx);
    std::printf("XModem, 1 MB of random data on a pseudo-terminal (kiv: median of %d runs)\n", RUNS);
    if (lr < 0)
        std::printf("  receive from sx: kiv %.3f s   rx more than %.0f s\n", kr, PAIR_LIMIT_S);
    else
        std::printf("  receive from sx: kiv %.3f s   rx %.3f s   ratio %.3f (target <= 1.0)\n", kr, lr, kr / lr);
    std::fflush(stdout);
    // rx purges its input right after each ACK; on a pseudo-terminal a block that lands
    // in that moment is lost and costs rx's time-out, for any sender.
    for (int i = 0; i < RUNS; i++) {
        kiv_tx.push_back(kiv_send(data));
    }
    lrzsz_tx.push_back(lrzsz_pair("exec rx got.bin", "exec sx src.bin", dir / "got.bin", data));
    double kt = median(kiv_tx), lt = median(lrzsz_tx);
    if (lt < 0)
        std::printf("  send to rx:      kiv %.3f s   sx more than %.0f s\n", kt, PAIR_LIMIT_S);
    else
        std::printf("  send to rx:      kiv %.3f s   sx %.3f s   ratio %.3f\n", kt, lt, kt / lt);
    com_close();
    fs::remove_all(dir);
    return 0;
}
