#include "kiv/script/interpreter.h"

#include "kiv/command/command_line.h"
#include "kiv/command/local_files.h"
#include "kiv/core/emulator.h"
#include "kiv/core/kbd_queue.h"
#include "kiv/core/send_text.h"
#include "kiv/core/keys.h"
#include "kiv/core/kiv_settings.h"
#include "kiv/core/main_loop.h"
#include "kiv/core/messages.h"
#include "kiv/core/serial_driver.h"
#include "kiv/core/status_line.h"
#include "kiv/core/video.h"
#include "kiv/script/compiler.h"
#include "kiv/script/lexer.h"
#include "kiv/script/tokens.h"
#include "kiv/script/values.h"
#include "kiv/script/waits.h"
#include "pc/machine.h"
#include "pc/video.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <optional>
#include <strings.h>
#include <utility>
#include <vector>

namespace {

constexpr int READ_LINE_MAX = 132;

// ---- Conditions ----------------------------------------------------------------------

bool condition(const ScriptNode* n) {
    ScriptContext& c = script_context();
    switch (n ? n->op : -1) {
    case TOK_IDENTIFIER: {
        trace_print(" %s", name_of(n));
        std::optional<std::string> v = string_value(n);
        return v && !v->empty();
    }
    case TOK_NOT:
        trace_print(" NOT");
        return !condition(n->arg);
    case TOK_EQUAL: {
        std::string a = value_text(n->arg), b = value_text(n->arg2);
        trace_print(" %s == %s", a.c_str(), b.c_str());
        return strcasecmp(a.c_str(), b.c_str()) == 0 && a.size() == b.size();
    }
    case TOK_EOF:
        trace_print(" EOF");
        return c.read_file == nullptr;
    case TOK_MATCH:
        trace_print(" MATCH %s", value_text(n->arg).c_str());
        return rx_match(upper_case(defined_string_value(n->arg)).c_str()) != 0;
    case TOK_WAIT:
        return run_wait(n);
    default:
        runtime_error("Invalid IF");
        return false;
    }
}

// ---- Files ---------------------------------------------------------------------------

// A line of the read file: at most 132 characters, bit 7 cleared, trailing control
// characters removed; at the end of the file the file is closed and the line is empty.
std::string read_line() {
    ScriptContext& c = script_context();
    std::string line;
    if (!c.read_file) return line;
    int ch = 0;
    bool any = false;
    while (static_cast<int>(line.size()) < READ_LINE_MAX && (ch = std::getc(c.read_file)) != EOF) {
        any = true;
        if (ch == '\n') break;
        line += static_cast<char>(ch & 0x7F);
    }
    if (static_cast<int>(line.size()) == READ_LINE_MAX) {
        // A line of exactly 132 characters ends here rather than in an empty next line.
        int next = std::getc(c.read_file);
        if (next == '\r') next = std::getc(c.read_file);
        if (next != '\n' && next != EOF) std::ungetc(next, c.read_file);
    }
    if (!any) {
        std::fclose(c.read_file);
        c.read_file = nullptr;
        return {};
    }
    while (!line.empty() && static_cast<unsigned char>(line.back()) < 32) line.pop_back();
    return line;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

void run_read(const ScriptNode* n) {
    trace_print(" --");
    trace_print(" READ");
    std::string line = read_line();
    size_t pos = 0;
    const ScriptNode* last = nullptr;
    for (const ScriptNode* i = n->arg; i; i = i->next)
        if (i->op == TOK_IDENTIFIER) last = i;
    for (const ScriptNode* i = n->arg; i; i = i->next) {
        while (pos < line.size() && is_blank(line[pos])) pos++;
        if (i->op != TOK_IDENTIFIER) {
            trace_print(",");
            continue;
        }
        trace_print(" %s", name_of(i));
        std::string value;
        if (pos < line.size() && line[pos] == '"') {
            for (pos++; pos < line.size(); pos++) {
                if (line[pos] == '"') {
                    if (pos + 1 < line.size() && line[pos + 1] == '"') pos++;
                    else break;
                }
                value += line[pos];
            }
            pos++;
            // A quoted string is all the last variable takes; the rest of the line goes.
            if (i == last) pos = line.size();
        } else if (i == last) {
            value = line.substr(pos);
            pos = line.size();
        } else {
            size_t end = pos;
            while (end < line.size() && !is_blank(line[end])) end++;
            value = line.substr(pos, end - pos);
            pos = end;
        }
        if (pos > line.size()) pos = line.size();
        set_variable(i, value);
    }
}

void run_open(const ScriptNode* n) {
    ScriptContext& c = script_context();
    trace_print(" -- OPEN %s TO READ\r\n", value_text(n->arg).c_str());
    if (c.read_file) {
        runtime_error("Already reading a file.");
        return;
    }
    std::optional<std::string> name = string_value(n->arg);
    if (!name) {
        runtime_error("No file name.");
        return;
    }
    // The current folder only: a script reads its own data, not the KIV folder's.
    std::string clean = file_name_with_ext(name->c_str(), nullptr);
    c.read_file = open_any_case(clean, "r");
    if (!c.read_file) runtime_error("Unable to read %s", clean.c_str());
}

// ---- Statements ----------------------------------------------------------------------

void run_assign(ScriptNode* n, ScriptNode*&) {
    trace_print(" --");
    trace_print(" %s = %s", name_of(n->arg), value_text(n->arg2).c_str());
    if (std::optional<std::string> v = string_value(n->arg2)) set_variable(n->arg, *v);
}

void run_goto(ScriptNode* n, ScriptNode*& following) {
    trace_print(" -- GOTO %s\r\n", name_of(n->arg));
    const ScriptNode* cell = n->arg ? n->arg->arg : nullptr;
    following = cell && cell->op == OP_LABEL ? cell->arg : nullptr;
}

void run_type(ScriptNode* n, ScriptNode*&) {
    trace_keyword(n, n->arg);
    for (const ScriptNode* i = n->arg; i && !script_stop_requested(); i = i->next) {
        if (i->op == TOK_COMMA) continue;
        std::string text = defined_string_value(i);
        send_string_paced(text.c_str());
    }
}

void run_echo(ScriptNode* n, ScriptNode*&) {
    trace_keyword(n, n->arg);
    for (const ScriptNode* i = n->arg; i; i = i->next) show_in_window(value_text(i));
}

void run_wait_statement(ScriptNode* n, ScriptNode*&) { run_wait(n); }
void run_timeout_statement(ScriptNode* n, ScriptNode*&) { run_timeout(n); }
void run_open_statement(ScriptNode* n, ScriptNode*&) { run_open(n); }
void run_read_statement(ScriptNode* n, ScriptNode*&) { run_read(n); }

void run_close(ScriptNode* n, ScriptNode*&) {
    ScriptContext& c = script_context();
    trace_keyword(n, nullptr);
    if (c.read_file) std::fclose(c.read_file);
    c.read_file = nullptr;
}

void run_jump(ScriptNode* n, ScriptNode*& following) {
    trace_keyword(n, nullptr);
    following = n->arg;
}

void run_quit(ScriptNode* n, ScriptNode*& following) {
    trace_keyword(n, nullptr);
    following = nullptr;
}

// Types one command line into command mode and runs exactly one command with it.
void run_kiv(ScriptNode* n, ScriptNode*&) {
    trace_keyword(n, n->arg);
    // The keys must all fit in the queue at once: queueing would otherwise wait for room
    // by sending the queue's bytes, the command line itself, to the remote.
    int needed = 1;
    for (const ScriptNode* i = n->arg; i; i = i->next) {
        std::optional<std::string> v = i->op == TOK_COMMA ? std::string("\r") : string_value(i);
        for (char c : v.value_or("")) {
            auto b = static_cast<uint8_t>(c);
            needed += i->op != TOK_COMMA && (b < 32 || b >= 127 || b == '?') ? 2 : 1;
        }
    }
    if (needed > kbd_queue().capacity - kbd_queue().count) {
        show_message(0, "?? Keyboard buffer full");
        return;
    }
    // Keys that wait to go out (typed while the script runs, or left by an earlier
    // command) are set aside while the command runs, so that its prompts read this
    // statement's command line and not those keys; they go out afterwards, ahead of what
    // the command leaves.
    ByteQueue& q = kbd_queue();
    std::vector<std::pair<uint8_t, bool>> waiting;
    for (uint8_t b; q.get(b);) waiting.emplace_back(b, q.last_typed);
    for (const ScriptNode* i = n->arg; i; i = i->next) {
        if (i->op == TOK_COMMA) {
            kbd_queue_put_wait('\r');
            continue;
        }
        if (std::optional<std::string> v = string_value(i)) send_string_quoted(v->c_str());
    }
    kbd_queue_put_wait('\r');
    cmd_enter();
    if (term_state().run_command) term_state().run_command();
    cmd_leave();
    for (auto at = waiting.rbegin(); at != waiting.rend(); ++at)
        if (!q.unget(at->first, at->second)) break;
}

void run_if(ScriptNode* n, ScriptNode*& following) {
    trace_print(" --");
    trace_print(" IF");
    if (condition(n->arg)) following = n->arg2;
}

void run_nothing(ScriptNode*, ScriptNode*&) {}

struct StatementEntry {
    int op;
    void (*run)(ScriptNode* node, ScriptNode*& following);
};
constexpr StatementEntry statement_table[] = {
    {OP_NOP, run_nothing},
    {TOK_ASSIGN, run_assign},
    {TOK_GOTO, run_goto},
    {TOK_TYPE, run_type},
    {TOK_ECHO, run_echo},
    {TOK_WAIT, run_wait_statement},
    {TOK_TIMEOUT, run_timeout_statement},
    {TOK_OPEN, run_open_statement},
    {TOK_READ, run_read_statement},
    {TOK_CLOSE, run_close},
    {TOK_REPEAT, run_jump},
    {TOK_EXIT, run_jump},
    {TOK_QUIT, run_quit},
    {TOK_KIV, run_kiv},
    {TOK_IF, run_if},
};

void execute(ScriptNode* n, ScriptNode*& following) {
    for (const StatementEntry& e : statement_table) {
        if (e.op == n->op) {
            e.run(n, following);
            return;
        }
    }
    runtime_error("opcode %d", n->op);
}

void set_parameters(const std::string& parameters) {
    size_t pos = 0;
    for (int k = 1;; k++) {
        while (pos < parameters.size() && std::strchr(" \t\r\n\v\f", parameters[pos])) pos++;
        if (pos >= parameters.size()) return;
        size_t end = pos;
        while (end < parameters.size() && !std::strchr(" \t\r\n\v\f", parameters[end])) end++;
        std::string name = "P" + std::to_string(k);
        if (ScriptSymbol* s = script_symbol(name.c_str())) script_set_value(s->cell, parameters.substr(pos, end - pos));
        pos = end;
    }
}

// Where there is no status line, the end of a script is told on line 25, ending one
// column before the right edge.
void show_completion(const std::string& name) {
    int type = term_type();
    if (type == TERM_VT100 || type == TERM_VT52) return;
    std::string text = name + " completed.";
    int start = std::max(0, pc::SCREEN_COLS - 1 - static_cast<int>(text.size()));
    // These terminals write through the console's own cursor, so that is where the
    // emulation has it; the VT emulation's row and column are not kept up for them.
    int where = vid_where();
    vid_goto(24 * 256 + start);
    screen_print_at(0, "%s", text.c_str());
    vid_goto(where);
}

}  // namespace

void script_run(const std::string& parameters) {
    ScriptContext& c = script_context();
    std::string name = c.name;
    run_state().stop = false;
    end_trace_line();
    set_parameters(parameters);
    ScriptNode* node = c.program;
    while (node && !script_stop_requested()) {
        term_poll(0);
        // A script that never waits still shows what it does (at most every 20 ms).
        pc::console().present_throttled();
        ScriptNode* following = node->next;
        execute(node, following);
        end_trace_line();
        node = following;
        script_context().pc = node;
    }
    show_completion(name);
    script_context_end();
}

int perform(const std::string& name, std::FILE* file, const std::string& parameters) {
    if (!file) return 1;
    TermState& t = term_state();
    if (t.script_depth >= SCRIPT_DEPTH_MAX) {
        std::fclose(file);
        show_message(0, "?? Scripts nested too deeply: %s not performed.", name.c_str());
        return 1;
    }
    if (!script_compile(name, file)) return 1;
    std::string outer_name = t.script_name;
    t.script_depth++;
    t.script_name = name;
    cmd_leave();
    status_line_update();
    t.command_display = settings().trace;
    script_run(parameters);
    t.script_depth--;
    t.script_name = outer_name;
    status_line_update();
    return -1;
}

std::FILE* open_script(const char* typed, std::string& name, bool report) {
    std::string typed_name = file_name_with_ext(typed, "SCR");
    name = typed_name;
    return open_local(typed_name.c_str(), "r", report, &name);
}

int perform_command(int) {
    if (!prompt_file("script file ", "KIVINIT", "*.scr")) return 1;
    std::string name;
    std::FILE* file = open_script(command_mode().answer.c_str(), name, true);
    if (!file) return 1;
    if (!prompt_text("\"", "", "Enter parameters to be passed to the script")) {
        close_local(file, name.c_str());
        return 1;
    }
    return perform(name, file, command_mode().answer);
}
