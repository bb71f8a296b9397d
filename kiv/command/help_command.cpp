/*
 * Shows one topic of a help text file in which a line starting with a dot is a heading.
 * help_command asks for the topic, opens the first help file it can find and lets help_topic page
 * through the text up to the next heading; an unknown topic gets a message and then the topic
 * "help".
 */
#include "kiv/command/commands.h"
#include "kiv/command/local_files.h"
#include "kiv/command/names.h"
#include "kiv/command/pager.h"
#include "kiv/command/text_lines.h"
#include "kiv/core/messages.h"
#include "pc/program_dir.h"

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr char HELP_FILE[] = "kiv.hlp";

// The help file from the current folder, the KIV folder, the folder kiv was built or
// installed in, or the share/kiv folder of the installation it belongs to
// ($PREFIX/bin/kiv finds $PREFIX/share/kiv/kiv.hlp).
std::FILE* open_help_file() {
    std::string path = find_help_file();
    // If no place has a readable file, or opening it fails, open_local makes the last try and
    // reports the failure.
    if (std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "r")) return file;
    return open_local(HELP_FILE, "r", true);
}

}  // namespace

bool help_topic(const char* topic, std::FILE* file) {
    ShownLineReader reader{file};
    std::string text;
    bool continued = false;
    bool found = false;
    // The later piece of a long line may begin with a dot too, so continued pieces never count as
    // headings. `found` is tested before reading, which leaves the topic's first line for the loop
    // below.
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
        // The failed search has read the file to its end, so the second one must start over.
        std::rewind(file);
        help_topic("help", file);
    }
    close_local(file, HELP_FILE);
    return 1;
}

std::string find_help_file() {
    // The order is the priority: the first readable path wins, so a file in the current folder
    // hides the others.
    std::vector<std::string> places = {HELP_FILE};
    if (const char* folder = std::getenv("KIV")) places.push_back(path_join(folder, HELP_FILE));
    std::string dir = pc::program_directory();
    if (!dir.empty()) {
        places.push_back(path_join(dir.c_str(), HELP_FILE));
        places.push_back(path_join(dir.c_str(), "../share/kiv/kiv.hlp"));
    }
    for (const std::string& path : places)
        if (access(path.c_str(), R_OK) == 0) return path;
    return {};
}
