// Drives a real program in a real terminal: a tmux server of its own, one 80 x 25 pane.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace test_support {

inline std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The built program named by an environment variable that ctest sets (GEMB_BIN, KIV_BIN),
// else `fallback`.
inline std::string built_program(const char* variable, const char* fallback) {
    const char* bin = std::getenv(variable);
    return bin && *bin ? bin : fallback;
}

// A captured screen as its 25 rows, numbered from 0.
inline std::vector<std::string> rows_of(const std::string& screen) {
    std::vector<std::string> rows;
    size_t at = 0;
    while (at < screen.size()) {
        size_t end = screen.find('\n', at);
        if (end == std::string::npos) end = screen.size();
        rows.push_back(screen.substr(at, end - at));
        at = end + 1;
    }
    rows.resize(25);
    return rows;
}

inline std::string run_output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

class TmuxSession {
public:
    // Starts `command` (run by /bin/sh) in a new 80 x 25 pane, in directory `dir`.
    TmuxSession(const std::string& command, const std::string& dir, int cols = 80, int rows = 25)
        : socket_("t" + std::to_string(getpid()) + "_" + std::to_string(counter()++)) {
        tmux("-f /dev/null new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
             " -c " + shell_quote(dir) + " " + shell_quote(command));
        tmux("set-option -g status off");
        tmux("set-option -s escape-time 0");
        socket_path_ = tmux("display-message -p '#{socket_path}'");
        while (!socket_path_.empty() && socket_path_.back() == '\n') socket_path_.pop_back();
    }
    // The server leaves its socket behind; with process numbers used again, a later test
    // would find it under its own name.
    ~TmuxSession() {
        tmux("kill-server");
        if (!socket_path_.empty()) ::unlink(socket_path_.c_str());
    }
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // Keys as tmux names them ("Escape", "Enter", "8") or literal text with literal = true.
    void send(const std::string& keys, bool literal = false) {
        tmux(std::string("send-keys ") + (literal ? "-l " : "") + shell_quote(keys));
        // A pause longer than the programs' Esc wait, so that keys do not merge into
        // an Alt combination.
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }

    std::string capture() { return tmux("capture-pane -p"); }

    // Waits (up to `seconds`, generous: the machine may be busy) until the pane shows
    // `text`; returns whether it did.
    bool wait_for(const std::string& text, double seconds = 30) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (std::chrono::steady_clock::now() < until) {
            if (capture().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        return false;
    }

    bool wait_gone(const std::string& text, double seconds = 30) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (std::chrono::steady_clock::now() < until) {
            if (capture().find(text) == std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        return false;
    }

    // The server, and so every program in its pane, starts in a UTF-8 locale whatever the
    // caller's is; a test that wants another says so in its own command.
    std::string tmux(const std::string& args) {
        return run_output("env -u LC_ALL -u LC_CTYPE LANG=C.UTF-8 tmux -L " + socket_ + " " + args + " 2>/dev/null");
    }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::string socket_, socket_path_;
};

}  // namespace test_support
