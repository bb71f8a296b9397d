// YModem batch: XModem's CRC-16 blocks of 1024 bytes, each file announced by a block 0
// that gives its name and size, and a block 0 without a name to end the batch.
#pragma once

#include "kiv/transfer/zmodem.h"

#include <vector>

// Receives every file the sender offers into the current folder, each under the last part
// of its name, cut to the size its block 0 gave; a result line for each. True when all
// arrived whole.
bool ymodem_receive();
// Sends the files in turn; a result line for each. True when the receiver took them all.
bool ymodem_send(const std::vector<SendItem>& files);
