// Text of a UTF-8 host on the PC's screen (Charset UTF-8): the line's bytes decoded, and
// each character shown as the nearest one code page 437 has.
#pragma once

#include <cstdint>
#include <string>

// Stands for every byte that is not part of a well-formed sequence.
constexpr uint32_t UTF8_MALFORMED = 0xFFFD;
// The most code points one byte can complete: the bytes of a broken sequence, then itself.
constexpr int UTF8_FEED_MAX = 4;

struct Utf8Decoder {
    uint32_t code = 0;   // the bits gathered so far
    int need = 0;        // continuation bytes still to come
    int have = 0;        // bytes of the sequence taken so far
    uint8_t lead = 0;
};

// Takes one byte; puts into `out` what it completes and returns how many: an ASCII byte
// itself, a finished character, or UTF8_MALFORMED once for each byte of a sequence that
// broke off (the byte that broke it is then taken afresh). Overlong forms, surrogates and
// code points past U+10FFFF are malformed. Never holds more than three bytes back.
int utf8_feed(Utf8Decoder& d, uint8_t byte, uint32_t* out);
inline bool utf8_pending(const Utf8Decoder& d) { return d.need > 0; }

// The code page 437 character nearest to a code point: its own where CP437 has it, else a
// look-alike (heavy and rounded box drawing as light, a base letter for an accented one,
// quotes and dashes as ASCII), else '?'.
uint8_t cp437_nearest(uint32_t code_point);

// The UTF-8 bytes of a code point.
std::string utf8_encode(uint32_t code_point);
