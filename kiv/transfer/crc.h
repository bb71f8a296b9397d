// The checks of the block protocols: CRC-16 (CCITT polynomial, initial 0, as XModem-CRC,
// YModem and ZModem's 16-bit frames use it) and CRC-32 (the polynomial of Ethernet and
// zip, as ZModem's 32-bit frames use it).
#pragma once

#include <cstddef>
#include <cstdint>

uint16_t crc16_update(uint16_t crc, uint8_t byte);
uint16_t crc16(const uint8_t* data, size_t n, uint16_t crc = 0);

// The running value, before the final complement: start at CRC32_START and complement
// the result (crc32_final) to get the check that goes on the line.
constexpr uint32_t CRC32_START = 0xFFFFFFFFu;
uint32_t crc32_update(uint32_t crc, uint8_t byte);
uint32_t crc32_run(const uint8_t* data, size_t n, uint32_t crc = CRC32_START);
inline uint32_t crc32_final(uint32_t crc) { return ~crc; }
