// The console: what shows video memory to the user and brings the user's keys in.
// Two hosts stand behind this interface: the user's terminal and a headless one for tests.
#pragma once

#include <cstdint>
#include <functional>

namespace pc {

class Console {
public:
    virtual ~Console() = default;

    // Keyboard (BIOS interrupt 16h). `key_waiting` never blocks; `key_read` waits.
    virtual bool key_waiting() = 0;
    virtual uint16_t key_read() = 0;
    virtual void key_flush() = 0;

    // Waits until a key is waiting, `fd` (when not -1) is readable, or `timeout_ms` passed
    // (-1 waits for ever). Returns a mask of WAIT_KEY and WAIT_FD; 0 on time-out.
    static constexpr int WAIT_KEY = 1, WAIT_FD = 2;
    virtual int wait_input(int fd, int timeout_ms) = 0;

    // Shows video memory: `present` at once, `present_throttled` at most every 20 ms.
    virtual void present() = 0;
    virtual void present_throttled() = 0;
    // The terminal's contents are unknown: the next present repaints every cell.
    virtual void invalidate() = 0;

    // One BEL (the speaker's attention sound on a terminal).
    virtual void bell() = 0;

    // Runs a foreign program that owns the terminal meanwhile (cooked mode, cursor shown,
    // the screen left as it is). Afterwards the BIOS cursor is where the program left the
    // terminal's cursor. Returns what `run` returned.
    virtual int shell_out(const std::function<int()>& run) = 0;

    // Writes a line the user must still see after the program has given the terminal back
    // (fatal start-up errors). It goes to standard error on the real terminal.
    virtual void leave_message(const char* text) = 0;

    // Gives the terminal back as it was; the console is unusable afterwards.
    virtual void restore() = 0;
};

}  // namespace pc
