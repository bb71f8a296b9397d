// The line as the streaming protocols (YModem, ZModem) read and write it: bytes taken
// from the receive ring one at a time (what the protocol does not take stays there for
// the terminal), waits measured in milliseconds, and Esc looked for while data streams
// as well as while the line is quiet.
#pragma once

#include <cstdint>
#include <string>

constexpr int LINE_TIMED_OUT = -1, LINE_ESC = -2;

class BlockLine {
public:
    // The next byte, LINE_TIMED_OUT when none came within `timeout_ms` (at once on a line
    // that has hung up), or LINE_ESC when the user pressed Esc.
    int get(int timeout_ms);
    // As get, but the byte stays first in the ring.
    int peek(int timeout_ms);
    // Drops what has arrived and what arrives until the line is quiet for `quiet_ms`
    // (at most `max_ms`). False on Esc.
    bool drain(int quiet_ms, int max_ms);
    // Whether a byte is waiting, without waiting for one.
    bool ready();
    // Takes into `out` the bytes that have arrived, up to `max` and up to the first whose
    // entry in `stop` (256 of them) is set, which stays in the ring; without waiting: how
    // many, or LINE_ESC when the user pressed Esc. A stream that needs no decoding goes
    // through in runs rather than a call a byte.
    int take_until(uint8_t* out, int max, const bool* stop);

    static void put(const uint8_t* bytes, int n);
    static void put(const std::string& bytes);

private:
    int taken_since_key_check_ = 0;
};

// The far end is told to stop: the cancel bytes, then as many backspaces, so that a
// shell that gets some of them has nothing left on its line.
void block_line_cancel_remote();
