/*
 * Carries out Get, Send, Log and Stop from command mode. Get, Send and Log first check that no
 * transfer is under way, then ask for names and open the file; a refusal at any of these steps
 * returns 1 before the transfer state changes. A send or a block get runs to its end inside its
 * command, whereas a text get or a log only prepares the shared capture state and leaves the file
 * open for capture_char to write. Stop ends those two through capture_end.
 */
#include "kiv/transfer/transfer_commands.h"

#include "kiv/command/command_line.h"
#include "kiv/command/local_files.h"
#include "kiv/command/names.h"
#include "kiv/command/settings_table.h"
#include "kiv/core/kbd_queue.h"
#include "kiv/core/send_text.h"
#include "kiv/core/kiv_settings.h"
#include "kiv/core/main_loop.h"
#include "kiv/core/messages.h"
#include "kiv/core/status_line.h"
#include "kiv/core/transfer_state.h"
#include "kiv/transfer/text_transfer.h"
#include "kiv/transfer/transfer_files.h"
#include "kiv/transfer/xmodem.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace {

constexpr int GET_QUIET_TENTHS = 15;

constexpr ChoiceEntry stop_choices[] = {
    {"Get", TRANSFER_GETTING},
    {"Log", TRANSFER_LOGGING},
    {"Script", TRANSFER_NONE},
    {"Send", TRANSFER_SENDING},
    {nullptr, 0},
};
// The index of Script in stop_choices, not a transfer state; it and STOP_DEFAULT have to follow
// the order of that table.
constexpr int STOP_SCRIPT = 2;

// Null stands for a setting that is not set. The pointer is into the setting's own string, so it
// lasts only while that string is unchanged.
const char* template_of(const std::optional<std::string>& setting) { return setting ? setting->c_str() : nullptr; }

bool local_file_exists(const std::string& name) {
    std::error_code error;
    return std::filesystem::exists(name, error);
}

// A log continues a file that ends in Ctrl-Z in place of the Ctrl-Z. Appends always go
// to the end of the file, so the end marker is cut off rather than written over.
void drop_end_marker(std::FILE* file, const std::string& name) {
    // An empty file has no last byte to step back to: the seek fails and there is nothing to cut.
    if (std::fseek(file, -1, SEEK_END) != 0) return;
    if (std::fgetc(file) == CTRL_Z) {
        // After the last byte is read the position equals the size, so a 100-byte file ending in
        // the marker is cut to 99.
        long size = std::ftell(file);
        std::fflush(file);
        std::error_code error;
        if (size > 0) std::filesystem::resize_file(name, static_cast<std::uintmax_t>(size - 1), error);
    }
    std::fseek(file, 0, SEEK_END);
}

}  // namespace

StopHooks& stop_hooks() {
    static StopHooks h;
    return h;
}

int get_command(int) {
    TransferState& x = transfer();
    if (!transfer_idle() || !ask_local_name() || !ask_remote_name("from \"")) return 1;
    if (local_file_exists(x.local_name)) {
        show_message(0, "Warning: %s already exists.", x.local_name.c_str());
        if (!prompt_yes_no("Overwrite? ", "no")) return 1;
    }
    bool text = settings().protocol == PROTOCOL_TEXT;
    // A text get empties the local file here and writes under its own name; the other protocols
    // write to a partial file and leave the existing one alone for now.
    if (text ? !open_transfer_file("wb") : !open_receive_file()) return 1;
    cmd_leave();
    if (text) {
        // The capture goes on in the background of terminal mode.
        text_get_start();
        return -1;
    }
    transfer_set_state(TRANSFER_GETTING);
    send_template(template_of(settings().get_command));
    wait_quiet(GET_QUIET_TENTHS);
    xmodem_receive();
    close_transfer_file();
    return -1;
}

int send_command(int) {
    TransferState& x = transfer();
    if (!transfer_idle() || !ask_local_name() || !ask_remote_name("to \"") || !open_transfer_file("rb")) return 1;
    // The send keeps its own file: after Stop Send, a Log may be started while the last
    // of the send (its SendEOF) is still going out.
    std::FILE* file = transfer_file().file;
    transfer_file().file = nullptr;
    // A Log started during the send asks for a local name of its own and overwrites the shared
    // one, so the close below needs this copy.
    std::string name = x.local_name;
    cmd_leave();
    transfer_set_state(TRANSFER_SENDING);
    send_template(template_of(settings().send_command));
    if (settings().protocol == PROTOCOL_TEXT)
        text_send(file);
    else
        xmodem_send(file);
    close_local(file, name.c_str());
    // Stop may already have ended the send and a Log may have begun; setting the state without
    // this test would end that log.
    if (x.state == TRANSFER_SENDING) transfer_set_state(TRANSFER_NONE);
    return -1;
}

int log_command(int) {
    TransferState& x = transfer();
    if (!transfer_idle() || !ask_local_name()) return 1;
    if (!open_transfer_file("a+b")) return 1;
    drop_end_marker(transfer_file().file, x.local_name);
    x.remote_name.clear();
    // With matching off, a marker left over from an earlier text get cannot end the log.
    capture_state().eof_match = -1;
    capture_state().eof_seen = false;
    capture_state().line_start = true;
    transfer_set_state(TRANSFER_LOGGING);
    return 1;
}

int stop_command(int) {
    int choice = prompt_choice("", names_of(stop_choices), STOP_DEFAULT);
    if (choice < 0) return 1;
    if (choice == STOP_SCRIPT) {
        if (term_state().script_depth == 0 || !stop_hooks().script_stop) {
            show_message(0, "?? No %s to cancel.", "script");
            return 1;
        }
        stop_hooks().script_stop();
        return -1;
    }
    const ChoiceEntry& entry = stop_choices[choice];
    if (transfer().state != entry.value) {
        show_message(0, "?? No %s to cancel.", entry.name);
        return 1;
    }
    // Captures need their file finished and closed. A send has only its state changed: text_send
    // tests it before each line and stops reading the file there.
    if (entry.value == TRANSFER_GETTING || entry.value == TRANSFER_LOGGING) capture_end();
    transfer_set_state(TRANSFER_NONE);
    return -1;
}
