// The script language under hostile input, shared by the fuzz target and the test that
// replays the inputs it once broke on. The first byte chooses:
//   even  the rest is a script's source, compiled (with its error list in the terminal
//         window, or through the pager of command mode when bit 1 is set);
//   odd   the rest drives a generator of small programs, run against a line whose far
//         end sends bytes of the input, with a bounded number of main-loop passes.
// Any crash, sanitizer report, hang or broken state is a finding.
#pragma once

#include "kiv/app/command_table.h"
#include "kiv/app/program_state.h"
#include "kiv/command/commands.h"
#include "kiv/core/kbd_queue.h"
#include "kiv/core/keys.h"
#include "kiv/core/kiv_settings.h"
#include "kiv/core/line_editor.h"
#include "kiv/core/main_loop.h"
#include "kiv/core/serial_driver.h"
#include "kiv/core/emulator.h"
#include "kiv/core/transfer_state.h"
#include "kiv/script/compiler.h"
#include "kiv/script/interpreter.h"
#include "pc/headless_host.h"
#include "pc/serial.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fuzz::script {

// The far end: a few bytes of the input on each read, and after a bounded number of
// reads (each main-loop pass reads once) the script is stopped, so a runaway GOTO loop
// ends like one stopped by the user. The bound is most of an input's cost: runaway loops
// and waits for a time of day far ahead run up to it, and a longer one finds no more.
class FuzzLine final : public pc::SerialLine {
public:
    std::string incoming;
    size_t at = 0;
    long reads = 0;
    long read_limit = 500;
    int read(uint8_t* buf, int max) override {
        if (++reads > read_limit) script_stop();
        if (reads > read_limit * 4) {
            std::fprintf(stderr, "the script did not stop when asked to\n");
            std::abort();
        }
        int n = 0;
        if (reads % 3 == 0) {
            while (n < max && n < 7 && at < incoming.size()) buf[n++] = static_cast<uint8_t>(incoming[at++]);
        }
        return n;
    }
    bool tx_ready() override { return true; }
    bool write(uint8_t byte) override {
        sent += static_cast<char>(byte);
        return true;
    }
    void set_line(int, uint8_t) override {}
    void send_break(int) override {}
    int wait_fd() const override { return -1; }
    std::string sent;
};

inline std::string folder;   // a private folder for the files scripts read and the fuzzer writes

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    int byte() { return at < size ? data[at++] : 0; }
};

inline const char* const words[] = {"ogin:", "Password", "x", "", "^M", "##", "#[f1]", "a\"\"b", "$ ", "OK"};
inline const char* const variables[] = {"a", "b", "P1", "P2", "x"};
// Command lines for KIV statements; `", "` makes the next prompt's answer an item of its
// own. The files they make, read and receive are in the private folder. DOS is left out:
// the rest of its line would be a command for the host's shell.
inline const char* const commands[] = {
    "SET Trace ON", "SET Trace OFF", "SET Terminal PC", "SET Terminal VT52", "SET BaudRate 1200",
    "SET SendNL ^M", "DEFINE #[f2] hi^M", "LIST KEYS", "SET", "", "SET Duplex half",
    "GET got.txt\", \"remote", "SEND data.txt\", \"remote", "LOG cap.txt", "STOP", "LIST DIRECTORY",
    "LIST FILE data.txt", "LIST STATUS", "HELP", "HELP SET", "SAVE saved", "PERFORM saved\", \"",
    "SET Protocol Text", "SET Protocol XModem", "SET Flow ON", "LOG data.txt",
};

inline std::string quoted(Reader& r) { return std::string("\"") + words[r.byte() % 10] + "\""; }
inline std::string variable(Reader& r) { return variables[r.byte() % 5]; }
inline std::string number(Reader& r) { return std::to_string(r.byte() % 40); }

inline std::string statements(Reader& r, int depth, int& labels);

inline std::string statement(Reader& r, int depth, int& labels) {
    switch (r.byte() % 22) {
    case 0: return "ECHO " + quoted(r) + ", " + variable(r) + ";\n";
    case 1: return "TYPE " + quoted(r) + " " + variable(r) + ";\n";
    case 2: return variable(r) + " = " + quoted(r) + ";\n";
    case 3: return variable(r) + " = " + number(r) + ";\n";
    case 4: return "WAIT " + number(r) + ";\n";
    case 5: return "WAIT " + number(r) + " FOR " + quoted(r) + ";\n";
    case 6: return "TIMEOUT " + number(r) + ";\n";
    case 7:
        if (depth > 3) return "CLOSE;\n";
        return "IF MATCH " + quoted(r) + " THEN\n" + statements(r, depth + 1, labels) + "ELSIF " + variable(r) +
               " THEN\n" + statements(r, depth + 1, labels) + "ELSE\n" + statements(r, depth + 1, labels) +
               "END IF;\n";
    case 8:
        if (depth > 3) return "QUIT;\n";
        return "LOOP\n" + statements(r, depth + 1, labels) + "IF EOF THEN EXIT; END IF;\nEND LOOP;\n";
    case 9: {
        std::string name = "l" + std::to_string(labels++);
        return name + ": ECHO \"" + name + "\";\n" + (r.byte() % 2 ? "GOTO " + name + ";\n" : "");
    }
    case 10: return "OPEN \"" + folder + "/data.txt\" TO READ;\n";
    case 11: return "READ " + variable(r) + ", " + variable(r) + ";\n";
    case 12: return "CLOSE;\n";
    case 13: return "KIV \"" + std::string(commands[size_t(r.byte()) % std::size(commands)]) + "\";\n";
    case 14: return "WAIT UNTIL " + std::to_string(r.byte() * 13 % 2500) + ";\n";
    case 15: return "IF NOT " + variable(r) + " THEN ECHO " + variable(r) + "; END IF;\n";
    case 16: return "IF " + variable(r) + " == " + quoted(r) + " THEN TYPE " + variable(r) + "; END IF;\n";
    case 17: return r.byte() % 4 == 0 ? "REPEAT;\n" : "EXIT;\n";
    case 18: return r.byte() % 8 == 0 ? "QUIT;\n" : "ECHO P3;\n";
    case 19: return "IF WAIT " + number(r) + " FOR " + quoted(r) + " THEN ECHO \"y\"; END IF;\n";
    case 20: return r.byte() % 4 == 0 ? "KIV \"PERFORM " + folder + "/fuzz\", " + quoted(r) + ";\n"
                                      : "WAIT FOR " + variable(r) + ";\n";
    default: return "TIMEOUT " + variable(r) + ";\n";
    }
}

inline std::string statements(Reader& r, int depth, int& labels) {
    std::string out;
    int n = 1 + r.byte() % 4;
    for (int i = 0; i < n && r.more(); i++) out += statement(r, depth, labels);
    if (out.empty()) out = "ECHO \"e\";\n";
    return out;
}

inline void write_file(const char* name, const std::string& text) {
    if (std::FILE* f = std::fopen(name, "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

inline void check_ended() {
    if (term_state().script_depth != 0 || script_context().pool || script_context().outer) {
        std::fprintf(stderr, "a script's context outlived its run\n");
        std::abort();
    }
}


// Makes the private folder, which goes at exit with everything in it. It is in memory
// where the host has a tmpfs there: every input empties it and writes files in it.
inline void setup() {
    if (!folder.empty()) return;
    char pattern[] = "/dev/shm/kiv_script_fuzz_XXXXXX";
    char fallback[] = "/tmp/kiv_script_fuzz_XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) dir = mkdtemp(fallback);
    if (!dir) std::abort();
    folder = dir;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
}

// While an input runs, the private folder is the current one, so that every file a
// script makes (a log, a received file, a saved settings file) is made there; it is
// emptied before each input, so that no input sees what another left.
class InFolder {
public:
    InFolder() : back_(::open(".", O_RDONLY | O_DIRECTORY)) {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
            std::filesystem::remove_all(entry.path(), ignored);
        if (back_ < 0 || ::chdir(folder.c_str()) != 0) std::abort();
        write_file("data.txt", "one two\n\"q u\" rest\nlast line\n");
    }
    ~InFolder() {
        if (::fchdir(back_) != 0) std::abort();
        ::close(back_);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    int back_;
};

// Keys for the prompts that wait for the user: blanks, and an Esc now and then. They
// are decoded once, as the headless console decodes typed text.
inline const std::vector<uint16_t>& typed_keys() {
    static const std::vector<uint16_t> keys = [] {
        std::string typed(200, ' ');
        for (size_t i = 0; i < typed.size(); i += 7) typed[i] = '\x1b';
        pc::HeadlessConsole console;
        console.type(typed);
        std::vector<uint16_t> decoded;
        while (console.key_waiting()) decoded.push_back(console.key_read());
        return decoded;
    }();
    return keys;
}

inline void exercise(const uint8_t* data, size_t size) {
    if (size == 0) return;
    setup();
    InFolder here;
    pc::HeadlessHost host;
    program_state_reset();
    command_mode_install();
    auto line = std::make_unique<FuzzLine>();
    FuzzLine* remote = line.get();
    serial_driver().line = std::move(line);
    serial_driver().port = 1;
    term_state().screen_save.assign(4002, 0);
    term_state().command_display = 0;
    for (uint16_t key : typed_keys()) host.console.push_word(key);

    std::string source;
    std::string parameters;
    if (data[0] % 2 == 0) {
        source.assign(reinterpret_cast<const char*>(data + 1), size - 1);
        if (data[0] & 2) {
            term_state().command_display = 1;
            cmd_enter();
        }
        std::string name = folder + "/fuzz.scr";
        write_file(name.c_str(), source);
        try {
            if (script_compile("fuzz.scr", std::fopen(name.c_str(), "rb"))) script_context_end();
        } catch (const pc::KeysExhausted&) {
        }
        while (script_context().pool || script_context().outer) script_context_end();
        cmd_leave();
    } else {
        // The clock starts late in the day, the first byte says how late: most WAIT UNTIL
        // times are then past, and the rest come within the bound above.
        host.clock.advance_ms((14 * 60 + 59 - (data[0] >> 1)) * 60000LL);
        Reader r{data + 1, size - 1};
        int labels = 0;
        parameters = words[r.byte() % 10] + std::string(" two");
        source = statements(r, 0, labels);
        // A program that performs itself is compiled again at each level: a short one
        // keeps that cheap, and longer ones reach nothing new.
        while (r.more() && source.size() < 1000) source += statement(r, 0, labels);
        // Each pass takes one received character: the far end sends the input's first
        // bytes only, which the emulation's own fuzz target covers beyond.
        remote->incoming.assign(reinterpret_cast<const char*>(data + 1), std::min<size_t>(size - 1, 256));
        std::string name = folder + "/fuzz.scr";
        write_file(name.c_str(), source);
        try {
            perform("fuzz.scr", std::fopen(name.c_str(), "rb"), parameters);
            check_ended();
        } catch (const pc::KeysExhausted&) {
        } catch (const pc::ProgramExit&) {
        }
    }
    program_state_reset();
}

}  // namespace fuzz::script
