// vttest on a pseudo-terminal, its output shown through term_putc on the headless screen
// and the emulation's answers written back to it, as the serial line would carry them.
// Every read has a time-out, so a session that goes wrong fails instead of hanging.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

class VttestSession {
public:
    VttestSession() = default;
    ~VttestSession();
    VttestSession(const VttestSession&) = delete;
    VttestSession& operator=(const VttestSession&) = delete;

    // Starts vttest with TERM=vt100 on a 24 x 80 pty; false (with `error`) when it cannot.
    bool start(const std::string& geometry, std::string& error);
    // Shows what arrives (and answers) until `done` holds for the screen or `timeout_ms`
    // passes with it not holding; returns whether it held.
    bool pump_until(const std::function<bool()>& done, int timeout_ms);
    // Shows what arrives until the line has been quiet for `quiet_ms` (at most `timeout_ms`).
    void pump_quiet(int quiet_ms, int timeout_ms);
    bool wait_for_text(const std::string& text, int timeout_ms);
    // Types bytes as the user would.
    void type(const std::string& bytes);
    // Every byte the emulation answered so far.
    const std::string& answered() const { return answered_; }

private:
    int pump_once(int timeout_ms);

    int master_ = -1;
    pid_t child_ = -1;
    std::string answered_;
};

// The emulated screen, 24 rows without trailing blanks, joined by '\n'.
std::string emulated_screen();
