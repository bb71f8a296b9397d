#include "pc/printer.h"

#include "pc/pdf_printer.h"

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pc {

namespace {

constexpr const char* DEVICE_NAMES[] = {"PRN", "LPT1", "LPT2", "LPT3"};
constexpr const char PDF_PREFIX[] = "pdf:";

bool is_pdf(const std::string& target) { return target.rfind(PDF_PREFIX, 0) == 0; }

// A PDF can be written when the file may be replaced: its folder takes a new file (or
// the folder named takes one, for a folder of jobs).
bool pdf_writable(const std::string& path) {
    if (path.empty()) return false;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ::access(path.c_str(), W_OK | X_OK) == 0;
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

PrinterDevice printer_device(const std::string& dos_path) {
    // DOS finds a device by its name in any directory and with any extension.
    std::string name = dos_path;
    if (name.size() >= 2 && name[1] == ':') name = name.substr(2);
    size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    if (!name.empty() && name.back() == ':') name.pop_back();
    name = name.substr(0, name.find('.'));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (int i = 0; i < 4; i++)
        if (name == DEVICE_NAMES[i]) return static_cast<PrinterDevice>(i);
    return PrinterDevice::NONE;
}

std::string printer_target(PrinterDevice device) {
    if (device == PrinterDevice::NONE) return {};
    std::string name = DEVICE_NAMES[static_cast<int>(device)];
    const char* value = std::getenv(("GEMB_" + name).c_str());
    if (value && *value) return value;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name + ".prn";
}

bool printer_ready(PrinterDevice device) {
    std::string target = printer_target(device);
    if (target.empty()) return false;
    if (target[0] == '|') return true;
    if (is_pdf(target)) return pdf_writable(target.substr(sizeof PDF_PREFIX - 1));
    // Asked without opening: the check must leave no empty file behind, and opening a
    // pipe or a device could block or reset it.
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) return !S_ISDIR(st.st_mode) && ::access(target.c_str(), W_OK) == 0;
    size_t slash = target.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

PrinterStream::~PrinterStream() { close(); }

bool PrinterStream::open(PrinterDevice device) {
    close();
    failed_ = false;
    std::string target = printer_target(device);
    if (target.empty()) return false;
    if (target[0] == '|') {
        // The command is the user's own printer set-up: running it is the point.
        file_ = ::popen(target.c_str() + 1, "w");
        pipe_ = true;
    } else if (is_pdf(target)) {
        pdf_path_ = target.substr(sizeof PDF_PREFIX - 1);
        if (!pdf_writable(pdf_path_)) return false;
        job_.clear();
        pdf_ = true;
        return true;
    } else {
        file_ = std::fopen(target.c_str(), "ab");
        pipe_ = false;
    }
    return file_ != nullptr;
}

bool PrinterStream::write(const std::string& bytes) {
    if (pdf_) {
        job_ += bytes;
        return true;
    }
    if (!file_) return false;
    // A command that stopped reading must not end this program with SIGPIPE.
    auto old = std::signal(SIGPIPE, SIG_IGN);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) failed_ = true;
    std::signal(SIGPIPE, old);
    return !failed_;
}

bool PrinterStream::close() {
    if (pdf_) {
        pdf_ = false;
        // A run given up before it printed anything (Esc at the first prompt) must not
        // replace the pages of the last real run with a blank one.
        if (job_.empty()) return !failed_;
        bool written = write_printer_pdf(pdf_path_, job_);
        job_.clear();
        failed_ = !written;
        return written;
    }
    if (!file_) return !failed_;
    bool ok = !failed_;
    if (pipe_) {
        auto old = std::signal(SIGPIPE, SIG_IGN);
        int status = ::pclose(file_);
        std::signal(SIGPIPE, old);
        ok = ok && status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    } else {
        ok = std::fclose(file_) == 0 && ok;
    }
    file_ = nullptr;
    failed_ = !ok;
    return ok;
}

}  // namespace pc
