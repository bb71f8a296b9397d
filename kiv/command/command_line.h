// Command mode's one screen line and its prompts. Line 1 holds messages, line 2 the
// command line (the labels and answers so far, the input, a suffix), lines 3-24 help and
// listings. Every prompt reads kbd_queue, so a script's KIV statement can answer it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

constexpr int PROMPT_TEXT = 0, PROMPT_NUMBER = 1, PROMPT_WORD = 2, PROMPT_FILE = 3, PROMPT_CHOICE = 4,
              PROMPT_COMMAND = 5;

constexpr size_t PATH_MAX_BYTES = 80;    // labels and accepted answers
constexpr size_t INPUT_MAX_CHARS = 132;  // what is being typed
constexpr size_t SUFFIX_MAX_BYTES = 16;
constexpr size_t ANSWER_MAX_CHARS = 133;

// A row of a command table. Sub-command tables (List) have no help texts; a table ends
// with a row whose name is null. Handlers return 1 to stay in command mode, -1 to leave.
struct CommandEntry {
    const char* name;
    int (*handler)(int index);
    const char* help;
};

struct CommandMode {
    bool shown = false;          // between cmd_enter and cmd_leave
    bool screen_saved = false;   // the terminal screen is in term_state().screen_save
    bool terminal_dirty = false; // a foreign program wrote on the terminal meanwhile
    int saved_row = 0, saved_col = 0;
    std::string path;            // bytes, drawn in key-name notation
    std::string input;
    std::string suffix;
    std::string answer;          // the accepted answer of the last prompt
};

CommandMode& command_mode();

void cmd_enter();
void cmd_leave();
// Draws line 2 (only while command_display is set) and puts the cursor after the input.
void command_line_draw();

// 1 with the answer in command_mode().answer, 0 on Esc.
int prompt_line(const char* label, const char* default_answer, const char* help, std::string_view terminators,
                int kind);
int prompt_text(const char* label, const char* default_answer, const char* help);
int prompt_number(const char* label, const char* default_answer, const char* help);
int prompt_word(const char* label, const char* default_answer, const char* help);
// `pattern` (such as "*.scr") is what ? lists, after what was typed so far.
int prompt_file(const char* label, const char* default_answer, const char* pattern);
// The index chosen, or -1 on Esc.
int prompt_choice(const char* label, const std::vector<std::string_view>& names, int default_index);
// Chooses an entry and returns its handler's result, or -1 on Esc.
int prompt_command(const char* label, const CommandEntry* table, int default_index);
// True when the answer begins with y or Y.
bool prompt_yes_no(const char* label, const char* default_answer);
