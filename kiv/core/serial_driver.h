// The serial port driver: COM1 or COM2, the 4096-byte receive ring with its limits and the
// history of taken characters that scripts match, and the byte-level send and receive
// operations. Bytes that have arrived on the line are moved into the ring by `com_pump`
// (which stands where the receive interrupt stood) whenever the program polls or waits.
// The driver sits below the keyboard, the messages and the main loop: what it needs of
// them while a timed read waits it is handed from above (`serial_hooks`).
#pragma once

#include "pc/serial.h"

#include <array>
#include <iterator>
#include <string>
#include <cstdint>
#include <memory>

constexpr int RX_RING_SIZE = 4096;
// 101 cells are always left free, so that the last 100 characters taken (the history)
// are never overwritten by new input.
constexpr int RX_RING_LIMIT = RX_RING_SIZE - 101;
constexpr int RX_HISTORY_MAX = 100;
// How long a break holds the line: about what 20000 empty loop passes took on the PC.
constexpr int BREAK_MS = 100;

struct BaudEntry {
    const char* name;
    int divisor;   // 8250 divisor-latch value; 0 past what the 8250 can do
    int bps;
};
// The 8250's rates, then its own top (57.6K, 115.2K) and what today's adapters run at.
inline constexpr BaudEntry baud_table[] = {
    {"110", 1047, 110},       {"300", 384, 300},        {"600", 192, 600},        {"1200", 96, 1200},
    {"2400", 48, 2400},       {"4800", 24, 4800},       {"9600", 12, 9600},       {"19.2K", 6, 19200},
    {"38.4K", 3, 38400},      {"57.6K", 2, 57600},      {"115.2K", 1, 115200},    {"230.4K", 0, 230400},
    {"460.8K", 0, 460800},    {"921.6K", 0, 921600},
};
constexpr int BAUD_COUNT = static_cast<int>(std::size(baud_table));
// The BaudRate row of a speed written as digits (115200), or -1.
int baud_index_of_bps(const std::string& digits);

struct ParityEntry {
    const char* name;
    uint8_t lcr;   // 8250 line-control value
};
inline constexpr ParityEntry parity_table[] = {{"none", 0x03}, {"odd", 0x0A}, {"even", 0x1A}};
constexpr uint8_t LCR_TWO_STOP_BITS = 0x04;

struct SerialDriver {
    int port = 0;                        // 1 or 2, kept for opening again after a sub-shell
    std::unique_ptr<pc::SerialLine> line;
    std::array<uint8_t, RX_RING_SIZE> rx_ring{};
    int count = 0;                       // bytes waiting in rx_ring
    int put = 0;                         // next cell the pump writes
    int get = 0;                         // next cell com_get reads
    int rx_history = 0;                  // taken characters behind `get` that rx_match sees
    bool hung_up = false;                // the line is gone; it is no longer waited on
    bool hang_up_reported = false;
    int64_t next_look_ms = 0;            // when a line that can come back is next looked for
    int64_t back_until_ms = 0;           // the status line says the line is back until then
};

SerialDriver& serial_driver();

// What the driver asks of the layers above it; the main loop installs them. Without them
// a timed read cannot be cancelled and waits on the line alone, and line events go unsaid.
struct SerialHooks {
    // Looked at while a timed read waits: true when the user cancelled it (Esc).
    bool (*cancelled)() = nullptr;
    // Blocks until the line or the keyboard has something, or `ms` pass.
    void (*idle)(int ms) = nullptr;
    // Tells the user of an event on the line ("?? The line hung up.").
    void (*report)(const char* text) = nullptr;
    // The status line has something else to say about the line.
    void (*status_changed)() = nullptr;
};
SerialHooks& serial_hooks();

// Opens the port's line (once; later calls keep it and program it again, and look for a
// line that went away at once). A port whose line cannot be opened at the first call ends
// the program with "?? Unable to find COM%d" and status 255.
void com_open(int port);
void com_close();
// Programs the line from BaudRate, Parity and Flow. A line that refuses the speed or
// RTS/CTS keeps what it had; the result says which it refused.
enum class LineRefusal { none, speed, flow };
LineRefusal com_set_line();
// com_set_line, telling the user (through the report hook) when the line refused.
LineRefusal com_set_line_said();
void com_send_break();
int com_tx_ready();
// False when the byte could not go out (the line is full or gone, or nobody is on it).
bool com_put(uint8_t byte);
void com_put_wait(uint8_t byte);
// com_put_wait for a whole piece, handed to the line at once.
void com_put_piece(const uint8_t* bytes, int n);
// How often the far end has thrown away input it had not read (pc::SerialLine::far_flushes);
// -1 where the line cannot tell.
long com_far_flushes();
int com_rx_count();
int com_get();
int com_get_timed(int seconds);
int com_get_timed7(int seconds);
void com_flush_rx();
int rx_match(const char* pattern);

// Moves the bytes that have arrived on the line into the ring, never past RX_RING_LIMIT;
// the rest wait in the kernel's buffer. Notices a hang-up.
void com_pump();
// com_get for a whole piece: up to `max` waiting bytes into `out`, each entering the
// history as com_get enters it. Returns the count taken.
int com_get_piece(uint8_t* out, int max);
// For a reader that takes the waiting bytes where they lie: the first of them, and how
// many follow it in one run (up to the ring's end); 0 when none wait. Nothing is taken.
int com_run(const uint8_t** at);
// Takes the first `n` waiting bytes (a run com_run showed, or less) as com_get_piece takes
// them, without copying them out.
void com_skip(int n);
// Once the line has hung up and all it sent has been taken: ends the program when the
// line was the session (an exec: command: with its exit status, its last rows left on
// the user's screen), else reports it once.
void com_check_hang_up();
// The descriptor to wait on for the line, or -1.
int com_wait_fd();
// A line that hung up and can come back (a tty device, a TCP server) is looked for again
// every LINE_LOOK_MS while the program polls.
constexpr int LINE_LOOK_MS = 500;
// True while such a line is gone and being looked for.
bool com_line_gone();
// True for a while (LINE_BACK_MS) after the line came back.
constexpr int LINE_BACK_MS = 5000;
bool com_line_back();
// `timeout_ms` (-1: none) cut to when the gone line is next looked for, or the status
// line stops saying it is back, so that a wait wakes for it.
int com_wait_limit(int timeout_ms);
