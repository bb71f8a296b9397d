#include "kiv/transfer/crc.h"

#include <array>

namespace {

constexpr std::array<uint16_t, 256> make_crc16_table() {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; i++) {
        unsigned c = i << 8;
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

constexpr auto CRC16_TABLE = make_crc16_table();
constexpr auto CRC32_TABLE = make_crc32_table();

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
    for (size_t i = 0; i < n; i++) crc = crc32_update(crc, data[i]);
    return crc;
}
