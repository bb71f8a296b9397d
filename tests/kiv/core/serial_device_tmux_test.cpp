// The real kiv on a serial device in a real terminal: a socat pty pair stands in for the
// device (kiv opens one end, the test plays the far side on the other).
#include "tests/support/tmux_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using test_support::run_output;
using test_support::shell_quote;
using test_support::TmuxSession;

namespace {

// Deadlines for what the screen must show: long, since the machine may be loaded; a wait
// that succeeds ends at once.
constexpr double DEADLINE = 30;

std::string kiv_bin() { return test_support::built_program("KIV_BIN", BINARY_DIR "/kiv"); }

fs::path scratch_dir(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("kiv_device_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

bool wait_until(const std::function<bool()>& done, double seconds = 10) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The device: DIR/ttyA for kiv, DIR/ttyB for the far side, as long as the object lives or
// until unplug().
class SocatDevice {
public:
    explicit SocatDevice(const fs::path& dir) : a_(dir / "ttyA"), b_(dir / "ttyB") { plug(); }
    ~SocatDevice() {
        close_far_side();
        unplug();
    }

    void plug() {
        pid_ = fork();
        if (pid_ == 0) {
            std::string a = "pty,raw,echo=0,link=" + a_.string();
            std::string b = "pty,raw,echo=0,link=" + b_.string();
            execlp("socat", "socat", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        EXPECT_TRUE(wait_until([this] { return fs::exists(a_) && fs::exists(b_); })) << "socat made no pty pair";
        far_ = open(b_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(far_, 0);
    }

    // As an adapter pulled out: the device kiv holds goes away.
    void unplug() {
        close_far_side();
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        wait_until([this] { return !fs::exists(a_); });
    }

    void write_far(const std::string& text) { ASSERT_EQ(write(far_, text.data(), text.size()), static_cast<ssize_t>(text.size())); }

    // What reaches the far side, until `want` is among it or the deadline passes.
    std::string read_far(const std::string& want, double seconds = 10) {
        std::string got;
        wait_until([&] {
            char buf[256];
            ssize_t n;
            while ((n = read(far_, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
            return got.find(want) != std::string::npos;
        }, seconds);
        return got;
    }

    std::string stty() { return run_output("stty -a -F " + shell_quote(a_.string()) + " 2>&1"); }
    std::string path() const { return a_.string(); }

private:
    void close_far_side() {
        if (far_ >= 0) close(far_);
        far_ = -1;
    }
    fs::path a_, b_;
    pid_t pid_ = -1;
    int far_ = -1;
};

// The 1/100 s of CPU a process has used.
long cpu_ticks(pid_t pid) {
    std::string stat = run_output("cat /proc/" + std::to_string(pid) + "/stat");
    size_t at = stat.rfind(')');
    if (at == std::string::npos) return -1;
    std::istringstream fields(stat.substr(at + 2));
    std::string f;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; i++) {
        if (i == 14) utime = std::stol(f);
        if (i == 15) stime = std::stol(f);
    }
    return utime + stime;
}

bool has_flag(const std::string& stty, const std::string& flag) {
    for (size_t at = stty.find(flag); at != std::string::npos; at = stty.find(flag, at + 1)) {
        bool starts = at == 0 || stty[at - 1] == ' ' || stty[at - 1] == '\n';
        size_t end = at + flag.size();
        if (starts && (end == stty.size() || stty[end] == ' ' || stty[end] == '\n' || stty[end] == ';')) return true;
    }
    return false;
}

}  // namespace

TEST(KivOnADevice, ASecondProgramFindsTheDeviceInUseUntilTheFirstLetsGo) {
    fs::path dir = scratch_dir("lock");
    SocatDevice device(dir);
    TmuxSession first(kiv_bin() + " " + shell_quote(device.path()), dir.string());
    ASSERT_TRUE(first.wait_for("You are in terminal mode", DEADLINE)) << first.capture();

    TmuxSession second("PS1='$ ' sh", dir.string());
    second.send(kiv_bin() + " " + shell_quote(device.path()) + "; echo KIV-EXIT=$?", true);
    second.send("Enter");
    ASSERT_TRUE(second.wait_for("KIV-EXIT=255", DEADLINE)) << second.capture();
    std::string screen = second.capture();
    EXPECT_NE(screen.find("?? Unable to find COM1"), std::string::npos) << screen;
    EXPECT_NE(screen.find("in use by another program"), std::string::npos) << screen;

    // Root is not held by the tty's exclusive mode; another user is.
    auto other_user_opens = [&] {
        if (getuid() != 0) return;
        std::string tty = fs::canonical(device.path()).string();
        std::string opened = run_output("chmod 666 " + tty + " && setpriv --reuid=65534 --regid=65534 --clear-groups sh -c " +
                                        shell_quote("exec 3<>" + tty + " && echo OPENED") + " 2>&1");
        EXPECT_NE(opened.find("OPENED"), std::string::npos) << opened;
    };

    // Quit lets go of it.
    first.send("Home");
    first.send("q", true);
    first.send("Enter");
    first.send("Enter");
    ASSERT_TRUE(first.wait_gone("Intelligent", DEADLINE)) << first.capture();
    other_user_opens();
    second.send("clear", true);
    second.send("Enter");
    second.send("exec " + kiv_bin() + " " + shell_quote(device.path()), true);
    second.send("Enter");
    ASSERT_TRUE(second.wait_for("You are in terminal mode", DEADLINE)) << second.capture();
    EXPECT_EQ(second.capture().find("in use"), std::string::npos);

    // So does a signal, the tty's exclusive mode with it (socat keeps the tty open, so
    // the mode would stay).
    std::string pid = second.tmux("display -p '#{pane_pid}'");
    ASSERT_FALSE(pid.empty());
    kill(std::stoi(pid), SIGTERM);
    TmuxSession third("PS1='$ ' sh", dir.string());
    ASSERT_TRUE(wait_until([&] { return kill(std::stoi(pid), 0) != 0; }));
    other_user_opens();
    third.send(kiv_bin() + " " + shell_quote(device.path()), true);
    third.send("Enter");
    ASSERT_TRUE(third.wait_for("You are in terminal mode", DEADLINE)) << third.capture();
}

TEST(KivOnADevice, SpeedFlowAndTextBothWaysThenTheDeviceGoesAwayAndComesBack) {
    fs::path dir = scratch_dir("speed");
    std::ofstream(dir / "gone.scr") << "WAIT 10 FOR \"never\";\r\nECHO \"AFTER-WAIT\";\r\n";
    SocatDevice device(dir);
    TmuxSession t("exec " + kiv_bin() + " -b 115200 " + shell_quote(device.path()), dir.string());
    ASSERT_TRUE(t.wait_for("You are in terminal mode", DEADLINE)) << t.capture();
    EXPECT_TRUE(wait_until([&] { return device.stty().find("speed 115200 baud") != std::string::npos; }))
        << device.stty();

    // Flow RTS/CTS programs the device; 921.6K too.
    t.send("Home");
    t.send("set f r ", true);
    ASSERT_TRUE(t.wait_for("Flow         RTS/CTS", DEADLINE)) << t.capture();
    t.send("set b 92 ", true);
    ASSERT_TRUE(t.wait_for("BaudRate     921.6K", DEADLINE)) << t.capture();
    t.send("Escape");
    EXPECT_TRUE(has_flag(device.stty(), "crtscts")) << device.stty();
    EXPECT_FALSE(has_flag(device.stty(), "ixon")) << device.stty();
    EXPECT_NE(device.stty().find("speed 921600 baud"), std::string::npos) << device.stty();

    t.send("typed-1", true);
    EXPECT_NE(device.read_far("typed-1").find("typed-1"), std::string::npos);
    device.write_far("from-far-1\r\n");
    ASSERT_TRUE(t.wait_for("from-far-1", DEADLINE)) << t.capture();

    // Unplugged: kiv says so, stays, does not spin, and command mode still works.
    std::string pid = t.tmux("display -p '#{pane_pid}'");
    device.unplug();
    ASSERT_TRUE(t.wait_for("?? The line hung up.", DEADLINE)) << t.capture();
    ASSERT_TRUE(t.wait_for("COM1 gone: waiting for " + device.path(), DEADLINE)) << t.capture();
    long before = cpu_ticks(std::stoi(pid));
    auto start = std::chrono::steady_clock::now();
    t.send("lost", true);
    t.send("Home");
    t.send("li s ", true);
    ASSERT_TRUE(t.wait_for("Date: ", DEADLINE)) << t.capture();
    t.send("Escape");
    // A script waiting for the line sees its wait time out, and goes on.
    t.send("Home");
    t.send("p ", true);
    ASSERT_TRUE(t.wait_for("Perform script file", DEADLINE)) << t.capture();
    t.send("gone", true);
    t.send("Enter");
    ASSERT_TRUE(t.wait_for("gone \"", DEADLINE)) << t.capture();
    t.send("Enter");
    ASSERT_TRUE(t.wait_for("AFTER-WAIT", DEADLINE)) << t.capture();
    long used = cpu_ticks(std::stoi(pid)) - before;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("kiv while the device was gone: %ld ticks of 1/100 s in %.1f s (%.1f%% of a core, keys included)\n",
                used, seconds, used / seconds);

    // Plugged in again: the same settings, and text flows without a new kiv.
    device.plug();
    ASSERT_TRUE(t.wait_for("Note: The line is back.", DEADLINE)) << t.capture();
    EXPECT_TRUE(t.wait_for("COM1 back on " + device.path(), DEADLINE)) << t.capture();
    EXPECT_EQ(t.capture().find("COM1 gone"), std::string::npos) << t.capture();
    EXPECT_TRUE(has_flag(device.stty(), "crtscts")) << device.stty();
    EXPECT_NE(device.stty().find("speed 921600 baud"), std::string::npos) << device.stty();
    // Held again, as it was held the first time.
    EXPECT_EQ(run_output("flock -n -E 42 " + shell_quote(device.path()) + " true; echo $?"), "42\n");
    t.send("typed-2", true);
    std::string far = device.read_far("typed-2");
    EXPECT_NE(far.find("typed-2"), std::string::npos) << far;
    EXPECT_EQ(far.find("lost"), std::string::npos) << far;   // keys to the gone line were dropped
    device.write_far("from-far-2\r\n");
    ASSERT_TRUE(t.wait_for("from-far-2", DEADLINE)) << t.capture();
    EXPECT_EQ(kill(std::stoi(pid), 0), 0);   // the same kiv all along
}

TEST(KivOnADevice, FlowRtsCtsIsRefusedOnALineWithoutModemLines) {
    fs::path dir = scratch_dir("noflow");
    TmuxSession t(kiv_bin() + " " + shell_quote("exec:PS1='host> ' sh"), dir.string());
    ASSERT_TRUE(t.wait_for("host>", DEADLINE)) << t.capture();
    t.send("Home");
    t.send("set f r ", true);
    ASSERT_TRUE(t.wait_for("?? The line has no modem lines for RTS/CTS.", DEADLINE)) << t.capture();
    EXPECT_NE(t.capture().find("Flow         OFF"), std::string::npos) << t.capture();
}

TEST(KivOnADevice, TheCommandLineTakesASpeedInDigitsAndSaysSo) {
    const struct {
        const char* args;
        const char* said;
        int status;
    } cases[] = {
        {"-b 12345 /dev/ttyUSB0", "kiv: no BaudRate 12345", 2},
        {"--baud=9601", "kiv: no BaudRate 9601", 2},
        {"/dev/ttyUSB0 -b", "kiv: -b needs a RATE", 2},
        {"--help", "-b, --baud RATE", 0},
        {"--help", "LINE           COM1's line", 0},
        {"--help", "Usage: kiv [-b RATE] [com1|com2|LINE] [SCRIPT [PARAMETERS...]]", 0},
    };
    for (const auto& c : cases) {
        std::string out = run_output(kiv_bin() + " " + c.args + " 2>&1 </dev/null; echo STATUS=$?");
        EXPECT_NE(out.find(c.said), std::string::npos) << c.args << "\n" << out;
        EXPECT_NE(out.find("STATUS=" + std::to_string(c.status)), std::string::npos) << c.args << "\n" << out;
    }
}
