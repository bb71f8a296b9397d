/*
 * Carries out the List command, whose sub-commands show a folder, a file, the key definitions or
 * the status. list_command picks the row through prompt_command; the file and key listings go line
 * by line to the pager and stop when it returns false.
 */
#include "kiv/command/commands.h"
#include "kiv/command/dir_list.h"
#include "kiv/command/local_files.h"
#include "kiv/command/pager.h"
#include "kiv/command/settings_table.h"
#include "kiv/command/text_lines.h"
#include "kiv/core/keys.h"
#include "kiv/core/messages.h"
#include "pc/video.h"

#include <string>

// LIST_DEFAULT is a position in this table, so moving or inserting rows changes the default.
const CommandEntry list_table[] = {
    {"Directory", list_directory_command, nullptr},
    {"File", list_file_command, nullptr},
    {"Keys", list_keys_command, nullptr},
    {"Status", list_status_command, nullptr},
    {nullptr, nullptr, nullptr},
};

namespace {
constexpr int LISTED_KEY_ROOM = 68;
}

int list_command(int) {
    // The result is dropped, so Esc or any sub-command leaves the user in command mode.
    prompt_command("", list_table, LIST_DEFAULT);
    return 1;
}

int list_directory_command(int) {
    if (!prompt_word("", "*.*", "Enter a file spec.")) return 1;
    std::string spec = command_mode().answer;
    pc::bios_set_cursor(2, 0);
    draw_rule();
    if (spec.empty() || spec.back() == ':' || spec.back() == '\\' || spec.back() == '/') spec += "*.*";
    dir_list(spec.c_str());
    draw_rule();
    return 1;
}

int list_file_command(int) {
    if (!prompt_file("", "a.fil", "*.*")) return 1;
    std::string name = command_mode().answer;
    std::FILE* file = open_local(name.c_str(), "r", true);
    if (!file) return 1;
    pager_reset();
    ShownLineReader reader{file};
    std::string text;
    bool continued = false;
    // The line is read before the pager is asked, and either one ends the listing.
    while (reader.next(text, continued) && pager_line(text)) {
    }
    newline_rule();
    close_local(file, name.c_str());
    return 1;
}

int list_keys_command(int) {
    pager_reset();
    for (const KeyDefinition* d = key_definitions().first.get(); d; d = d->next.get()) {
        std::string line = std::string(key_name(static_cast<uint8_t>(d->key_code))) + " -> ";
        key_text(line, d->string, LISTED_KEY_ROOM);
        if (!pager_line(line)) break;
    }
    newline_rule();
    return 1;
}
