// What the file transfers and capture are doing, as the terminal core reads it. The
// transfers own these values; the core shows them and feeds the capture file.
#pragma once

#include <cstdint>
#include <string>

constexpr int TRANSFER_NONE = 0, TRANSFER_GETTING = 1, TRANSFER_SENDING = 2, TRANSFER_LOGGING = 3;

// Looks at the characters terminal mode receives before they are shown, so that a
// transfer the far end starts (a ZModem sender's first header) begins by itself.
struct RxWatch {
    // True when it took the character: held back as a possible start, or the start.
    bool (*take)(uint8_t c) = nullptr;
    // Whether characters are held back, which then go to the screen once nothing more
    // has come for a moment (`release_due`, called whenever the ring is empty).
    bool (*holding)() = nullptr;
    void (*release_due)() = nullptr;
};
constexpr int RX_WATCH_HOLD_MS = 100;

struct TransferState {
    int state = TRANSFER_NONE;
    std::string local_name = "a.fil";
    std::string remote_name = "a.fil";   // the name typed at the last Get or Send
    void (*capture_char)(uint8_t byte) = nullptr;   // writes one byte to the capture file
    RxWatch watch;
};

TransferState& transfer();
