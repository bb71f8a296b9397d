// The output of one listing, label run or insert run. It is opened at the start of the run
// and closed at its end, so that each run reaches the printer as one job.
#pragma once

#include "gemb/console/dos.h"

#include <array>
#include <cstddef>
#include <string>

class print_job {
public:
    // A DOS path: PRN, LPT1-LPT3, or a file on the drive the path names.
    bool open(const std::string& dos_path);
    // Text: every "\n" goes out as CR LF, as through a DOS text stream.
    void text(const std::string& s);
    // Printer control codes and their argument bytes, unchanged.
    void bytes(const std::string& s);
    // Ends the job. False when something written was lost (the write-error screen has
    // then been shown); a job that was not open closes as a success.
    bool close();
    bool is_open() const { return open_; }

private:
    dos_output out_;
    bool open_ = false;
};

// printf into a string.
std::string format_text(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A fixed-width field as a C string would read it: its bytes up to the first NUL.
template <std::size_t N>
std::string field_text(const std::array<char, N>& field) {
    std::size_t n = 0;
    while (n < N && field[n] != '\0') n++;
    return std::string(field.data(), n);
}
