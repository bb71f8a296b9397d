// The serial line: what COM1 and COM2 are on a Linux machine.
//
// The program's receive ring and flow control stay above this layer; a line only moves
// bytes. `KIV_COM1` / `KIV_COM2` name each port's line (defaults /dev/ttyS0, /dev/ttyS1):
//   a tty device path   raw termios, the speed and frame of the settings, DTR and RTS up;
//                       held with flock and TIOCEXCL while open
//   exec:COMMAND        COMMAND runs through /bin/sh -c on a new pseudo-terminal of 80 x 24
//                       (TERM=vt100, LC_ALL=C, erase character ^H)
//   pty                 a new pseudo-terminal of 80 x 24; its slave path is printed on
//                       standard output
//   tcp:HOST:PORT       a raw TCP connection (a serial server)
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

struct termios;

namespace pc {

// The 8250's top speed: its clock divided by 16, divisor latch 1.
constexpr int UART_TOP_BPS = 115200;

class SerialLine {
public:
    virtual ~SerialLine() = default;

    // Reads what has arrived, at most `max` bytes, never waiting. Returns the count (0 when
    // nothing is there) or -1 once the line has hung up; after that it always returns -1.
    virtual int read(uint8_t* buf, int max) = 0;
    // True when one byte can be written without waiting.
    virtual bool tx_ready() = 0;
    // Writes one byte; false when it could not be written (line full or gone).
    virtual bool write(uint8_t byte) = 0;
    // Writes `n` bytes, as one piece where the line takes them so; returns how many were
    // written (fewer when the line is full or gone).
    virtual int write_piece(const uint8_t* bytes, int n) {
        int i = 0;
        while (i < n && write(bytes[i])) i++;
        return i;
    }
    // How often the far end has thrown away input it had not read yet (a program on a
    // pseudo-terminal flushing it); -1 where the line cannot tell.
    virtual long far_flushes() const { return -1; }
    // Speed (an 8250 divisor-latch value) and frame (an 8250 line-control value).
    virtual void set_line(int divisor, uint8_t lcr) = 0;
    // Speed in bits per second and frame. False when the line refuses the speed; it then
    // keeps what it had. A line that knows no speed past the 8250's is given the divisor
    // (0 for a rate beyond 115200).
    virtual bool set_speed(int bps, uint8_t lcr) {
        set_line(bps > 0 && bps <= UART_TOP_BPS ? UART_TOP_BPS / bps : 0, lcr);
        return true;
    }
    // RTS/CTS flow on or off. False when the line has no modem lines to do it with.
    virtual bool set_hardware_flow(bool on) { return !on; }
    // Holds the line in the break state for `ms` milliseconds.
    virtual void send_break(int ms) = 0;
    // The descriptor to wait on for arriving bytes; -1 when there is none to wait on.
    virtual int wait_fd() const = 0;
    // True for a line that is the session itself (an exec: command): when it hangs up,
    // there is nothing left to talk to.
    virtual bool hangup_ends_session() const { return false; }
    // The exit status of the session's command once it has ended (as a shell gives it:
    // 128 + the signal for a command killed by one).
    virtual int exit_status() { return 0; }
    // True for a line that can be made again once it has hung up (a TCP connection, a tty
    // device that was unplugged).
    virtual bool reopens() const { return false; }
    // Such a line made again, to the same place with the same lock, or null while that
    // cannot be had yet. Never waits more than a few milliseconds: a connection still
    // being made is carried over to the next call.
    virtual std::unique_ptr<SerialLine> reopen() { return nullptr; }
    // A line for the user to know about before the screen starts (the pty's slave path).
    virtual std::string notice() const { return {}; }
};

// The speed (an 8250 divisor-latch value) and frame (an 8250 line-control value: data
// bits, two stop bits, parity) written into a termios.
void serial_frame_termios(int divisor, uint8_t lcr, termios& t);

// Opens a line by its name (one of the forms above). On failure returns null and puts
// the reason into `error` ("in use by another program" for a device held by another).
std::unique_ptr<SerialLine> serial_open_named(const std::string& name, std::string& error);

// The name of the line of port 1 or 2: one given on the command line, else the
// environment's, else the default.
std::string serial_name_for_port(int port);
void serial_set_name_for_port(int port, const std::string& name);
// Whether a command-line argument names a line rather than a script: a device path
// (/... or ./..., but not a regular file: that is a script), tcp:HOST:PORT, exec:COMMAND
// or pty.
bool serial_is_line_name(const std::string& text);

// Lets go of the exclusive mode (TIOCEXCL) of every device held: for a signal that ends
// the program, where no destructor runs and another program may keep the tty open, so
// that the mode would outlive kiv. Safe in a signal handler; the flock goes by itself.
void serial_release_devices();

// Lines opened early (before the screen starts, so a pty's path can be printed) or put in
// place by a test; `serial_take` hands over the one for the port, or opens it now.
void serial_install(int port, std::unique_ptr<SerialLine> line);
std::unique_ptr<SerialLine> serial_take(int port, std::string& error);
// The failure of an early open, kept so that the program can report it in its own order.
void serial_install_error(int port, const std::string& error);

// An in-memory line for tests: the test plays the remote side.
class MemorySerial final : public SerialLine {
public:
    int read(uint8_t* buf, int max) override;
    bool tx_ready() override { return tx_ready_; }
    bool write(uint8_t byte) override;
    void set_line(int divisor, uint8_t lcr) override { divisor_ = divisor; lcr_ = lcr; line_sets_++; }
    bool set_speed(int bps, uint8_t lcr) override {
        if (bps == refused_bps_) return false;
        bps_ = bps;
        set_line(bps <= UART_TOP_BPS ? UART_TOP_BPS / bps : 0, lcr);
        return true;
    }
    bool set_hardware_flow(bool on) override {
        if (on && !modem_lines_) return false;
        hardware_flow_ = on;
        return true;
    }
    bool reopens() const override { return reopens_; }
    void send_break(int ms) override { breaks_++; break_ms_ = ms; }
    int wait_fd() const override { return -1; }

    // The remote sends.
    void remote_send(const std::string& bytes) { for (char c : bytes) incoming_.push_back(static_cast<uint8_t>(c)); }
    void hang_up() { hung_up_ = true; }
    size_t pending() const { return incoming_.size(); }

    std::string sent;            // what the program wrote
    bool tx_ready_ = true;
    int divisor_ = 0;
    uint8_t lcr_ = 0;
    int line_sets_ = 0;
    int breaks_ = 0;
    int break_ms_ = 0;
    int bps_ = 0;
    int refused_bps_ = 0;        // a speed this line will not run at
    bool modem_lines_ = false;   // RTS/CTS can be had
    bool hardware_flow_ = false;
    bool reopens_ = false;

private:
    std::deque<uint8_t> incoming_;
    bool hung_up_ = false;
};

}  // namespace pc
