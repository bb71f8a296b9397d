// Random keystrokes through the whole command loop: whatever is typed, the segments keep
// their bounds, the cursor stays on the screen, and nothing reads or writes out of bounds
// (the suite runs under AddressSanitizer).
#include "tests/kiv/command/command_fixture.h"

#include <cstdlib>
#include <random>

namespace {

using RandomKeys = CommandModeTest;

TEST_F(RandomKeys, NeverBreakTheCommandLine) {
    ScratchDir dir;
    dir.write("a.fil", "line one\n\tline two\n");
    // DOS must not run what chance types.
    setenv("COMSPEC", "/nonexistent/interpreter", 1);
    const std::string typed_keys = "adefghiklnopqstuvy19 ?\r\r\x1b\b\x18\x11\"*.#^";
    std::mt19937 random(20261222);
    for (int run = 0; run < 300; run++) {
        command_mode() = CommandMode{};
        int length = 1 + static_cast<int>(random() % 60);
        for (int i = 0; i < length; i++) {
            if (random() % 12 == 0)
                key_word(static_cast<uint16_t>((pc::scan::F1 + random() % 10) << 8));
            else
                keys(std::string(1, typed_keys[random() % typed_keys.size()]));
        }
        host.console.on_key = [&](uint16_t) {
            const CommandMode& m = command_mode();
            ASSERT_LE(m.path.size(), PATH_MAX_BYTES);
            ASSERT_LE(m.input.size(), INPUT_MAX_CHARS);
            ASSERT_LE(m.suffix.size(), SUFFIX_MAX_BYTES);
            ASSERT_LT(pc::video().cursor_row, 25);
            ASSERT_LT(pc::video().cursor_col, 80);
        };
        try {
            command_loop();
        } catch (const pc::KeysExhausted&) {
        } catch (const pc::ProgramExit& e) {
            EXPECT_EQ(e.status, 0);
        }
        host.console.on_key = nullptr;
        while (host.console.keys_left()) host.console.key_read();
        term_state().keyboard_mode = KBD_MODE_TERMINAL;
        cmd_leave();
        kbd_queue() = ByteQueue(KBD_QUEUE_SIZE);
        if (!serial_driver().line) {
            auto line = std::make_unique<pc::MemorySerial>();
            remote = line.get();
            pc::serial_install(1, std::move(line));
            com_open(1);
        }
        if (HasFatalFailure()) break;
    }
    unsetenv("COMSPEC");
}

}  // namespace
