// libFuzzer target: arbitrary host bytes through the key decoder, with pauses among them.
// The first eight bytes say after which bytes the terminal paused (bit i % 64: a pause
// after byte i); the rest are what it sent. Beside the sanitizers:
//   - nothing is left undecided after a pause;
//   - no more keys than bytes, and ASCII without Esc gives one key per byte, its own;
//   - a pause forgets everything: the keys of the whole are the keys of each stretch
//     between pauses decoded afresh, and a key typed after the last one arrives.
#include "pc/keyboard.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what, const std::vector<uint8_t>& bytes) {
    std::fprintf(stderr, "key_decoder_fuzz: %s; the stretch:", what);
    for (uint8_t b : bytes) std::fprintf(stderr, " %02x", b);
    std::fprintf(stderr, "\n");
    std::abort();
}

std::vector<uint16_t> drain(pc::KeyDecoder& d) {
    std::vector<uint16_t> keys;
    while (d.has_key()) keys.push_back(d.take_key());
    return keys;
}

// The keys of one stretch, decoded by a decoder of its own, with the pause after it.
std::vector<uint16_t> decode_alone(const std::vector<uint8_t>& stretch) {
    pc::KeyDecoder d;
    for (uint8_t b : stretch) d.feed(b);
    d.flush_pending();
    std::vector<uint16_t> keys = drain(d);
    if (keys.size() > stretch.size()) fail("more keys than bytes", stretch);
    bool plain = true;
    for (uint8_t b : stretch) plain = plain && b < 0x80 && b != 0x1B;
    if (plain) {
        if (keys.size() != stretch.size()) fail("plain ASCII lost a key", stretch);
        for (size_t i = 0; i < keys.size(); i++) {
            uint8_t ascii = stretch[i] == 0x7F ? 0x08 : stretch[i];
            if ((keys[i] & 0xFF) != ascii) fail("plain ASCII gave another key", stretch);
        }
    }
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    uint64_t pauses = 0;
    for (int i = 0; i < 8; i++) pauses |= uint64_t(data[i]) << (8 * i);
    data += 8;
    size -= 8;

    pc::KeyDecoder whole;
    std::vector<uint16_t> keys, expected;
    std::vector<uint8_t> stretch;
    for (size_t i = 0; i < size; i++) {
        whole.feed(data[i]);
        stretch.push_back(data[i]);
        if (pauses >> (i % 64) & 1 || i + 1 == size) {
            whole.flush_pending();
            if (whole.has_pending()) fail("bytes held after a pause", stretch);
            std::vector<uint16_t> got = drain(whole);
            keys.insert(keys.end(), got.begin(), got.end());
            std::vector<uint16_t> alone = decode_alone(stretch);
            expected.insert(expected.end(), alone.begin(), alone.end());
            if (keys != expected) fail("what came before a pause changed the keys after it", stretch);
            stretch.clear();
        }
    }
    whole.feed('k');
    whole.flush_pending();
    std::vector<uint16_t> last = drain(whole);
    if (last.size() != 1 || (last[0] & 0xFF) != 'k') fail("a key typed after the last pause was lost", {'k'});
    return 0;
}
