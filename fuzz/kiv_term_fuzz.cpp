// Arbitrary host bytes through term_putc: the first byte picks the terminal type (bits 0-1)
// and whether the host's text is decoded as UTF-8 first (bit 2), the rest are received.
// Any crash, sanitizer report or broken invariant is a finding.
#include "kiv/app/program_state.h"
#include "kiv/core/emulator.h"
#include "kiv/core/escape.h"
#include "kiv/core/utf8_text.h"
#include "pc/headless_host.h"
#include "tests/kiv/core/term_invariants.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
// The emulation's answers to the host, in place of the transmit queue.
std::string sent;
void capture_answer(const char* text) { sent += text; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    pc::HeadlessHost host;
    program_state_reset();
    escape().send = capture_answer;
    sent.clear();
    int type = data[0] & 3;
    term_set_type(type);
    bool emulating = type == TERM_VT100 || type == TERM_VT52;
    if (emulating) {
        emu_erase_screen();
        term_check::mark_status_row();
    }
    bool utf8 = (data[0] & 4) != 0;
    Utf8Decoder decoder;
    for (size_t i = 1; i < size; i++) {
        if (utf8) {
            uint32_t out[UTF8_FEED_MAX];
            int n = utf8_feed(decoder, data[i], out);
            if (n < 0 || n > UTF8_FEED_MAX || decoder.need > 3 || decoder.have > 3) {
                std::fprintf(stderr, "decoder out of bounds after byte %zu\n", i);
                std::abort();
            }
            for (int k = 0; k < n; k++) {
                if (out[k] < 0x80)
                    term_putc(static_cast<int>(out[k]));
                else
                    term_put_glyph(out[k] == UTF8_MALFORMED ? '?' : cp437_nearest(out[k]));
            }
        } else {
            term_putc(data[i]);
        }
        std::string bad = term_check::state_violation();
        if (!bad.empty()) {
            std::fprintf(stderr, "broken after byte %zu: %s\n", i, bad.c_str());
            std::abort();
        }
    }
    if (emulating && !term_check::status_row_intact()) {
        std::fprintf(stderr, "the emulation drew on the status row\n");
        std::abort();
    }
    if (!term_check::answers_well_formed(sent)) {
        std::fprintf(stderr, "unexpected answer to the host\n");
        std::abort();
    }
    return 0;
}
