// A headless kiv: fresh program state, the headless PC host, and an in-memory line on COM1
// whose far end the test plays.
#pragma once

#include "kiv/app/program_state.h"
#include "kiv/core/kbd_queue.h"
#include "kiv/core/send_text.h"
#include "kiv/core/keys.h"
#include "kiv/core/kiv_settings.h"
#include "kiv/core/line_editor.h"
#include "kiv/core/main_loop.h"
#include "kiv/core/serial_driver.h"
#include "kiv/core/emulator.h"
#include "kiv/core/escape.h"
#include "kiv/core/video.h"
#include "kiv/core/transfer_state.h"
#include "pc/headless_host.h"
#include "pc/serial.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

inline void reset_kiv_state() { program_state_reset(); }

class KivCore : public ::testing::Test {
protected:
    void SetUp() override {
        reset_kiv_state();
        auto line = std::make_unique<pc::MemorySerial>();
        remote = line.get();
        pc::serial_install(1, std::move(line));
        com_open(1);
        term_state().command_display = 0;
    }
    void TearDown() override { reset_kiv_state(); }

    // Runs passes until the line has nothing more to give and nothing waits to be sent.
    void run_passes(int limit = 100000) {
        for (int i = 0; i < limit; i++) {
            int r = term_poll(0);
            if (r == -1 && kbd_queue().count == 0 && remote->pending() == 0 && host.console.keys_left() == 0) return;
        }
    }

    pc::HeadlessHost host;
    pc::MemorySerial* remote = nullptr;
};
