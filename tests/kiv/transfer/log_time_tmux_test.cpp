// LogTime on the real kiv: a host prints a line every 100 ms with the time it printed it,
// and the log kiv writes stamps each line with the time it arrived.
#include "tests/support/tmux_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using test_support::shell_quote;
using test_support::TmuxSession;

namespace {

// Deadlines for what the screen must show: long, since the machine may be loaded; a wait
// that succeeds ends at once.
constexpr double DEADLINE = 30;

std::string kiv_bin() { return test_support::built_program("KIV_BIN", BINARY_DIR "/kiv"); }

// Seconds of the day of "HH:MM:SS.mmm" at `at`.
double seconds_of(const std::string& text, size_t at) {
    return std::stoi(text.substr(at, 2)) * 3600 + std::stoi(text.substr(at + 3, 2)) * 60 +
           std::stod(text.substr(at + 6, 6));
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Starts kiv with LogTime ON logging to log.txt and the host printing 20 stamped lines.
void run_host(const fs::path& dir, const std::string& log_time) {
    std::ofstream(dir / "KIVINIT.SCR") << "KIV \"SET LogTime " << log_time << "\";\r\nKIV \"LOG log.txt\";\r\n";
    std::ofstream(dir / "host.sh") << "until [ \"$go\" = go ]; do read go; done\n"
                                      "i=0; while [ $i -lt 20 ]; do date '+host %H:%M:%S.%3N'; sleep 0.1; i=$((i+1)); done\n"
                                      "echo HOST-DONE; sleep 60\n";
    TmuxSession t(kiv_bin() + " " + shell_quote("exec:sh " + (dir / "host.sh").string()), dir.string());
    ASSERT_TRUE(t.wait_for("Logging to log.txt", DEADLINE)) << t.capture();
    for (int tries = 0; tries < 6; tries++) {
        t.send("go", true);
        t.send("Enter");
        if (t.wait_for("host ", 5)) break;
    }
    ASSERT_TRUE(t.wait_for("HOST-DONE", DEADLINE)) << t.capture();
    t.send("Home");
    t.send("st l ", true);
    ASSERT_TRUE(t.wait_gone("Logging to", DEADLINE)) << t.capture();
}

}  // namespace

TEST(KivLogTimeInTmux, StampsRiseAndAreTheTimesTheLinesArrived) {
    char pattern[] = "/tmp/kiv_logtime_XXXXXX";
    fs::path dir = mkdtemp(pattern);
    run_host(dir, "ON");
    std::istringstream log(read_file(dir / "log.txt"));
    std::string line;
    std::vector<double> offsets;
    double last = -1;
    while (std::getline(log, line)) {
        size_t host = line.find("host ");
        if (host == std::string::npos) continue;
        // "YYYY-MM-DD HH:MM:SS.mmm host HH:MM:SS.mmm"
        ASSERT_EQ(host, 24u) << line;
        EXPECT_EQ(line[4], '-');
        EXPECT_EQ(line[19], '.');
        double stamp = seconds_of(line, 11), sent = seconds_of(line, host + 5);
        EXPECT_GE(stamp, last) << line;
        last = stamp;
        offsets.push_back(stamp - sent);
    }
    ASSERT_EQ(offsets.size(), 20u);
    double worst = 0;
    for (double o : offsets) worst = std::max(worst, std::fabs(o));
    std::printf("LogTime: 20 lines, stamps rise; largest |stamp - host's own time| %.0f ms\n", worst * 1000);
    // A stamp is the line's arrival, not the start of the log nor a later flush: within a
    // generous bound of when the host printed it.
    EXPECT_LT(worst, 2.0);
    fs::remove_all(dir);
}

TEST(KivLogTimeInTmux, OffLogsTheBytesAsTheyCame) {
    char pattern[] = "/tmp/kiv_logtime_XXXXXX";
    fs::path dir = mkdtemp(pattern);
    run_host(dir, "OFF");
    std::string log = read_file(dir / "log.txt");
    // Each of the host's lines is its "host HH:MM:SS.mmm" and CR LF, nothing before it.
    std::istringstream lines(log);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
        if (line.find("host ") == std::string::npos) continue;
        EXPECT_EQ(line.rfind("host ", 0), 0u) << line;
        EXPECT_EQ(line.size(), 18u) << line;   // 17 characters and the CR
        EXPECT_EQ(line.back(), '\r');
        n++;
    }
    EXPECT_EQ(n, 20) << log;
    fs::remove_all(dir);
}
