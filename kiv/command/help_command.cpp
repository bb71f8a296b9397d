#include "kiv/command/commands.h"
#include "kiv/command/local_files.h"
#include "kiv/command/names.h"
#include "kiv/command/pager.h"
#include "kiv/command/text_lines.h"
#include "kiv/core/messages.h"
#include "pc/program_dir.h"

#include <string>

namespace {

constexpr char HELP_FILE[] = "kiv.hlp";

// The help file from the current folder, the KIV folder, or the folder kiv was
// installed in, where the build puts it.
std::FILE* open_help_file() {
    if (std::FILE* file = open_local(HELP_FILE, "r", false)) return file;
    std::string beside = pc::program_directory();
    if (!beside.empty())
        if (std::FILE* file = open_local(path_join(beside.c_str(), HELP_FILE).c_str(), "r", false)) return file;
    return open_local(HELP_FILE, "r", true);
}

}  // namespace

bool help_topic(const char* topic, std::FILE* file) {
    ShownLineReader reader{file};
    std::string text;
    bool continued = false;
    bool found = false;
    while (!found && reader.next(text, continued))
        found = !continued && !text.empty() && text[0] == '.' && name_match(topic, text.substr(1)) != NAME_NO_MATCH;
    if (!found) return false;
    pager_reset();
    while (reader.next(text, continued)) {
        if (!continued && !text.empty() && text[0] == '.') break;
        if (!pager_line(text)) break;
    }
    newline_rule();
    return true;
}

int help_command(int) {
    if (!prompt_word("", "help", "Enter the topic for help.")) return 1;
    std::FILE* file = open_help_file();
    if (!file) return 1;
    std::string topic = command_mode().answer;
    if (!help_topic(topic.c_str(), file)) {
        show_message(0, "?? No help for %s.", topic.c_str());
        std::rewind(file);
        help_topic("help", file);
    }
    close_local(file, HELP_FILE);
    return 1;
}
