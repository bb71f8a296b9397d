// The line as the streaming protocols (YModem, ZModem) read and write it: bytes taken
// from the receive ring one at a time or read where they lie in it (what the protocol
// does not take stays there for the terminal), waits measured in milliseconds, and Esc
// looked for while data streams as well as while the line is quiet.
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
    // For a sender that streams without reading: whether Esc was pressed, the keyboard
    // asked only when it was last asked a while ago.
    bool esc_while_streaming();
    // For a decoder that reads the bytes where they lie: the first of those that have
    // arrived and how many follow it in one run, without waiting (0 when none have), or
    // LINE_ESC when the user pressed Esc. skip(n) then takes the first n of them.
    int run(const uint8_t** at);
    void skip(int n);

    static void put(const uint8_t* bytes, int n);
    static void put(const std::string& bytes);

private:
    // Whether Esc was pressed, looked at once enough has been taken since the last look.
    bool esc_after(int taken);
    int taken_since_key_check_ = 0;
    int64_t key_checked_ms_ = 0;
};

// The far end is told to stop: the cancel bytes, then as many backspaces, so that a
// shell that gets some of them has nothing left on its line.
void block_line_cancel_remote();
