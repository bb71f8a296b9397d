#include "pc/serial.h"

#include "pc/serial_speed.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <utmp.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace pc {

namespace {

void sleep_for_ms(int ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// How long a write waits for a far end that has stopped reading before it gives up.
constexpr int WRITE_WAIT_MS = 1000;

void set_nonblocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// A line on a file descriptor: a tty, a pseudo-terminal master or a socket.
class FdSerial : public SerialLine {
public:
    explicit FdSerial(int fd, bool socket = false) : fd_(fd), socket_(socket) { set_nonblocking(fd_); }
    bool reopens() const override { return socket_; }
    ~FdSerial() override {
        if (fd_ >= 0) close(fd_);
    }

    int read(uint8_t* buf, int max) override {
        iovec part{buf, static_cast<size_t>(max)};
        return read_parts(&part, 1);
    }

    // As read, into `count` pieces in turn.
    int read_parts(iovec* parts, int count) {
        if (hung_up_) return -1;
        for (;;) {
            ssize_t n = ::readv(fd_, parts, count);
            if (n > 0) return static_cast<int>(n);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
            // End of file, or EIO from a pty master whose slave side is all closed.
            hung_up_ = true;
            on_hang_up();
            return -1;
        }
    }

    bool tx_ready() override {
        if (hung_up_) return true;   // writes are dropped; never let a sender wait for ever
        // Writable until a write found the kernel's buffer full; then ask until it drains.
        if (!blocked_) return true;
        pollfd p{fd_, POLLOUT, 0};
        blocked_ = !(poll(&p, 1, 0) > 0 && (p.revents & POLLOUT));
        return !blocked_;
    }

    bool write(uint8_t byte) override {
        if (hung_up_) return false;
        bool waited = false;
        for (;;) {
            ssize_t n = socket_ ? ::send(fd_, &byte, 1, MSG_NOSIGNAL) : ::write(fd_, &byte, 1);
            if (n == 1) return true;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !waited) {
                // The far end is not reading: give it a moment rather than lose the byte.
                pollfd p{fd_, POLLOUT, 0};
                poll(&p, 1, WRITE_WAIT_MS);
                waited = true;
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) blocked_ = true;
            return false;
        }
    }

    int write_piece(const uint8_t* bytes, int n) override {
        int done = 0;
        bool waited = false;
        while (!hung_up_ && done < n) {
            size_t left = static_cast<size_t>(n - done);
            ssize_t k = socket_ ? ::send(fd_, bytes + done, left, MSG_NOSIGNAL) : ::write(fd_, bytes + done, left);
            if (k > 0) {
                done += static_cast<int>(k);
                waited = false;
                continue;
            }
            if (k < 0 && errno == EINTR) continue;
            if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !waited) {
                pollfd p{fd_, POLLOUT, 0};
                poll(&p, 1, WRITE_WAIT_MS);
                waited = true;
                continue;
            }
            if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) blocked_ = true;
            break;
        }
        return done;
    }

    void set_line(int, uint8_t) override {}

    void send_break(int ms) override { sleep_for_ms(ms); }

    int wait_fd() const override { return hung_up_ ? -1 : fd_; }

protected:
    virtual void on_hang_up() {}
    int fd_;
    bool socket_;
    bool hung_up_ = false;
    bool blocked_ = false;
};

struct BaudRow {
    int divisor;
    speed_t speed;
    int bps;
};
constexpr BaudRow BAUD_ROWS[] = {
    {1047, B110, 110},   {384, B300, 300},     {192, B600, 600},     {96, B1200, 1200},
    {48, B2400, 2400},   {24, B4800, 4800},    {12, B9600, 9600},    {6, B19200, 19200},
    {3, B38400, 38400},  {2, B57600, 57600},   {1, B115200, 115200},
};

// The speed an 8250 divisor gives (110 baud is 1047, not 115200 / 110).
int bps_of_divisor(int divisor) {
    for (const BaudRow& row : BAUD_ROWS)
        if (row.divisor == divisor) return row.bps;
    return divisor > 0 ? UART_TOP_BPS / divisor : 0;
}

// Data bits, stop bits and parity from an 8250 line-control value.
void frame_termios(uint8_t lcr, termios& t) {
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD);
    t.c_cflag |= (lcr & 3) == 3 ? CS8 : (lcr & 3) == 2 ? CS7 : (lcr & 3) == 1 ? CS6 : CS5;
    if (lcr & 0x04) t.c_cflag |= CSTOPB;
    if (lcr & 0x08) {
        t.c_cflag |= PARENB;
        if (!(lcr & 0x10)) t.c_cflag |= PARODD;
    }
}

std::unique_ptr<SerialLine> open_device(const std::string& path, std::string& error);

// The descriptors of the devices held, for serial_release_devices.
constexpr int HELD_MAX = 4;
volatile sig_atomic_t held_devices[HELD_MAX] = {-1, -1, -1, -1};

void hold_device(int fd) {
    for (volatile sig_atomic_t& slot : held_devices)
        if (slot < 0) {
            slot = fd;
            return;
        }
}

void let_go_of_device(int fd) {
    ioctl(fd, TIOCNXCL);
    flock(fd, LOCK_UN);
    for (volatile sig_atomic_t& slot : held_devices)
        if (slot == fd) slot = -1;
}

// A serial device: the frame and speed are programmed into its termios. The caller has
// taken it (flock and TIOCEXCL); the lock goes with the descriptor.
class TtySerial final : public FdSerial {
public:
    TtySerial(int fd, std::string path) : FdSerial(fd), path_(std::move(path)) {
        termios t{};
        if (tcgetattr(fd_, &t) == 0) {
            cfmakeraw(&t);
            t.c_cflag |= CLOCAL | CREAD;
            t.c_cc[VMIN] = 1;
            t.c_cc[VTIME] = 0;
            tcsetattr(fd_, TCSANOW, &t);
        }
        int bits = TIOCM_DTR | TIOCM_RTS;
        ioctl(fd_, TIOCMBIS, &bits);
    }

    ~TtySerial() override { let_go_of_device(fd_); }

    bool reopens() const override { return true; }
    std::unique_ptr<SerialLine> reopen() override {
        std::string error;
        return open_device(path_, error);
    }

    void set_line(int divisor, uint8_t lcr) override { set_speed(bps_of_divisor(divisor), lcr); }

    bool set_speed(int bps, uint8_t lcr) override {
        termios old{};
        if (tcgetattr(fd_, &old) != 0) return false;
        termios t = old;
        frame_termios(lcr, t);
        tcsetattr(fd_, TCSANOW, &t);
        if (tty_set_speed(fd_, bps)) return true;
        tcsetattr(fd_, TCSANOW, &old);
        return false;
    }

    bool set_hardware_flow(bool on) override {
        termios t{};
        if (tcgetattr(fd_, &t) != 0) return !on;
        if (on) {
            t.c_cflag |= CRTSCTS;
            t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        } else {
            t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
        }
        tcsetattr(fd_, TCSANOW, &t);
        // A driver without modem lines drops the flag.
        return tcgetattr(fd_, &t) == 0 && static_cast<bool>(t.c_cflag & CRTSCTS) == on;
    }

    void send_break(int ms) override {
        // A break of the asked length where the driver can hold one; else the driver's own.
        if (ioctl(fd_, TIOCSBRK) == 0) {
            sleep_for_ms(ms);
            ioctl(fd_, TIOCCBRK);
        } else {
            tcsendbreak(fd_, 0);
        }
    }

private:
    std::string path_;
};

// A pseudo-terminal master. For `exec:` the child runs on the slave; for `pty` the slave is
// kept open here, so that programs may attach to it and leave again without a hang-up.
class PtySerial final : public FdSerial {
public:
    PtySerial(int master, pid_t child, int own_slave, std::string notice)
        : FdSerial(master), child_(child), own_slave_(own_slave), notice_(std::move(notice)) {
        // Packet mode: the master also hears when the program flushes its input.
        int one = 1;
        packets_ = ioctl(fd_, TIOCPKT, &one) == 0;
        // The slave's opens and closes tell whether a program is on the other side: bytes
        // written while none is would wait in the slave for whichever program came next.
        if (own_slave_ >= 0 && (attach_watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) >= 0 &&
            inotify_add_watch(attach_watch_, notice_.c_str(), IN_OPEN | IN_CLOSE) < 0) {
            close(attach_watch_);
            attach_watch_ = -1;
        }
    }

    bool write(uint8_t byte) override { return attached() && FdSerial::write(byte); }
    int write_piece(const uint8_t* bytes, int n) override { return attached() ? FdSerial::write_piece(bytes, n) : 0; }

    int read(uint8_t* buf, int max) override {
        if (!packets_) return FdSerial::read(buf, max);
        // Each read brings one packet: a status byte, and the data behind it when the
        // status is TIOCPKT_DATA. The data goes straight to `buf`, the status beside it.
        for (;;) {
            uint8_t status = 0;
            iovec parts[2] = {{&status, 1}, {buf, static_cast<size_t>(max)}};
            int n = read_parts(parts, 2);
            if (n <= 0) return n;
            if (status == TIOCPKT_DATA) return n - 1;
            if (status & TIOCPKT_FLUSHREAD) flushes_++;
        }
    }

    long far_flushes() const override { return packets_ ? flushes_ : -1; }

    ~PtySerial() override {
        if (attach_watch_ >= 0) close(attach_watch_);
        if (own_slave_ >= 0) close(own_slave_);
        close(fd_);
        fd_ = -1;
        // Closing the master hangs up the child's terminal (SIGHUP); make sure it is gone.
        // It is looked for every millisecond (for 200 at most): a shell goes in about one.
        if (child_ > 0) {
            for (int i = 0; i < 200 && !reaped(); i++) sleep_for_ms(1);
            if (!reaped()) {
                kill(-child_, SIGKILL);
                kill(child_, SIGKILL);
                waitpid(child_, nullptr, 0);
            }
        }
    }

    void send_break(int ms) override {
        tcsendbreak(fd_, 0);
        sleep_for_ms(ms);
    }

    // A pseudo-terminal's pair shares one termios: the program on the other side sees the
    // speed as it would on a serial port. Linux refuses a frame with parity on a pty, so
    // the frame is left as it is.
    void set_line(int divisor, uint8_t lcr) override { set_speed(bps_of_divisor(divisor), lcr); }
    bool set_speed(int bps, uint8_t) override { return tty_set_speed(fd_, bps); }

    bool hangup_ends_session() const override { return child_ > 0; }
    int exit_status() override {
        // The command's side of the terminal is closed; the command itself ends a moment
        // later, or is made to.
        for (int i = 0; i < 1000 && !reaped(); i++) sleep_for_ms(1);
        if (!reaped()) {
            kill(-child_, SIGKILL);
            kill(child_, SIGKILL);
            if (waitpid(child_, &status_, 0) == child_) child_exited_ = true;
        }
        if (WIFEXITED(status_)) return WEXITSTATUS(status_);
        if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
        return 0;
    }
    std::string notice() const override { return notice_; }

protected:
    void on_hang_up() override { reaped(); }

private:
    // Whether a program other than kiv has the slave open. Without a watch, always.
    bool attached() {
        if (attach_watch_ < 0) return true;
        alignas(inotify_event) char events[4096];
        ssize_t n;
        while ((n = ::read(attach_watch_, events, sizeof events)) > 0) {
            for (char* at = events; at < events + n;) {
                const inotify_event* e = reinterpret_cast<const inotify_event*>(at);
                if (e->mask & IN_OPEN) openers_++;
                if ((e->mask & IN_CLOSE) && openers_ > 0) openers_--;
                if (e->mask & IN_Q_OVERFLOW) openers_ = 1;   // lost count: let the bytes through
                at += sizeof(inotify_event) + e->len;
            }
        }
        return openers_ > 0;
    }

    bool reaped() {
        if (child_ <= 0) return true;
        if (child_exited_) return true;
        if (waitpid(child_, &status_, WNOHANG) == child_) child_exited_ = true;
        return child_exited_;
    }

    pid_t child_;
    int own_slave_;
    std::string notice_;
    bool packets_ = false;
    long flushes_ = 0;
    int attach_watch_ = -1;
    int openers_ = 0;   // open descriptions of the slave besides kiv's own
    bool child_exited_ = false;
    int status_ = 0;
};

// The window of the far end's terminal: the emulated screen.
winsize line_window() {
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 80;
    return ws;
}

std::unique_ptr<SerialLine> open_exec(const std::string& command, std::string& error) {
    winsize ws = line_window();
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
        error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
        return nullptr;
    }
    // The terminal's Backspace sends ^H, so ^H is what erases on this terminal: set before
    // the far program starts, so that the first keys typed already erase with it.
    termios t{};
    if (tcgetattr(slave, &t) == 0) {
        t.c_cc[VERASE] = 8;
        tcsetattr(slave, TCSANOW, &t);
    }
    pid_t pid = fork();
    if (pid < 0) {
        error = std::string("cannot start the far program: ") + std::strerror(errno);
        ::close(master);
        ::close(slave);
        return nullptr;
    }
    if (pid == 0) {
        ::close(master);
        if (login_tty(slave) != 0) _exit(127);
        setenv("TERM", "vt100", 1);
        // The line carries 7-bit characters: a UTF-8 locale would send what cannot be shown.
        setenv("LC_ALL", "C", 1);
        signal(SIGPIPE, SIG_DFL);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(slave);
    return std::make_unique<PtySerial>(master, pid, -1, std::string());
}

std::unique_ptr<SerialLine> open_pty(std::string& error) {
    int master = -1, slave = -1;
    char name[256] = {};
    winsize ws = line_window();
    if (openpty(&master, &slave, name, nullptr, &ws) != 0) {
        error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
        return nullptr;
    }
    termios t{};
    if (tcgetattr(slave, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
    }
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    return std::make_unique<PtySerial>(master, 0, slave, name);
}

int64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A server that does not answer must not keep the program from starting for minutes.
constexpr int CONNECT_TIMEOUT_MS = 5000;
// What one look for a server that hung up may wait for its answer.
constexpr int RECONNECT_WAIT_MS = 20;

// A TCP connection that, once the server has hung up, is made again to the same address
// (already resolved: a name server that is down too cannot hold the program up).
class TcpSerial final : public FdSerial {
public:
    TcpSerial(int fd, const sockaddr_storage& peer, socklen_t length) : FdSerial(fd, true), peer_(peer), length_(length) {}
    ~TcpSerial() override {
        if (pending_ >= 0) close(pending_);
    }

    std::unique_ptr<SerialLine> reopen() override {
        if (pending_ < 0) {
            pending_ = socket(peer_.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (pending_ < 0) return nullptr;
            if (connect(pending_, reinterpret_cast<const sockaddr*>(&peer_), length_) != 0 && errno != EINPROGRESS) {
                drop_pending();
                return nullptr;
            }
            started_ms_ = now_ms();
        }
        pollfd p{pending_, POLLOUT, 0};
        if (poll(&p, 1, RECONNECT_WAIT_MS) <= 0) {
            if (now_ms() - started_ms_ > CONNECT_TIMEOUT_MS) drop_pending();
            return nullptr;
        }
        int status = 0;
        socklen_t size = sizeof status;
        getsockopt(pending_, SOL_SOCKET, SO_ERROR, &status, &size);
        if (status != 0) {
            drop_pending();
            return nullptr;
        }
        int fd = pending_;
        pending_ = -1;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return std::make_unique<TcpSerial>(fd, peer_, length_);
    }

private:
    void drop_pending() {
        close(pending_);
        pending_ = -1;
    }
    sockaddr_storage peer_;
    socklen_t length_;
    int pending_ = -1;   // a connection being made
    int64_t started_ms_ = 0;
};

bool connect_within(int fd, const sockaddr* address, socklen_t length, std::string& error) {
    if (connect(fd, address, length) == 0) return true;
    if (errno != EINPROGRESS) {
        error = std::strerror(errno);
        return false;
    }
    pollfd p{fd, POLLOUT, 0};
    int n = poll(&p, 1, CONNECT_TIMEOUT_MS);
    if (n <= 0) {
        error = "no answer within 5 seconds";
        return false;
    }
    int status = 0;
    socklen_t size = sizeof status;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &status, &size);
    if (status != 0) {
        error = std::strerror(status);
        return false;
    }
    return true;
}

std::unique_ptr<SerialLine> open_tcp(const std::string& where, std::string& error) {
    size_t colon = where.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == where.size()) {
        error = "expected tcp:HOST:PORT";
        return nullptr;
    }
    std::string host = where.substr(0, colon);
    std::string port = where.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) {
        error = gai_strerror(rc);
        return nullptr;
    }
    int fd = -1;
    error = "no address";
    sockaddr_storage peer{};
    socklen_t length = 0;
    for (addrinfo* a = found; a; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        if (connect_within(fd, a->ai_addr, a->ai_addrlen, error)) {
            length = std::min<socklen_t>(a->ai_addrlen, sizeof peer);
            std::memcpy(&peer, a->ai_addr, length);
            break;
        }
        close(fd);
        fd = -1;
    }
    freeaddrinfo(found);
    if (fd < 0) return nullptr;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return std::make_unique<TcpSerial>(fd, peer, length);
}

constexpr char IN_USE[] = "in use by another program";

std::unique_ptr<SerialLine> open_device(const std::string& path, std::string& error) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // EBUSY: another program holds the device with TIOCEXCL.
        error = errno == EBUSY ? IN_USE : std::strerror(errno);
        return nullptr;
    }
    if (!isatty(fd)) {
        error = "not a terminal device";
        close(fd);
        return nullptr;
    }
    // Two programs reading one device each get half of what it says: the device is taken
    // the way other terminal programs take it, by flock and by the tty's exclusive mode.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? IN_USE : std::strerror(errno);
        close(fd);
        return nullptr;
    }
    ioctl(fd, TIOCEXCL);
    hold_device(fd);
    return std::make_unique<TtySerial>(fd, path);
}

struct Installed {
    std::unique_ptr<SerialLine> line;
    std::string error;
};
std::array<Installed, 3>& installed() {
    static std::array<Installed, 3> ports;
    return ports;
}

}  // namespace

void serial_frame_termios(int divisor, uint8_t lcr, termios& t) {
    for (const BaudRow& row : BAUD_ROWS) {
        if (row.divisor == divisor) {
            cfsetispeed(&t, row.speed);
            cfsetospeed(&t, row.speed);
        }
    }
    frame_termios(lcr, t);
}

std::unique_ptr<SerialLine> serial_open_named(const std::string& name, std::string& error) {
    // Writes to a line that is gone must fail, not end the program.
    signal(SIGPIPE, SIG_IGN);
    if (name.rfind("exec:", 0) == 0) return open_exec(name.substr(5), error);
    if (name == "pty") return open_pty(error);
    if (name.rfind("tcp:", 0) == 0) return open_tcp(name.substr(4), error);
    if (name.empty()) {
        error = "no line named";
        return nullptr;
    }
    return open_device(name, error);
}

namespace {

std::string& named_on_command_line(int port) {
    static std::array<std::string, 3> names;
    return names[port == 2 ? 2 : 1];
}

}  // namespace

void serial_release_devices() {
    for (volatile sig_atomic_t& slot : held_devices)
        if (slot >= 0) ioctl(slot, TIOCNXCL);
}

void serial_set_name_for_port(int port, const std::string& name) { named_on_command_line(port) = name; }

bool serial_is_line_name(const std::string& text) {
    if (text.rfind("tcp:", 0) == 0 || text.rfind("exec:", 0) == 0 || text == "pty") return true;
    if (text.rfind("/", 0) != 0 && text.rfind("./", 0) != 0) return false;
    // A script given by its path stays a script.
    struct stat st {};
    return !(stat(text.c_str(), &st) == 0 && S_ISREG(st.st_mode));
}

std::string serial_name_for_port(int port) {
    if (!named_on_command_line(port).empty()) return named_on_command_line(port);
    const char* value = std::getenv(port == 2 ? "KIV_COM2" : "KIV_COM1");
    if (value) return value;
    return port == 2 ? "/dev/ttyS1" : "/dev/ttyS0";
}

void serial_install(int port, std::unique_ptr<SerialLine> line) {
    if (port < 1 || port > 2) return;
    installed()[port].line = std::move(line);
    installed()[port].error.clear();
}

void serial_install_error(int port, const std::string& error) {
    if (port < 1 || port > 2) return;
    installed()[port].line.reset();
    installed()[port].error = error;
}

std::unique_ptr<SerialLine> serial_take(int port, std::string& error) {
    if (port < 1 || port > 2) {
        error = "no such port";
        return nullptr;
    }
    Installed& slot = installed()[port];
    if (slot.line) return std::move(slot.line);
    if (!slot.error.empty()) {
        error = slot.error;
        slot.error.clear();
        return nullptr;
    }
    return serial_open_named(serial_name_for_port(port), error);
}

int MemorySerial::read(uint8_t* buf, int max) {
    if (incoming_.empty() && hung_up_) return -1;
    int n = 0;
    while (n < max && !incoming_.empty()) {
        buf[n++] = incoming_.front();
        incoming_.pop_front();
    }
    return n;
}

bool MemorySerial::write(uint8_t byte) {
    if (hung_up_) return false;
    sent += static_cast<char>(byte);
    return true;
}

}  // namespace pc
