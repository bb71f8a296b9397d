/*
 * Asks questions on one screen row and returns the answers through command_mode().answer.
 * prompt_line takes free answers and choose takes names from a list; both add their label to the
 * path, loop over read_key and edit_input, and finish in accept, which moves the answer onto the
 * path so that successive prompts build up one line. cmd_enter clears that line and saves the
 * terminal screen, and cmd_leave puts the screen back, so prompts belong between the two. With
 * command_display off nothing is drawn, but keys are read and edited just the same.
 */
#include "kiv/command/command_line.h"

#include "kiv/command/dir_list.h"
#include "kiv/command/names.h"
#include "kiv/command/pager.h"
#include "kiv/core/console_io.h"
#include "kiv/core/kbd_queue.h"
#include "kiv/core/send_text.h"
#include "kiv/core/keys.h"
#include "kiv/core/main_loop.h"
#include "kiv/core/messages.h"
#include "pc/machine.h"
#include "pc/video.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int COMMAND_ROW = 1;   // 0-based: screen line 2
// Checked one key at a time, never as a whole number: "1-+2" gets through, and the caller has to
// cope with it.
constexpr char NUMBER_KEYS[] = "+-.01234567890";
constexpr char WORD_TERMINATORS[] = " \t\n\r";
constexpr uint8_t KEY_BS = 8, KEY_DEL_CHAR = 127, KEY_CTRL_X = 24;

bool displaying() { return term_state().command_display != 0; }

// strchr also finds the null that ends the set, so key 0 has to be ruled out first.
bool is_one_of(const char* set, uint8_t key) { return key != 0 && std::strchr(set, key) != nullptr; }

// The bytes as the command line shows them, each by its key name, added to `out`.
void add_notation(std::string& out, const std::string& bytes) {
    for (char c : bytes) {
        const char* name = key_name(static_cast<uint8_t>(c));
        if (name[0] != '\0' && name[1] == '\0')
            out += name[0];   // most bytes are named by themselves
        else
            out += name;
    }
}

// The path keeps its newest 80 bytes: a long chain of answers loses its oldest part.
void append_path(std::string_view text) {
    std::string& path = command_mode().path;
    path += text;
    // With 75 bytes in the path and 10 added, the first 5 are erased.
    if (path.size() > PATH_MAX_BYTES) path.erase(0, path.size() - PATH_MAX_BYTES);
}

void set_suffix(std::string_view text) {
    command_mode().suffix = std::string(text.substr(0, SUFFIX_MAX_BYTES));
}

// Where the cursor goes on line 2, and from which display column the line is shown so
// that the cursor stays on the screen.
struct LineView {
    std::string text;
    int cursor = 0;
    int offset = 0;
};

LineView line_view() {
    const CommandMode& m = command_mode();
    LineView v;
    v.text.reserve(2 * (m.path.size() + m.input.size() + m.suffix.size()));
    add_notation(v.text, m.path);
    add_notation(v.text, m.input);
    v.cursor = static_cast<int>(v.text.size());
    add_notation(v.text, m.suffix);
    // Counted in shown columns, not input bytes, since one byte may have a name of several
    // characters. On 80 columns a cursor at 100 gives offset 21 and lands in column 79; up to 79
    // the offset stays 0.
    v.offset = std::max(0, v.cursor - (pc::SCREEN_COLS - 1));
    return v;
}

// Has to add up the same key names that add_notation writes, or place_cursor and command_line_draw
// would put the cursor in different columns.
size_t notation_width(const std::string& bytes) {
    size_t width = 0;
    for (char c : bytes) width += std::strlen(key_name(static_cast<uint8_t>(c)));
    return width;
}

// Where line_view puts the cursor, without making the text.
void place_cursor() {
    const CommandMode& m = command_mode();
    int cursor = static_cast<int>(notation_width(m.path) + notation_width(m.input));
    pc::bios_set_cursor(COMMAND_ROW, cursor - std::max(0, cursor - (pc::SCREEN_COLS - 1)));
}

// Keys typed at a prompt are command-line input: a defined key types its whole string
// into the answer literally. The Define command's raw mode is left as it is.
uint8_t read_key() {
    if (displaying()) place_cursor();
    // `saved` takes the old mode before the constructor body changes it, because members are
    // initialised in the order they are declared. The destructor restores it when read_key
    // returns, so edit_input sees the caller's mode and can still recognise raw mode.
    struct CommandLineInput {
        int& mode;
        int saved = mode;
        explicit CommandLineInput(int& m) : mode(m) {
            if (mode == KBD_MODE_TERMINAL) mode = KBD_MODE_COMMAND_LINE;
        }
        ~CommandLineInput() { mode = saved; }
    } input(term_state().keyboard_mode);
    return kbd_next();
}

void bell() { con_printf("\a"); }

// Edits the input by one key; true when a character was added.
bool edit_input(uint8_t key, int kind) {
    std::string& input = command_mode().input;
    // choose removes the last character when this comes back true and no name fits. It must stay
    // false when the input was full, or an older character would be removed instead.
    bool added = false;
    if (key == KEY_BS || key == KEY_DEL_CHAR) {
        if (!input.empty()) input.pop_back();
    } else if (key == KEY_CTRL_X) {
        input.clear();
    } else if (key == KEY_CTRL_Q) {
        // The key after Ctrl-Q is read here, before the prompt loops can see it. This is how Esc,
        // ?, a blank or a backspace gets into an answer, and it passes the number filter too. A
        // full input still uses the key up but drops it.
        uint8_t literal = read_key();
        if (input.size() < INPUT_MAX_CHARS) {
            input += static_cast<char>(literal);
            added = true;
        }
    } else if (key >= 128 && term_state().keyboard_mode != KBD_MODE_RAW) {
        // An extended key without a definition means nothing in an answer: only Ctrl-Q
        // puts one in (and the Define command's key prompt, which reads keys raw).
        bell();
    } else if (input.size() < INPUT_MAX_CHARS && (kind != PROMPT_NUMBER || is_one_of(NUMBER_KEYS, key))) {
        input += static_cast<char>(key);
        added = true;
    }
    return added;
}


// The names of a table, each followed by a blank, wrapping before column 79.
void list_names(const std::vector<std::string_view>& names) {
    // Counts from the left edge, so the cursor is expected in column 0. At width 72 a name of 6
    // letters needs 7 more, which makes 79, and goes to the next row.
    int width = 0;
    for (std::string_view name : names) {
        int piece = static_cast<int>(name.size()) + 1;
        if (width + piece > 78) {
            con_new_line();
            width = 0;
        }
        con_printf("%.*s ", static_cast<int>(name.size()), name.data());
        width += piece;
    }
}

void show_default(const char* default_answer) {
    std::string shown;
    key_text(shown, default_answer ? default_answer : "", static_cast<int>(ANSWER_MAX_CHARS));
    int row = 0, col = 0;
    pc::bios_get_cursor(row, col);
    // The 10 is the length of " Default: ". With the cursor in column 50, a default of 20
    // characters makes 80 and starts a new row.
    if (static_cast<int>(shown.size()) + col + 10 > 78) con_printf("\r\n");
    con_blank_rest_of_row();
    con_printf(" Default: %s", shown.c_str());
}

// What ? shows under the command line. `names` and `helps` serve Choice and Command.
void prompt_help(const char* help, const char* default_answer, int kind,
                 const std::vector<std::string_view>* names = nullptr, const CommandEntry* table = nullptr) {
    if (!displaying()) return;
    screen_clear_row(3);
    switch (kind) {
    case PROMPT_TEXT:
    case PROMPT_NUMBER:
    case PROMPT_WORD:
        con_printf("%s", help ? help : "");
        break;
    case PROMPT_FILE:
        dir_list((command_mode().input + (help ? help : "")).c_str());
        break;
    default:
        // Only the first row is tested, so a table that has a help text there needs one in every
        // row. A table without them is listed by name alone.
        if (table && table[0].help) {
            pager_reset();
            for (const CommandEntry* e = table; e->name; e++) {
                char line[100];
                std::snprintf(line, sizeof line, "%-10s%s", e->name, e->help);
                if (!pager_line(line)) break;
            }
            con_printf("\r\n");
        } else if (names) {
            list_names(*names);
        }
        break;
    }
    show_default(default_answer);
}

// The completion shown behind a choice input: the rest of the one name it abbreviates
// (`index`, the input's choice_lookup).
void show_choice_suffix(const std::vector<std::string_view>& names, int index) {
    CommandMode& m = command_mode();
    if (index < 0) {
        m.suffix.clear();
        return;
    }
    std::string_view name = names[static_cast<size_t>(index)];
    // For the input "st" and the name "Status" the suffix is "atus". The min keeps substr from
    // throwing when the input is longer than the name.
    set_suffix(name.substr(std::min(m.input.size(), name.size())));
}

void accept(const std::string& text) {
    CommandMode& m = command_mode();
    // Typed input is at most 132 characters, so this cut can only shorten a default answer or a
    // listed name.
    m.answer = text.substr(0, ANSWER_MAX_CHARS);
    append_path(m.answer);
    // The suffix joins the path but not the answer: it is the blank or closing quote that
    // separates this answer from the next label.
    append_path(m.suffix);
    m.input.clear();
    m.suffix.clear();
    command_line_draw();
}

int choose(const char* label, const std::vector<std::string_view>& names, int default_index, int kind,
           const CommandEntry* table) {
    CommandMode& m = command_mode();
    append_path(label);
    m.input.clear();
    set_suffix(" ");
    command_line_draw();
    // at() throws when the default index is outside the list, so an empty list cannot be offered.
    std::string default_name(names.at(static_cast<size_t>(default_index)));
    for (;;) {
        uint8_t key = read_key();
        // Esc leaves the label on the path and command_mode().answer as the previous prompt set
        // it, so callers must test the result before they read the answer.
        if (key == KEY_ESC) return -1;
        if (key == '?') {
            prompt_help(nullptr, default_name.c_str(), kind, &names, table);
            show_choice_suffix(names, choice_lookup(m.input, names));
            command_line_draw();
            continue;
        }
        if (is_one_of(WORD_TERMINATORS, key)) {
            // An empty input stands for the default's full name, which then goes through the same
            // lookup as a typed word. A word that settles on no single name rings the bell and the
            // prompt goes on.
            std::string word = m.input.empty() ? default_name : m.input.substr(0, ANSWER_MAX_CHARS);
            int index = choice_lookup(word, names);
            if (index >= 0) {
                // Replaces the completion before accept appends the suffix. Otherwise "st",
                // completed to "Status", would leave "Statusatus" on the path.
                set_suffix(" ");
                accept(std::string(names[static_cast<size_t>(index)]));
                return index;
            }
            bell();
            continue;
        }
        bool added = edit_input(key, kind);
        int index = choice_lookup(m.input, names);
        // Only a character that leaves no possible name is taken back. Any other negative result
        // keeps it and just shows no completion, so the user can type on.
        if (added && index == CHOICE_NONE) {
            m.input.pop_back();
            bell();
            index = choice_lookup(m.input, names);
        }
        show_choice_suffix(names, index);
        command_line_draw();
    }
}

}  // namespace

CommandMode& command_mode() {
    static CommandMode m;
    return m;
}

void cmd_enter() {
    CommandMode& m = command_mode();
    // A second call must not get further: it would overwrite the saved cursor and screen with
    // those of command mode.
    if (m.shown) return;
    TermState& t = term_state();
    pc::bios_get_cursor(m.saved_row, m.saved_col);
    m.path.clear();
    m.input.clear();
    m.suffix.clear();
    m.shown = true;
    t.command_shown = true;
    m.screen_saved = false;
    // Stored as character then attribute for each cell, the order in which cmd_leave reads them
    // back.
    if (t.command_display && t.screen_save.size() >= 2 * pc::video().cells.size()) {
        uint8_t* out = t.screen_save.data();
        for (const pc::Cell& cell : pc::video().cells) {
            *out++ = cell.ch;
            *out++ = cell.attr;
        }
        m.screen_saved = true;
    }
    // Comes after the copy, so that the message is not part of the screen that cmd_leave restores.
    show_message(1, "Press [?] for help, [Esc] to cancel.");
}

void cmd_leave() {
    CommandMode& m = command_mode();
    if (!m.shown) return;
    TermState& t = term_state();
    // Goes by what cmd_enter really saved and not by command_display, which may have changed since
    // then.
    if (m.screen_saved) {
        const uint8_t* in = t.screen_save.data();
        for (pc::Cell& cell : pc::video().cells) {
            cell.ch = *in++;
            cell.attr = *in++;
        }
        m.screen_saved = false;
    }
    if (m.terminal_dirty) {
        // A foreign program drew on the terminal: what it shows is no longer video memory.
        pc::console().invalidate();
        m.terminal_dirty = false;
    }
    m.shown = false;
    t.command_shown = false;
    pc::bios_set_cursor(m.saved_row, m.saved_col);
}

void command_line_draw() {
    if (!displaying()) return;
    LineView v = line_view();
    // The shown part of the text, then blanks to the right edge.
    size_t from = std::min(static_cast<size_t>(v.offset), v.text.size());
    const char* text = v.text.data() + from;
    // Clipped at the right edge: 100 characters of text with the offset at 11 leave 89, of which
    // 80 are shown on an 80-column screen.
    size_t shown = std::min(v.text.size() - from, static_cast<size_t>(pc::SCREEN_COLS));
    pc::Cell* cell = &pc::video().at(COMMAND_ROW, 0);
    for (size_t col = 0; col < static_cast<size_t>(pc::SCREEN_COLS); col++, cell++) {
        cell->ch = col < shown ? static_cast<uint8_t>(text[col]) : ' ';
        cell->attr = 7;
    }
    pc::bios_set_cursor(COMMAND_ROW, v.cursor - v.offset);
}

int prompt_line(const char* label, const char* default_answer, const char* help, std::string_view terminators,
                int kind) {
    CommandMode& m = command_mode();
    append_path(label ? label : "");
    m.input.clear();
    set_suffix(kind == PROMPT_TEXT ? "\" " : " ");
    command_line_draw();
    for (;;) {
        uint8_t key = read_key();
        if (key == KEY_ESC) return 0;
        // In a text answer ? asks for help only as the first key and is an ordinary character
        // after that. The other kinds always treat it as help, so a ? wildcard in a file name has
        // to be typed with Ctrl-Q.
        if (key == '?' && (kind != PROMPT_TEXT || m.input.empty())) {
            // Help leaves the command line's text alone, so there is no redraw; read_key moves the
            // cursor back to it.
            prompt_help(help, default_answer, kind);
            continue;
        }
        if (terminators.find(static_cast<char>(key)) != std::string_view::npos) {
            // An empty input means the default, so a prompt with a default cannot be answered with
            // nothing.
            accept(m.input.empty() ? std::string(default_answer ? default_answer : "") : m.input);
            return 1;
        }
        edit_input(key, kind);
        command_line_draw();
    }
}

int prompt_text(const char* label, const char* default_answer, const char* help) {
    // Only Return ends a text answer, so blanks and tabs can be part of it.
    return prompt_line(label, default_answer, help, "\r", PROMPT_TEXT);
}

int prompt_number(const char* label, const char* default_answer, const char* help) {
    return prompt_line(label, default_answer, help, WORD_TERMINATORS, PROMPT_NUMBER);
}

int prompt_word(const char* label, const char* default_answer, const char* help) {
    return prompt_line(label, default_answer, help, WORD_TERMINATORS, PROMPT_WORD);
}

int prompt_file(const char* label, const char* default_answer, const char* pattern) {
    return prompt_line(label, default_answer, pattern, WORD_TERMINATORS, PROMPT_FILE);
}

int prompt_choice(const char* label, const std::vector<std::string_view>& names, int default_index) {
    return choose(label ? label : "", names, default_index, PROMPT_CHOICE, nullptr);
}

int prompt_command(const char* label, const CommandEntry* table, int default_index) {
    // choose returns a position in this list and it is used as the table's row, so both must have
    // the same order.
    std::vector<std::string_view> names = names_of(table);
    int index = choose(label ? label : "", names, default_index, PROMPT_COMMAND, table);
    // A handler may return -1 as well, so the caller sees Esc and a wish to leave command mode as
    // the same result.
    if (index < 0) return -1;
    return table[index].handler(index);
}

bool prompt_yes_no(const char* label, const char* default_answer) {
    // Esc counts as no.
    if (!prompt_word(label, default_answer, "Enter Y if so, N if not.")) return false;
    const std::string& a = command_mode().answer;
    return !a.empty() && (a[0] == 'y' || a[0] == 'Y');
}
