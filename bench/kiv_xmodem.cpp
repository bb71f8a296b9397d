// XModem as a user runs it: the kiv binary started on a terminal of its own with dash on
// its exec: line, a script that sets GetCommand or SendCommand to lrzsz's sx or rx, does
// the Get or the Send and quits. Beside it, lrzsz at its best on the same work: sx to rx
// on socat's raw pseudo-terminal pair. Each is timed whole (process start to end) for
// 1 MB and for 128 bytes; the net time is the difference, what the megabyte itself costs
// once the fixed waits (kiv's specified quiet waits, lrzsz's own end) are taken out.
// Interleaved, five rounds; medians and both ratios are printed. For the Get, a bare
// receiver is timed as well: sx on a pseudo-terminal of its own, each block checked,
// written to a file and answered, nothing else (no screen, no keyboard). It shows what
// the pseudo-terminal itself costs a block, the least any receiver on kiv's line takes.
//   bench_kiv_xmodem [KIV_BINARY]
#include "kiv/transfer/crc.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <random>
#include <sys/ioctl.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int ROUNDS = 5;
constexpr size_t BIG = 1 << 20, SMALL = 128;
constexpr double LIMIT_S = 300;

fs::path dir;
std::string kiv;

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& p, const std::string& data) { std::ofstream(p, std::ios::binary) << data; }

// What an XModem receiver keeps: whole blocks, the last padded with Ctrl-Z.
bool arrived_whole(const fs::path& p, const std::string& data) {
    std::string want = data;
    while (want.size() % 128) want += '\x1a';
    return read_file(p) == want;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bench_kiv_xmodem: %s\n", what.c_str());
    std::exit(1);
}

// Runs kiv on a new 80 x 25 terminal, performing `script`, until it ends; the screen it
// draws is read and thrown away. Returns the time from start to end.
double run_kiv(const std::string& script) {
    write_file(dir / "bench.scr", script);
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master = -1;
    double t0 = now_s();
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) fail("cannot make a terminal for kiv");
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        setenv("TERM", "xterm", 1);
        setenv("KIV_COM1", "exec:PS1='% ' exec dash", 1);
        execl(kiv.c_str(), kiv.c_str(), "bench", static_cast<char*>(nullptr));
        _exit(127);
    }
    char buf[65536];
    int status = 0;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        poll(&p, 1, 100);
        if (p.revents & POLLIN) {
            if (read(master, buf, sizeof buf) <= 0) p.revents |= POLLHUP;
        }
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        if (now_s() - t0 > LIMIT_S) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            fail("kiv took longer than " + std::to_string(static_cast<int>(LIMIT_S)) + " s");
        }
    }
    double took = now_s() - t0;
    close(master);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("kiv did not end well");
    return took;
}

double kiv_get(const std::string& data) {
    write_file(dir / "remote.bin", data);
    fs::remove(dir / "local.bin");
    double t = run_kiv("KIV \"set getc sx -q $\";\r\nKIV \"get\", \"local.bin\", \"remote.bin\";\r\nKIV \"quit\", \"y\";\r\n");
    if (!arrived_whole(dir / "local.bin", data)) fail("kiv's Get did not arrive whole");
    return t;
}

double kiv_send(const std::string& data) {
    write_file(dir / "local.bin", data);
    fs::remove(dir / "remote.bin");
    double t = run_kiv("KIV \"set sendc rx -q $\";\r\nKIV \"send\", \"local.bin\", \"remote.bin\";\r\nKIV \"quit\", \"y\";\r\n");
    if (!arrived_whole(dir / "remote.bin", data)) fail("kiv's Send did not arrive whole");
    return t;
}

// sx to rx on socat's raw pseudo-terminal pair, the whole socat process.
double lrzsz_pair(const std::string& data) {
    write_file(dir / "src.bin", data);
    fs::remove(dir / "got.bin");
    std::string command = "cd '" + dir.string() +
                          "' && socat EXEC:'sx -q src.bin',pty,raw,echo=0 EXEC:'rx -q got.bin',pty,raw,echo=0 "
                          ">/dev/null 2>&1";
    double t0 = now_s();
    int status = std::system(command.c_str());
    double took = now_s() - t0;
    if (status != 0 || !arrived_whole(dir / "got.bin", data)) fail("sx to rx did not arrive whole");
    return took;
}

// The bare receiver: sx on a new pseudo-terminal, read in packet mode as kiv reads its
// line, CRC blocks asked for, each block checked, written and answered. Returns the time
// from start to sx's end.
double bare_get(const std::string& data) {
    write_file(dir / "remote.bin", data);
    std::FILE* out = std::fopen((dir / "bare.bin").c_str(), "wb");
    if (!out) fail("cannot write bare.bin");
    std::setvbuf(out, nullptr, _IONBF, 0);
    int master = -1;
    double t0 = now_s();
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) fail("cannot make a terminal for sx");
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        execlp("sx", "sx", "-q", "remote.bin", static_cast<char*>(nullptr));
        _exit(127);
    }
    int one = 1;
    ioctl(master, TIOCPKT, &one);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // sx listens once it has made its terminal raw (the master's termios calls reach the
    // slave's); a C sent before would be echoed.
    for (termios t{}; tcgetattr(master, &t) != 0 || (t.c_lflag & ICANON);) {
        if (now_s() - t0 > LIMIT_S) fail("sx did not start");
        usleep(1000);
    }
    std::vector<uint8_t> got;   // the block being put together
    uint8_t packet[4097];
    bool ended = false;
    auto answer = [&](uint8_t c) {
        if (write(master, &c, 1) != 1) fail("cannot answer sx");
    };
    answer('C');
    int64_t next = 1;
    while (!ended) {
        if (now_s() - t0 > LIMIT_S) fail("the bare receiver took too long");
        ssize_t n = read(master, packet, sizeof packet);
        if (n < 0 && errno == EAGAIN) {
            pollfd p{master, POLLIN, 0};
            poll(&p, 1, 1000);
            continue;
        }
        if (n <= 0) fail("sx went away before its EOT");
        if (packet[0] != TIOCPKT_DATA) continue;
        got.insert(got.end(), packet + 1, packet + n);
        // What comes before a block start is noise.
        while (!got.empty() && got[0] != 1 && got[0] != 4) got.erase(got.begin());
        if (got.size() == 1 && got[0] == 4) {
            answer(6);
            ended = true;
        } else if (got.size() >= 133) {
            uint16_t check = static_cast<uint16_t>(got[131] << 8 | got[132]);
            if (got[0] != 1 || got[1] != (next & 0xFF) || got[1] + got[2] != 255 || crc16(&got[3], 128) != check)
                fail("the bare receiver got a damaged block");
            if (std::fwrite(&got[3], 1, 128, out) != 128) fail("cannot write bare.bin");
            answer(6);
            next++;
            got.erase(got.begin(), got.begin() + 133);
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double took = now_s() - t0;
    close(master);
    std::fclose(out);
    if (!arrived_whole(dir / "bare.bin", data)) fail("the bare receiver's Get did not arrive whole");
    return took;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures {
    std::vector<double> whole, net;
};

double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Medians, and the same beside lrzsz's fastest round: on a busy machine rx loses a block
// now and then to its own flush, and the median of five may hold such a round.
void print(const char* what, const Figures& k, const Figures& peer) {
    double kw = median(k.whole), pw = median(peer.whole), kn = median(k.net), pn = median(peer.net);
    double fw = fastest(peer.whole), fn = fastest(peer.net);
    std::printf("  %-5s whole: kiv %6.3f s  sx->rx %6.3f s  ratio %5.2f   (sx->rx fastest %6.3f s, ratio %5.2f)\n", what,
                kw, pw, kw / pw, fw, kw / fw);
    std::printf("  %-5s net:   kiv %6.3f s  sx->rx %6.3f s  ratio %5.2f   (sx->rx fastest %6.3f s, ratio %5.2f)\n", what,
                kn, pn, kn / pn, fn, kn / fn);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        kiv = argv[1];
    } else {
        const char* env = std::getenv("KIV_BIN");
        kiv = env && *env ? env : (fs::canonical("/proc/self/exe").parent_path() / "kiv").string();
    }
    if (!fs::exists(kiv)) fail("no kiv at " + kiv);
    // kiv is started from the bench's own folder.
    kiv = fs::absolute(kiv).string();
    char pattern[] = "/tmp/kiv_xmodem_bench_XXXXXX";
    dir = mkdtemp(pattern);
    std::mt19937 random(1);
    std::string big(BIG, '\0');
    for (char& c : big) c = static_cast<char>(random() & 0xFF);
    std::string small = big.substr(0, SMALL);

    Figures get, send, peer, bare;
    for (int round = 0; round < ROUNDS; round++) {
        double gb = kiv_get(big), gs = kiv_get(small);
        double sb = kiv_send(big), ss = kiv_send(small);
        double pb = lrzsz_pair(big), ps = lrzsz_pair(small);
        double bb = bare_get(big), bs = bare_get(small);
        get.whole.push_back(gb);
        get.net.push_back(gb - gs);
        send.whole.push_back(sb);
        send.net.push_back(sb - ss);
        peer.whole.push_back(pb);
        peer.net.push_back(pb - ps);
        bare.whole.push_back(bb);
        bare.net.push_back(bb - bs);
        std::fprintf(stderr, "round %d: get %.3f/%.3f  send %.3f/%.3f  sx->rx %.3f/%.3f  bare get %.3f/%.3f s (1 MB/128 B)\n",
                     round + 1, gb, gs, sb, ss, pb, ps, bb, bs);
    }
    std::printf("XModem, 1 MB of random data (net: 1 MB minus 128 bytes), median of %d interleaved rounds\n", ROUNDS);
    print("Get", get, peer);
    print("Send", send, peer);
    double bn = median(bare.net), kn = median(get.net), pn = median(peer.net);
    std::printf("  bare receiver: Get net %6.3f s  ratio to sx->rx %5.2f   (kiv's Get net is %4.2f x the bare receiver's)\n",
                bn, bn / pn, kn / bn);
    std::printf("  targets: Send net ratio <= 1.0, Get net ratio <= 0.5\n");
    fs::remove_all(dir);
    return 0;
}
