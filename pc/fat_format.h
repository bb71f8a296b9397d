// Blank FAT12 diskette images in the standard PC formats, for the demo and for tests that
// want a diskette without the peer tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// The bytes of a freshly formatted diskette of `kilobytes` (160, 180, 320, 360, 720, 1200,
// 1440 or 2880); empty for any other size. `label` (up to 11 characters) goes into the boot
// sector only; the volume label entry is made with FatVolume::create_label.
std::vector<uint8_t> format_diskette(int kilobytes, uint32_t serial = 0x19840305);

}  // namespace pc
