// ZModem: headers in hex or binary with CRC-16 or CRC-32, data streamed in subpackets
// without waiting for answers, and recovery by the receiver asking for the stream again
// from the position it holds (ZRPOS). Files keep their size and time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The start of the ZRQINIT header a sender puts on the line when it begins: "**", ZDLE,
// 'B' (hex), and the frame type 00.
inline constexpr char ZRQINIT_START[] = "**\x18" "B00";

// Receives every file the sender offers into the current folder, each under the last part
// of the name it is given; a result line for each. True when all arrived whole.
bool zmodem_receive();

struct SendItem {
    std::FILE* file;
    std::string name;   // as the receiver is told it
};
// Sends the files in turn; a result line for each. True when the receiver took them all.
bool zmodem_send(const std::vector<SendItem>& files);

// What the batch receivers (ZModem, YModem) ask of the user: whether the existing file
// `name` may be written over. Without it such a file is skipped.
struct BatchHooks {
    bool (*may_overwrite)(const std::string& name) = nullptr;
};
BatchHooks& batch_hooks();

// The last part of a name a sender gave (its folders and drive dropped); empty when
// nothing usable is left (".", "..", or nothing at all).
std::string received_name(const std::string& given);
