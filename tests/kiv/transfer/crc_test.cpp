// The checks of the block protocols against their published check values, and CRC-32's
// table-driven run against the bit-by-bit definition at every length and alignment that
// its eight-byte steps can meet.
#include "kiv/transfer/crc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

const uint8_t* bytes_of(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// CRC-32 as its polynomial defines it, a bit at a time.
uint32_t crc32_by_bits(const uint8_t* data, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) {
        crc ^= data[i];
        for (int k = 0; k < 8; k++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

TEST(Crc, TheCheckValuesOfTheStandardString) {
    const char* digits = "123456789";
    EXPECT_EQ(crc16(bytes_of(digits), 9), 0x31C3);
    EXPECT_EQ(crc32_final(crc32_run(bytes_of(digits), 9)), 0xCBF43926u);
    // A run split anywhere, or taken a byte at a time, gives the same check.
    for (size_t cut = 0; cut <= 9; cut++) {
        uint32_t crc = crc32_run(bytes_of(digits) + cut, 9 - cut, crc32_run(bytes_of(digits), cut));
        EXPECT_EQ(crc32_final(crc), 0xCBF43926u) << cut;
    }
    uint32_t crc = CRC32_START;
    for (int i = 0; i < 9; i++) crc = crc32_update(crc, static_cast<uint8_t>(digits[i]));
    EXPECT_EQ(crc32_final(crc), 0xCBF43926u);
}

TEST(Crc, Crc32MatchesTheBitwiseDefinitionAtEveryLengthAndAlignment) {
    std::mt19937 random(5);
    std::vector<uint8_t> data(200);
    for (uint8_t& b : data) b = static_cast<uint8_t>(random());
    for (size_t start = 0; start < 9; start++) {
        for (size_t n = 0; start + n <= data.size(); n++) {
            ASSERT_EQ(crc32_final(crc32_run(data.data() + start, n)), crc32_by_bits(data.data() + start, n))
                << "start " << start << ", length " << n;
        }
    }
}

}  // namespace
