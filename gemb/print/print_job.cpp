/*
 * Passes a run's text and control bytes to one DOS output, dropping them while no job is open, and
 * formats strings of any length.
 */
#include "gemb/print/print_job.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

bool print_job::open(const std::string& dos_path) {
    open_ = out_.open(dos_path, false);
    if (!open_) report_write_error();
    return open_;
}

void print_job::text(const std::string& s) {
    if (open_) out_.write(pc::to_crlf(s));
}

void print_job::bytes(const std::string& s) {
    if (open_) out_.write(s);
}

bool print_job::close() {
    if (!open_) return true;
    // Cleared before closing, so a failed close is reported once and a repeated call returns true.
    open_ = false;
    if (out_.close()) return true;
    report_write_error();
    return false;
}

std::string format_text(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The measuring pass uses up args; the writing pass needs this copy.
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string out;
    if (n > 0) {
        // Room for the NUL: "abc" gives n = 3 and takes 4 bytes.
        std::vector<char> buf(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), fmt, again);
        out.assign(buf.data(), static_cast<std::size_t>(n));
    }
    va_end(again);
    return out;
}
