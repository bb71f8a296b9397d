// What the file transfers and capture are doing, as the terminal core reads it. The
// transfers own these values; the core shows them and feeds the capture file.
#pragma once

#include <cstdint>
#include <string>

constexpr int TRANSFER_NONE = 0, TRANSFER_GETTING = 1, TRANSFER_SENDING = 2, TRANSFER_LOGGING = 3;

struct TransferState {
    int state = TRANSFER_NONE;
    std::string local_name = "a.fil";
    std::string remote_name = "a.fil";   // the name typed at the last Get or Send
    void (*capture_char)(uint8_t byte) = nullptr;   // writes one byte to the capture file
};

TransferState& transfer();
