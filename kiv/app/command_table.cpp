/*
 * Holds the commands offered at the <Kiv>: prompt, the loop that runs them, and the hooks through
 * which the terminal core starts commands and scripts. A handler's result travels back through
 * prompt_command: -1 ends the loop, which is why define_command returns 1 even when it is
 * abandoned.
 */
#include "kiv/app/command_table.h"

#include "kiv/app/dos_command.h"
#include "kiv/app/quit_command.h"
#include "kiv/command/commands.h"
#include "kiv/command/settings_table.h"
#include "kiv/core/keys.h"
#include "kiv/core/main_loop.h"
#include "kiv/core/messages.h"
#include "kiv/core/status_line.h"
#include "kiv/script/interpreter.h"
#include "kiv/transfer/text_transfer.h"
#include "kiv/transfer/transfer_commands.h"

// COMMAND_DEFAULT is an index into this table, counted from 0, so adding or moving an entry ahead
// of List means changing it too. The null entry marks the end.
const CommandEntry command_table[] = {
    {"Define", define_command, "...any key on the keyboard"},
    {"DOS", dos_command, "...enter DOS commands"},
    {"Get", get_command, "...a file from the remote system"},
    {"Help", help_command, "...with any available command"},
    {"List", list_command, "...status, a file, keyboard definitions, or a directory"},
    {"Log", log_command, "...capture data from remote system in a local file"},
    {"Perform", perform_command, "...commands from a Kiv script"},
    {"Quit", quit_command, "...from the Kiv program"},
    {"Save", save_command, "...settings and key definitions in a file"},
    {"Send", send_command, "...a file to the remote system"},
    {"Set", set_command, "...any of the user-definable parameters"},
    {"Stop", stop_command, "...a file transfer or script in progress"},
    {nullptr, nullptr, nullptr},
};

void command_loop() {
    cmd_enter();
    CommandMode& m = command_mode();
    while (prompt_command("<Kiv>: ", command_table, COMMAND_DEFAULT) != -1) {
        status_line_update();
        // The path and suffix are emptied after each command so that they do not carry over into
        // the next one.
        m.path.clear();
        m.suffix.clear();
    }
    cmd_leave();
    status_line_update();
}

namespace {

// Runs a single prompt without the cmd_enter and cmd_leave pair of the loop, and drops the result.
void run_one_command() { prompt_command("<Kiv>: ", command_table, COMMAND_DEFAULT); }

// The start-up scripts are performed through this seam of the terminal core.
void perform_at_start(std::FILE* file, const std::string& name, const std::string& parameters) {
    // The hook takes the file first, while perform takes the name first.
    perform(name, file, parameters);
}

}  // namespace

void command_mode_install() {
    term_state().command_loop = command_loop;
    term_state().run_command = run_one_command;
    term_state().redraw_command_line = command_line_draw;
    term_state().perform = perform_at_start;
    stop_hooks().script_stop = script_stop;
    capture_install();
}

// Asks for a key, then for its text, switching the keyboard mode for each prompt. Every way out
// sets terminal mode again.
int define_command(int) {
    TermState& t = term_state();
    // The key to define must arrive as its own code even when it is defined.
    t.keyboard_mode = KBD_MODE_RAW;
    const char default_key[] = {static_cast<char>(187), 0};   // F1
    if (!prompt_word("key ", default_key, "Press the key to be redefined")) {
        t.keyboard_mode = KBD_MODE_TERMINAL;
        return 1;
    }
    t.keyboard_mode = KBD_MODE_COMMAND_LINE;
    // Copied because the next prompt puts its own text in the same answer; only the first byte
    // names the key.
    std::string key = command_mode().answer.substr(0, 1);
    if (key.empty() || !prompt_text("as \"", key.c_str(), "Enter string to be sent when this key is pressed")) {
        t.keyboard_mode = KBD_MODE_TERMINAL;
        return 1;
    }
    t.keyboard_mode = KBD_MODE_TERMINAL;
    // Where char is signed, code 187 would otherwise be -69; the cast restores it.
    key_define(static_cast<uint8_t>(key[0]), command_mode().answer);
    return 1;
}
