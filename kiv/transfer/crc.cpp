/*
 * Computes CRC-16 with the high bit first and CRC-32 with the low bit first, from tables built at
 * compile time. The single-byte updates do one lookup each; crc32_run takes eight bytes per round
 * and leaves the rest to crc32_update, so both reach the same running value. No state is kept
 * between calls: the caller carries the crc, so data may be split at any point.
 */
#include "kiv/transfer/crc.h"

#include <array>

namespace {

constexpr std::array<uint16_t, 256> make_crc16_table() {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; i++) {
        unsigned c = i << 8;
        // Bits pushed above bit 15 are never tested, and the cast below drops them. For i = 1,
        // seven shifts bring 0x100 to 0x8000, and the eighth gives 0x10000 ^ 0x1021, stored as
        // 0x1021.
        for (int k = 0; k < 8; k++) c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
        t[i] = static_cast<uint16_t>(c);
    }
    return t;
}

constexpr std::array<uint32_t, 256> make_crc32_table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[i] = c;
    }
    return t;
}

// Eight bytes at a time: SLICES[k][b] is the CRC of byte b followed by k zero bytes.
constexpr size_t CRC32_SLICE_COUNT = 8;
constexpr std::array<std::array<uint32_t, 256>, CRC32_SLICE_COUNT> make_crc32_slices() {
    std::array<std::array<uint32_t, 256>, CRC32_SLICE_COUNT> t{};
    t[0] = make_crc32_table();
    // Each table takes the one before it through one more zero byte, so they must be filled in
    // rising k.
    for (size_t k = 1; k < CRC32_SLICE_COUNT; k++)
        for (size_t i = 0; i < 256; i++) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr auto CRC16_TABLE = make_crc16_table();
constexpr auto CRC32_SLICES = make_crc32_slices();
constexpr const std::array<uint32_t, 256>& CRC32_TABLE = CRC32_SLICES[0];

}  // namespace

uint16_t crc16_update(uint16_t crc, uint8_t byte) {
    return static_cast<uint16_t>((crc << 8) ^ CRC16_TABLE[((crc >> 8) ^ byte) & 0xFF]);
}

uint16_t crc16(const uint8_t* data, size_t n, uint16_t crc) {
    for (size_t i = 0; i < n; i++) crc = crc16_update(crc, data[i]);
    return crc;
}

uint32_t crc32_update(uint32_t crc, uint8_t byte) { return CRC32_TABLE[(crc ^ byte) & 0xFF] ^ (crc >> 8); }

uint32_t crc32_run(const uint8_t* data, size_t n, uint32_t crc) {
    const auto& t = CRC32_SLICES;
    for (; n >= 8; n -= 8, data += 8) {
        // The running value reaches only the first four bytes. Building the words by shifts makes
        // the result independent of the machine's byte order.
        uint32_t low = crc ^ (static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                              static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24);
        uint32_t high = static_cast<uint32_t>(data[4]) | static_cast<uint32_t>(data[5]) << 8 |
                        static_cast<uint32_t>(data[6]) << 16 | static_cast<uint32_t>(data[7]) << 24;
        // data[0] has seven bytes after it and so uses t[7]; data[7] has none and uses t[0].
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
              t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    for (; n > 0; n--) crc = crc32_update(crc, *data++);
    return crc;
}
