// The printer devices PRN and LPT1-LPT3. GEMB_PRN and GEMB_LPT1..3 map each to a host
// file that is appended to, or with a leading '|' to a command fed the bytes; by default
// each appends to "prn.prn", "lpt1.prn" ... in the current directory.
#pragma once

#include <cstdio>
#include <string>

namespace pc {

enum class PrinterDevice { NONE = -1, PRN = 0, LPT1, LPT2, LPT3 };

// The device a DOS path names ("PRN", "lpt2", "LPT1:", "PRN.TXT"), or NONE.
PrinterDevice printer_device(const std::string& dos_path);

// Where a device's bytes go: a host path, or "|command".
std::string printer_target(PrinterDevice device);

// Ready when its target can take bytes: the file can be opened for appending (a command
// is always ready).
bool printer_ready(PrinterDevice device);

// Bytes on their way to a printer, unchanged.
class PrinterStream {
public:
    PrinterStream() = default;
    ~PrinterStream();
    PrinterStream(const PrinterStream&) = delete;
    PrinterStream& operator=(const PrinterStream&) = delete;

    bool open(PrinterDevice device);
    bool write(const std::string& bytes);
    // False when a byte could not be delivered (the command ended badly, the disk filled).
    bool close();
    bool is_open() const { return file_ != nullptr; }

private:
    std::FILE* file_ = nullptr;
    bool pipe_ = false;
    bool failed_ = false;
};

}  // namespace pc
