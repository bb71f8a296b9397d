// The local file of a transfer or a capture, and the names the user gives for it. The
// state itself (getting, sending, logging) and both names are in the terminal core's
// TransferState, which the status line reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct TransferFile {
    std::FILE* file = nullptr;   // the open local file, null when none
    // An XModem get writes under this name and puts the file in place only once it is
    // whole; empty when the file is written under its own name.
    std::string partial_name;
    std::string final_name;      // where the whole file goes: the local name, or its link's target
};

TransferFile& transfer_file();

// True when nothing is being got, sent or logged; otherwise "?? Busy %s a file.".
bool transfer_idle();
// "local file ": the answer as typed becomes the remote name too (the next default).
bool ask_local_name();
// The name on the remote system; `label` ends in an opening quote.
bool ask_remote_name(const char* label);
// Opens the local name with `mode`, reporting failure.
bool open_transfer_file(const char* mode);
// Closes the file (reporting a failure to close) and sets the state to nothing.
void close_transfer_file();

// An XModem get's file: opened under the partial name, so that a local file of the same
// name stays as it was until the new one is whole. Reports failure with the local name.
bool open_receive_file();
// Closes the received file. When `whole`, it takes the local name (false when that
// fails); otherwise a partial file that holds something stays under its own name (put
// into `kept`) and one that holds nothing is removed.
bool finish_receive_file(bool whole, long bytes, std::string& kept);

// What a batch protocol's file header offers: the name, a NUL, then the size and the time
// (octal seconds since 1970) as text, both optional. YModem's block 0 and ZModem's ZFILE
// data are both so.
struct FileOffer {
    std::string name;
    long size = -1;  // -1 when the sender did not say
    long mtime = 0;  // 0 when not given
};

FileOffer parse_file_offer(const uint8_t* data, size_t length);

// Gives a received file the time its sender said; without one the file keeps its own.
void keep_file_time(const std::string& path, long mtime);
