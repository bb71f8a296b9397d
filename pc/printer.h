// The printer devices PRN and LPT1-LPT3. GEMB_PRN and GEMB_LPT1..3 map each to a host
// file that is appended to, with a leading '|' to a command fed the bytes, or with a
// leading "pdf:" to a PDF file that shows the pages an Epson-compatible printer would
// print (pc/pdf_printer.h); by default each appends to "prn.prn", "lpt1.prn" ... in the
// current directory.
#pragma once

#include <cstdio>
#include <string>

namespace pc {

enum class PrinterDevice { NONE = -1, PRN = 0, LPT1, LPT2, LPT3 };

// The device a DOS path names ("PRN", "lpt2", "LPT1:", "PRN.TXT"), or NONE.
PrinterDevice printer_device(const std::string& dos_path);

// Where a device's bytes go: a host path, "|command" or "pdf:path".
std::string printer_target(PrinterDevice device);

// Ready when its target can take bytes: the file can be opened for appending, the PDF
// file can be written (a command is always ready).
bool printer_ready(PrinterDevice device);

// Bytes on their way to a printer, unchanged. One stream from open to close is one print
// job: a listing, a run of labels or of inserts. For a pdf: target close() is the end of
// the job, where the PDF is written whole in place of the old file; until then nothing
// of the job is in the file. The destructor closes a stream that is still open.
class PrinterStream {
public:
    PrinterStream() = default;
    ~PrinterStream();
    PrinterStream(const PrinterStream&) = delete;
    PrinterStream& operator=(const PrinterStream&) = delete;

    bool open(PrinterDevice device);
    bool write(const std::string& bytes);
    // Ends the job. False when a byte could not be delivered (the command ended badly, the
    // disk filled, the PDF could not be written).
    bool close();
    bool is_open() const { return file_ != nullptr || pdf_; }

private:
    std::FILE* file_ = nullptr;
    bool pipe_ = false;
    bool pdf_ = false;
    std::string pdf_path_;
    std::string job_;   // a PDF job's bytes, laid out when it ends
    bool failed_ = false;
};

}  // namespace pc
