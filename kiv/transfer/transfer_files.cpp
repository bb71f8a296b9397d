/*
 * Holds the one open local file that transfers and captures share, asks for its names, and opens
 * and finishes it. A file opened by open_transfer_file is written under its own name and ended by
 * close_transfer_file. One opened by open_receive_file is written under a partial name, and
 * finish_receive_file renames it or keeps or removes the partial. An empty partial_name tells the
 * two kinds apart, so each opening sets or clears it. The last two functions read a sender's file
 * header and apply its time.
 */
#include "kiv/transfer/transfer_files.h"

#include "kiv/command/command_line.h"
#include "kiv/command/local_files.h"
#include "kiv/core/messages.h"
#include "kiv/core/status_line.h"
#include "kiv/core/transfer_state.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

constexpr size_t NAME_MAX_CHARS = 132;   // the names are 133-byte buffers
constexpr const char* PARTIAL_SUFFIX = ".part";

struct BusyText {
    int state;
    const char* text;
};
// A state that is not listed here counts as idle.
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
    // When the prompt is given up, both names keep their earlier values.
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
    // A local name that is a symbolic link is received into the file it points to, and
    // the partial file lies beside that one, so that the last step is a rename in place.
    f.final_name = local;
    std::error_code error;
    // If the link's target cannot be resolved, the final name stays that of the link itself.
    if (std::filesystem::is_symlink(local, error)) {
        std::filesystem::path target = std::filesystem::weakly_canonical(local, error);
        if (!error) f.final_name = target.string();
    }
    // A link to /data/a.txt is received into /data/a.txt.part. Staying in the same directory
    // matters because a rename cannot move a file to another file system.
    f.partial_name = f.final_name + PARTIAL_SUFFIX;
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
    // A failed close may mean lost data, so the file no longer counts as whole and does not
    // replace the old one.
    if (f.file && std::fclose(f.file) != 0) whole = false;
    f.file = nullptr;
    std::string partial = f.partial_name;
    f.partial_name.clear();
    if (partial.empty()) return whole;
    if (whole && std::rename(partial.c_str(), f.final_name.c_str()) == 0) return true;
    // With 4096 bytes received the partial stays and its name is put into kept; with 0 it is
    // removed. A whole file whose rename failed comes here too, so its data is not lost.
    if (bytes > 0)
        kept = partial;
    else
        std::remove(partial.c_str());
    return false;
}

FileOffer parse_file_offer(const uint8_t* data, size_t length) {
    FileOffer offer;
    const char* text = reinterpret_cast<const char*>(data);
    // The length bounds the search, so a header without a NUL gives all its bytes as the name and
    // no size or time.
    size_t n = strnlen(text, length);
    offer.name.assign(text, n);
    if (n + 1 < length) {
        std::string info(text + n + 1, strnlen(text + n + 1, length - n - 1));
        long size = -1;
        unsigned long mtime = 0;
        // Text after the name such as "1024 17" gives size 1024 and time 15, the second number
        // being octal. Further fields are ignored, and a missing or negative size leaves -1.
        int got = std::sscanf(info.c_str(), "%ld %lo", &size, &mtime);
        if (got >= 1 && size >= 0) offer.size = size;
        if (got >= 2) offer.mtime = static_cast<long>(mtime);
    }
    return offer;
}

void keep_file_time(const std::string& path, long mtime) {
    if (mtime <= 0) return;
    std::error_code error;
    // The file clock may count from another epoch than the system clock, so the time is carried
    // over as a distance from now: a file sent as one hour old is set to the file clock's now less
    // 3600 seconds.
    auto when = std::filesystem::file_time_type::clock::now() +
                (std::chrono::system_clock::from_time_t(mtime) - std::chrono::system_clock::now());
    std::filesystem::last_write_time(path, when, error);
}
