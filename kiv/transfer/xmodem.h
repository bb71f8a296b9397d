// XModem: 128-byte blocks with an 8-bit checksum, or CRC-16 when the receiver asks with
// `C`, and 1024-byte blocks (STX) besides; run to completion in the foreground with a
// progress line in the terminal window; Esc cancels at every wait.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

constexpr uint8_t SOH = 1, STX = 2, EOT = 4, ACK = 6, NAK = 21, CAN = 24, CTRL_Z = 26;
// Asks the sender for CRC-16 blocks in place of NAK.
constexpr uint8_t CRC_REQUEST = 'C';
constexpr int XMODEM_BLOCK = 128;
constexpr int XMODEM_1K_BLOCK = 1024;   // the blocks that start with STX
constexpr int CRC_ASKS = 3;
constexpr int CRC_ASK_WAIT_S = 3;
constexpr int XMODEM_MAX_TRIES = 10;
constexpr int XMODEM_MAX_NAK_WAITS = 8;
// How often the progress line is drawn at most while blocks stream.
constexpr int PROGRESS_INTERVAL_MS = 100;
// Told to the remote when a transfer ends early, so that it stops and frees the line:
// Ctrl-X, as many backspaces after them, and the first CANCEL_FIRST of them on their own.
constexpr int CANCEL_COUNT = 8;
constexpr int CANCEL_FIRST = 2;
constexpr uint8_t BACKSPACE = 8;

struct ProgressLine {
    int64_t drawn_at_ms = 0;
    int tries = -1, errors = -1;   // as last drawn; -1 before the first
};

// What a Send has learnt of the receiver's flushes of its input (pc::SerialLine::far_flushes).
struct ReceiverFlushes {
    long mark = -1;      // the count when the receiver could next answer; -1: the line cannot tell
    bool seen = false;   // it flushed after its last answer, and is expected to again
};

struct XmodemState {
    int taken_since_key_check = 0;   // bytes taken from the ring since the keyboard was asked
    ProgressLine progress;
    ReceiverFlushes receiver_flushes;
};
XmodemState& xmodem_state();

// Receives into transfer_file() (opened with open_receive_file) and closes it; the
// result line says how it ended. True when the file arrived whole.
bool xmodem_receive();
// Sends `file`, open for reading, in CRC blocks to a receiver that asks for them, and
// then in 1024-byte blocks when `one_k`. True when the receiver took all of it.
bool xmodem_send(std::FILE* file, bool one_k = false);

// A receiver that throws its input away after each answer (lrzsz's rx and rb do, on a
// pseudo-terminal) is waited for: receiver_answer_due just before it may answer,
// receiver_flush_wait before the next transmission.
void receiver_answer_due();
void receiver_flush_wait();
// Waits until the receiver has flushed since its mark, `ms` at most, or the line has hung up.
void receiver_flush_wait_ms(int ms);

// The progress line at the start of the cursor's row, written straight to the screen.
void show_progress(int block, int tries, int errors);
// The result line through the emulation: "completed." when `reason` is null, else
// "FAILED: <reason>.", and then what of a failed file was kept, when anything was.
void show_result(const char* reason, const std::string& kept = {}, long kept_bytes = 0);
