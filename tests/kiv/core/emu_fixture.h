// A headless screen with the emulation reset to a fresh VT100, and helpers to feed it
// bytes and read back what it drew and what it answered.
#pragma once

#include "kiv/app/program_state.h"
#include "kiv/core/emulator.h"
#include "kiv/core/escape.h"
#include "kiv/core/kbd_queue.h"
#include "pc/headless_host.h"
#include "pc/video.h"

#include <gtest/gtest.h>

#include <string>

class EmuTest : public ::testing::Test {
protected:
    void SetUp() override { start(TERM_VT100); }

    void start(int type) {
        program_state_reset();
        term_set_type(type);
        emu_erase_screen();
        emu_goto(1, 1);
        answers();
    }

    static void feed(const std::string& bytes) {
        for (unsigned char c : bytes) term_putc(c);
    }

    // Everything the emulation queued for the host since the last call.
    static std::string answers() {
        std::string out;
        uint8_t b;
        while (kbd_queue().get(b)) out += static_cast<char>(b);
        return out;
    }

    std::string row(int r) const { return host.row_trimmed(r); }
    static int cursor_row() { return pc::video().cursor_row + 1; }
    static int cursor_col() { return pc::video().cursor_col + 1; }

    pc::HeadlessHost host;
};
