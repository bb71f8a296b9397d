// A headless kiv in command mode: the core's fixture, the screen save buffer allocated as
// start-up leaves it, command-mode output shown, and fresh command-mode state.
#pragma once

#include "tests/kiv/core/core_fixture.h"
#include "kiv/app/command_table.h"
#include "kiv/app/dos_command.h"
#include "kiv/app/quit_command.h"
#include "kiv/command/command_line.h"
#include "kiv/command/commands.h"
#include "pc/keyboard.h"
#include "pc/video.h"

#include <cstring>
#include <vector>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

class CommandModeTest : public KivCore {
protected:
    void SetUp() override {
        KivCore::SetUp();
        command_mode() = CommandMode{};
        command_mode_install();
        term_state().screen_save.assign(4002, 0);
        term_state().command_display = 1;
    }
    void TearDown() override {
        command_mode() = CommandMode{};
        KivCore::TearDown();
    }

    // Keys: text typed as is ('\r' is Enter, '\x1b' Esc, '\x11' Ctrl-Q, '\b' BS).
    void keys(const std::string& text) { host.console.type(text); }
    void key_word(uint16_t word) { host.console.push_word(word); }

    // Runs `body` until it returns or asks for a key after the script ran out.
    template <class F>
    void run_out(F body) {
        try {
            body();
        } catch (const pc::KeysExhausted&) {
        }
    }

    std::string row(int r) const { return host.row_trimmed(r); }
    std::string answer() const { return command_mode().answer; }
};

// A scratch folder, made current for the test and removed afterwards.
class ScratchDir {
public:
    ScratchDir() {
        char pattern[] = "/tmp/kiv_command_XXXXXX";
        path = mkdtemp(pattern);
        old = std::filesystem::current_path();
        std::filesystem::current_path(path);
    }
    ~ScratchDir() {
        std::filesystem::current_path(old);
        std::filesystem::remove_all(path);
    }
    void write(const std::string& name, const std::string& contents) const {
        std::ofstream(path / name, std::ios::binary) << contents;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path path, old;
};
