#include "kiv/transfer/transfer_files.h"

#include "kiv/command/command_line.h"
#include "kiv/command/local_files.h"
#include "kiv/core/messages.h"
#include "kiv/core/status_line.h"
#include "kiv/core/transfer_state.h"

#include <cstdio>

namespace {

constexpr size_t NAME_MAX_CHARS = 132;   // the names are 133-byte buffers
constexpr const char* PARTIAL_SUFFIX = ".part";

struct BusyText {
    int state;
    const char* text;
};
constexpr BusyText busy_texts[] = {
    {TRANSFER_GETTING, "getting"},
    {TRANSFER_SENDING, "sending"},
    {TRANSFER_LOGGING, "logging"},
};

}  // namespace

TransferFile& transfer_file() {
    static TransferFile f;
    return f;
}

bool transfer_idle() {
    for (const BusyText& b : busy_texts) {
        if (transfer().state == b.state) {
            show_message(0, "?? Busy %s a file.", b.text);
            return false;
        }
    }
    return true;
}

bool ask_local_name() {
    TransferState& x = transfer();
    if (!prompt_file("local file ", x.local_name.c_str(), "*.*")) return false;
    const std::string& typed = command_mode().answer;
    x.remote_name = typed.substr(0, NAME_MAX_CHARS);
    x.local_name = file_name_with_ext(typed.c_str(), nullptr).substr(0, NAME_MAX_CHARS);
    return true;
}

bool ask_remote_name(const char* label) {
    TransferState& x = transfer();
    if (!prompt_text(label, x.remote_name.c_str(), "Enter the name of the file on the remote system.")) return false;
    x.remote_name = command_mode().answer.substr(0, NAME_MAX_CHARS);
    return true;
}

bool open_transfer_file(const char* mode) {
    TransferFile& f = transfer_file();
    f.partial_name.clear();
    f.file = open_local(transfer().local_name.c_str(), mode, true);
    return f.file != nullptr;
}

void close_transfer_file() {
    TransferFile& f = transfer_file();
    f.file = close_local(f.file, transfer().local_name.c_str());
    transfer_set_state(TRANSFER_NONE);
}

bool open_receive_file() {
    TransferFile& f = transfer_file();
    const std::string& local = transfer().local_name;
    f.partial_name = local + PARTIAL_SUFFIX;
    f.file = open_local(f.partial_name.c_str(), "wb", false);
    if (!f.file) {
        show_message(0, "?? Unable to open local file %s.", local.c_str());
        f.partial_name.clear();
        return false;
    }
    // Each block goes to the file as it is acknowledged.
    std::setvbuf(f.file, nullptr, _IONBF, 0);
    return true;
}

bool finish_receive_file(bool whole, long bytes, std::string& kept) {
    TransferFile& f = transfer_file();
    kept.clear();
    if (f.file && std::fclose(f.file) != 0) whole = false;
    f.file = nullptr;
    std::string partial = f.partial_name;
    f.partial_name.clear();
    if (partial.empty()) return whole;
    if (whole && std::rename(partial.c_str(), transfer().local_name.c_str()) == 0) return true;
    if (bytes > 0)
        kept = partial;
    else
        std::remove(partial.c_str());
    return false;
}
