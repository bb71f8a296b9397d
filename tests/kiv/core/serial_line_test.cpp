// The kinds of serial line: a tty device, pty, tcp: and exec:, each with a real peer.
#include "pc/serial.h"
#include "pc/serial_speed.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// Everything the line gives within `seconds`, until `want` bytes have come.
std::string read_line(pc::SerialLine& line, size_t want, double seconds = 30) {
    // The result can be longer than `want`, since a read takes up to 256 bytes at once. It is
    // shorter after a hang-up or when time runs out, so callers compare the text itself.
    std::string got;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (got.size() < want && std::chrono::steady_clock::now() < until) {
        uint8_t buf[256];
        int n = line.read(buf, sizeof buf);
        // A negative count is a hang-up, while 0 only means that nothing is there yet.
        if (n < 0) break;
        if (n > 0) {
            got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
            continue;
        }
        // poll ignores a negative descriptor, so a line with nothing to wait on just makes this a
        // pause of 20 ms.
        pollfd p{line.wait_fd(), POLLIN, 0};
        poll(&p, 1, 20);
    }
    return got;
}

std::string read_fd(int fd, size_t want) {
    std::string got;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (got.size() < want && std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        // The end of the stream or an error, such as the far side of a pty closing, ends the
        // reading early.
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

// A failed ASSERT leaves only this helper; the calling test goes on and fails at its next
// comparison.
void write_line(pc::SerialLine& line, const std::string& bytes) {
    for (char c : bytes) {
        ASSERT_TRUE(line.tx_ready());
        ASSERT_TRUE(line.write(static_cast<uint8_t>(c)));
    }
}

}  // namespace

TEST(SerialLineKinds, PtyLineNamesItsSlaveAndSurvivesPeersComingAndGoing) {
    std::string error;
    auto line = pc::serial_open_named("pty", error);
    ASSERT_NE(line, nullptr) << error;
    std::string slave = line->notice();
    ASSERT_EQ(slave.rfind("/dev/pts/", 0), 0u) << slave;
    // The second round shows that the line still works after a program on the other side has
    // closed it.
    for (int round = 0; round < 2; round++) {
        int peer = open(slave.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(peer, 0);
        ASSERT_EQ(write(peer, "to kiv\n", 7), 7);
        EXPECT_EQ(read_line(*line, 7), "to kiv\n");   // raw: the line end as sent
        write_line(*line, "to peer\r");
        EXPECT_EQ(read_fd(peer, 8), "to peer\r");
        close(peer);
        uint8_t b;
        // On Linux a pty master reports an error once the last program has closed the slave. The
        // line must turn that into 0, no data, since -1 would end the connection for good.
        EXPECT_EQ(line->read(&b, 1), 0) << "a peer leaving is no hang-up";
    }
    EXPECT_FALSE(line->hangup_ends_session());
}

// Bytes written while no program has the other side open are dropped, not kept for the
// next program that opens it.
TEST(SerialLineKinds, PtyLineDropsWhatIsWrittenWhileNobodyIsOnTheOtherSide) {
    std::string error;
    auto line = pc::serial_open_named("pty", error);
    ASSERT_NE(line, nullptr) << error;
    // Nobody has opened the slave yet, so the byte is refused.
    EXPECT_FALSE(line->write('a'));
    for (const char* sent : {"b", "c"}) {
        int peer = open(line->notice().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(peer, 0);
        int again = dup(peer);   // one open, two descriptors: closing one leaves it open
        close(again);
        EXPECT_TRUE(line->write(static_cast<uint8_t>(*sent)));
        // Two bytes are asked for though one is expected, so the read waits out its three seconds
        // for a stray one. A kept 'a' would give "ab" in the first round, a kept 'x' "xc" in the
        // second.
        EXPECT_EQ(read_fd(peer, 2), sent);
        close(peer);
        EXPECT_FALSE(line->write('x'));
    }
}

TEST(SerialLineKinds, PtyLineHasTheWindowOfTheEmulatedScreen) {
    std::string error;
    auto line = pc::serial_open_named("pty", error);
    ASSERT_NE(line, nullptr) << error;
    int peer = open(line->notice().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(peer, 0);
    winsize ws{};
    ASSERT_EQ(ioctl(peer, TIOCGWINSZ, &ws), 0);
    EXPECT_EQ(ws.ws_col, 80);
    // The emulated screen has 25 rows, the last of them the status line, so programs are told 24.
    EXPECT_EQ(ws.ws_row, 24);
    close(peer);
}

TEST(SerialLineKinds, TcpLineTalksToAServerAndSeesItClose) {
    int server = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(server, 1), 0);
    socklen_t len = sizeof addr;
    getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
    std::string named = "tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

    std::string error;
    auto line = pc::serial_open_named(named, error);
    ASSERT_NE(line, nullptr) << error;
    int peer = accept(server, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(write(peer, "login: ", 7), 7);
    EXPECT_EQ(read_line(*line, 7), "login: ");
    write_line(*line, "guest\r");
    EXPECT_EQ(read_fd(peer, 6), "guest\r");
    // Refusing lets the caller say so, instead of waiting on signals that cannot come.
    EXPECT_FALSE(line->set_hardware_flow(true));   // a socket has no modem lines
    close(peer);
    // The listening socket goes too, or the open at the end of the test would still be accepted.
    close(server);
    EXPECT_EQ(read_line(*line, 1), "");
    uint8_t b;
    // The hang-up is lasting: each later read reports it again.
    EXPECT_EQ(line->read(&b, 1), -1);
    // A closed socket is readable all the time, so waiting on it would return at once and make an
    // idle loop spin.
    EXPECT_EQ(line->wait_fd(), -1);
    EXPECT_FALSE(line->write('x'));   // no SIGPIPE, just a failed write

    EXPECT_EQ(pc::serial_open_named(named, error), nullptr);   // nobody listens any more
}

TEST(SerialLineKinds, DeviceLineIsRawWithTheFrameOfTheSettings) {
    // A pseudo-terminal slave is a tty device like a serial port, except that it keeps
    // 8 bits without parity whatever it is told: the speed and stop bits are checked.
    int master = -1, slave = -1;
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    std::string error;
    auto line = pc::serial_open_named(name, error);
    ASSERT_NE(line, nullptr) << error;

    // Both descriptors refer to the same terminal, so the test's own slave shows what the line has
    // set.
    termios t{};
    tcgetattr(slave, &t);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
    // CLOCAL makes the terminal ignore carrier detect, so a cable without that signal works as
    // well.
    EXPECT_TRUE(t.c_cflag & CLOCAL);

    const struct {
        int divisor;
        uint8_t lcr;
        speed_t speed;
        bool two_stop;
    } cases[] = {
        {1047, 0x07, B110, true}, {384, 0x03, B300, false}, {12, 0x0A, B9600, false},
        {1047, 0x1E, B110, true}, {3, 0x1A, B38400, false},
    };
    for (const auto& c : cases) {
        line->set_line(c.divisor, c.lcr);
        tcgetattr(slave, &t);
        EXPECT_EQ(cfgetospeed(&t), c.speed) << c.divisor;
        EXPECT_EQ(static_cast<bool>(t.c_cflag & CSTOPB), c.two_stop) << c.divisor;
    }
    // The master plays the device at the far end of the cable.
    ASSERT_EQ(write(master, "abc", 3), 3);
    EXPECT_EQ(read_line(*line, 3), "abc");
    close(master);
    close(slave);
}

TEST(SerialLineKinds, DeviceLineRunsPastTheUartsSpeedsTakesRtsCtsAndIsHeld) {
    int master = -1, slave = -1;
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    std::string error;
    auto line = pc::serial_open_named(name, error);
    ASSERT_NE(line, nullptr) << error;

    const struct {
        int bps;
        // termios has no constant for 250000, so that case is checked through pc::tty_speed alone.
        speed_t standard;   // 0: none, the rate goes as BOTHER
    } cases[] = {{57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800},
                 {921600, B921600}, {250000, 0}, {300, B300}};
    for (const auto& c : cases) {
        EXPECT_TRUE(line->set_speed(c.bps, 0x03)) << c.bps;
        // The rate is read back in bits per second, which works for rates with and without a
        // constant.
        EXPECT_EQ(pc::tty_speed(slave), c.bps);
        termios t{};
        tcgetattr(slave, &t);
        if (c.standard) {
            EXPECT_EQ(cfgetospeed(&t), c.standard) << c.bps;
        }
    }

    termios t{};
    EXPECT_TRUE(line->set_hardware_flow(true));
    tcgetattr(slave, &t);
    EXPECT_TRUE(t.c_cflag & CRTSCTS);
    // Hardware flow replaces XON and XOFF. If the terminal handled those too, it would swallow
    // bytes 0x11 and 0x13 from the data.
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));
    EXPECT_TRUE(line->set_hardware_flow(false));
    tcgetattr(slave, &t);
    EXPECT_FALSE(t.c_cflag & CRTSCTS);

    // Held while open: another open is refused with the reason; closing lets it go.
    EXPECT_EQ(pc::serial_open_named(name, error), nullptr);
    EXPECT_EQ(error, "in use by another program");
    // Closed first on purpose: in a plain assignment the new open would run while the old line
    // still held the device.
    line.reset();
    line = pc::serial_open_named(name, error);
    EXPECT_NE(line, nullptr) << error;
    close(master);
    close(slave);
}

TEST(SerialLineKinds, LinesWithoutModemLinesRefuseRtsCtsAndPtysTakeTheSpeed) {
    std::string error;
    auto pty = pc::serial_open_named("pty", error);
    ASSERT_NE(pty, nullptr) << error;
    auto exec = pc::serial_open_named("exec:sleep 5", error);
    ASSERT_NE(exec, nullptr) << error;
    for (pc::SerialLine* line : {pty.get(), exec.get()}) {
        EXPECT_FALSE(line->set_hardware_flow(true));
        // Turning off what the line does not have succeeds, so flow can be set to OFF on any of
        // these kinds.
        EXPECT_TRUE(line->set_hardware_flow(false));
    }
    // The program on the other side of a pty sees the speed as on a serial port.
    EXPECT_TRUE(pty->set_speed(460800, 0x03));
    int peer = open(pty->notice().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(peer, 0);
    // Read from the slave side, as a program there would see it.
    EXPECT_EQ(pc::tty_speed(peer), 460800);
    close(peer);
}

TEST(SerialLineKinds, FrameOfEachBaudRateAndParity) {
    const struct {
        int divisor;
        uint8_t lcr;
        speed_t speed;
        tcflag_t size;
        bool parity, odd, two_stop;
    } cases[] = {
        {1047, 0x07, B110, CS8, false, false, true},    {384, 0x03, B300, CS8, false, false, false},
        {12, 0x0A, B9600, CS7, true, true, false},      {3, 0x1A, B38400, CS7, true, false, false},
        {1047, 0x1E, B110, CS7, true, false, true},     {6, 0x03, B19200, CS8, false, false, false},
    };
    for (const auto& c : cases) {
        termios t{};
        // Every flag starts out set, so the function has to clear what a frame does not want as
        // well as set what it does. For 0x03 parity, odd and the second stop bit must all go.
        t.c_cflag = CS8 | PARENB | PARODD | CSTOPB;
        // Checked on a bare termios because a pty keeps eight bits without parity whatever it is
        // told. Taking 0x1A: the low bits 2 give CS7, 0x08 gives PARENB, 0x10 means even so PARODD
        // is off, and without 0x04 there is one stop bit.
        pc::serial_frame_termios(c.divisor, c.lcr, t);
        EXPECT_EQ(cfgetospeed(&t), c.speed) << c.divisor;
        EXPECT_EQ(t.c_cflag & CSIZE, c.size) << c.divisor;
        EXPECT_EQ(static_cast<bool>(t.c_cflag & PARENB), c.parity) << c.divisor;
        EXPECT_EQ(static_cast<bool>(t.c_cflag & PARODD), c.odd) << c.divisor;
        EXPECT_EQ(static_cast<bool>(t.c_cflag & CSTOPB), c.two_stop) << c.divisor;
    }
}

TEST(SerialLineKinds, ExecRunsTheCommandWithTermVt100AndEndsItWhenClosed) {
    std::string error;
    // The read keeps the command alive until the line is closed, so the exact output can be
    // compared without a hang-up in between.
    auto line = pc::serial_open_named("exec:echo \"TERM=$TERM\"; stty size; read x; echo never", error);
    ASSERT_NE(line, nullptr) << error;
    EXPECT_TRUE(line->hangup_ends_session());
    // 12 bytes for the TERM line and 7 for the size, each with the CR that the terminal puts
    // before a line feed.
    std::string got = read_line(*line, 19);
    EXPECT_EQ(got, "TERM=vt100\r\n24 80\r\n") << got;
    line.reset();   // closing the line hangs the command up; nothing is left running
}

TEST(SerialLineKinds, ExecCommandGetsASevenBitLocaleAndBackspaceErases) {
    std::string error;
    auto line = pc::serial_open_named(
        "exec:echo \"LC_ALL=$LC_ALL\"; echo \"erase $(stty -a | tr ';' '\\n' | sed -n 's/^ *erase = //p')\"; "
        "read x; echo never",
        error);
    ASSERT_NE(line, nullptr) << error;
    // Two lines of 10 bytes each, CR and LF included.
    std::string got = read_line(*line, 20);
    EXPECT_EQ(got, "LC_ALL=C\r\nerase ^H\r\n") << got;

    // Keys typed before the command has even started erase with ^H as well.
    line = pc::serial_open_named("exec:read x; echo \"got $x\"", error);
    ASSERT_NE(line, nullptr) << error;
    // The terminal edits the line before the shell reads it: ^H takes the x away, leaving abc, and
    // the CR counts as the end of the line.
    const std::string typed = "abx\bc\r";
    // The whole piece must be taken in one call; the result is the number of bytes accepted, here
    // 6.
    EXPECT_EQ(line->write_piece(reinterpret_cast<const uint8_t*>(typed.data()), int(typed.size())), int(typed.size()));
    got.clear();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The echo of the keys holds a line end too, so the one looked for has to come after "got ".
    // While that is missing, find returns npos and the search from there fails as well, which
    // keeps the loop going.
    while (got.find("\r\n", got.find("got ")) == std::string::npos && std::chrono::steady_clock::now() < until)
        got += read_line(*line, 1, 1);
    EXPECT_NE(got.find("got abc\r\n"), std::string::npos) << got;
}

TEST(SerialLineKinds, ExecCommandGivesItsExitStatusWhenItEnds) {
    const struct {
        const char* command;
        // The shell's convention: 127 for a command that was not found, 128 plus the number for
        // one ended by a signal.
        int status;
    } cases[] = {{"exit 3", 3}, {"true", 0}, {"/nonexistent/command", 127}, {"kill -9 $$", 128 + 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        std::string error;
        auto line = pc::serial_open_named(std::string("exec:") + c.command, error);
        ASSERT_NE(line, nullptr) << error;
        // None of these commands prints 1000 bytes, so the read ends at the hang-up.
        read_line(*line, 1000);   // until it hangs up
        uint8_t b;
        // The status is asked for only once the line has reported the end.
        ASSERT_EQ(line->read(&b, 1), -1);
        EXPECT_EQ(line->exit_status(), c.status);
    }
}

TEST(SerialLineKinds, WritesWaitForAHostThatIsSlowToRead) {
    char dir_template[] = "/tmp/kiv_slow_XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    std::string file = std::string(dir_template) + "/got";
    std::string error;
    // READY comes after raw mode is set, and the sleep leaves a time in which nothing reads while
    // the test writes.
    auto line = pc::serial_open_named("exec:stty raw -echo; echo READY; sleep 0.3; cat > " + file, error);
    ASSERT_NE(line, nullptr) << error;
    ASSERT_EQ(read_line(*line, 6), "READY\n");   // raw: no CR is added
    // More than the kernel holds for a host that is not reading yet.
    const int total = 200000;
    int written = 0;
    // A write that gave up on a full buffer would return false and leave the count short, so each
    // has to wait until the host takes its byte.
    for (int i = 0; i < total; i++) written += line->write(static_cast<uint8_t>('a' + i % 26)) ? 1 : 0;
    EXPECT_EQ(written, total);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    long size = 0;
    while (size < total && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        FILE* f = fopen(file.c_str(), "rb");
        // The shell creates the file only when it starts cat, so at first there may be none.
        if (!f) continue;
        fseek(f, 0, SEEK_END);
        size = ftell(f);
        fclose(f);
    }
    EXPECT_EQ(size, total);
    // cat would wait for more input without end; closing the line ends it before its file and
    // directory are removed.
    line.reset();
    std::remove(file.c_str());
    rmdir(dir_template);
}

TEST(SerialLineKinds, PortsComeFromTheEnvironment) {
    // A port set in the environment of whoever runs the tests would hide the defaults.
    unsetenv("KIV_COM1");
    unsetenv("KIV_COM2");
    EXPECT_EQ(pc::serial_name_for_port(1), "/dev/ttyS0");
    EXPECT_EQ(pc::serial_name_for_port(2), "/dev/ttyS1");
    setenv("KIV_COM2", "exec:cat", 1);
    EXPECT_EQ(pc::serial_name_for_port(2), "exec:cat");
    // Removed again so that tests after this one in the same process see the default.
    unsetenv("KIV_COM2");
}
