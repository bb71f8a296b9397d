#include "kiv/script/interpreter.h"

#include "kiv/command/command_line.h"
#include "kiv/command/commands.h"
#include "kiv/command/local_files.h"
#include "kiv/core/emulator.h"
#include "kiv/core/kbd_queue.h"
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
#include "pc/machine.h"
#include "pc/video.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <optional>
#include <strings.h>

namespace {

struct RunState {
    bool stop = false;
    bool trace_line = false;   // a trace line was begun and wants its CR LF
};
RunState run;

constexpr int READ_LINE_MAX = 132;
constexpr int TRACE_ROOM = 133;
constexpr int WAIT_FOR_DEFAULT = 32767;   // tenths: WAIT FOR without a count
constexpr int64_t TENTH_MS = 100;

std::string format_text(const char* fmt, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, args);
    return text;
}

void show_through_emulation(const std::string& text) {
    for (char c : text) term_putc(static_cast<unsigned char>(c));
}

bool tracing() { return settings().trace == TRACE_ON; }

}  // namespace

void script_stop() { run.stop = true; }
bool script_stop_requested() { return run.stop; }

void trace_print(const char* fmt, ...) {
    if (!tracing()) return;
    va_list args;
    va_start(args, fmt);
    std::string text = format_text(fmt, args);
    va_end(args);
    if (text.empty()) return;
    show_through_emulation(text);
    run.trace_line = text.back() != '\n';
}

void runtime_error(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = format_text(fmt, args);
    va_end(args);
    show_through_emulation(" ?? " + text + "\a\r\n");
    run.trace_line = false;
}

namespace {

// ---- Values --------------------------------------------------------------------------

std::optional<std::string> string_value(const ScriptNode* n) {
    if (!n) return std::nullopt;
    switch (n->op) {
    case TOK_STRING:
        return std::string(n->text ? n->text : "");
    case TOK_NUMBER:
        return std::to_string(n->number);
    case TOK_IDENTIFIER:
        if (n->arg && n->arg->op == OP_VARIABLE && n->arg->text) return std::string(n->arg->text);
        return std::nullopt;
    case TOK_COMMA:
        return std::nullopt;
    default:
        runtime_error("evalString");
        return std::nullopt;
    }
}

const char* name_of(const ScriptNode* reference) {
    return reference && reference->arg && reference->arg->name ? reference->arg->name : "";
}

std::string defined_string_value(const ScriptNode* n) {
    std::optional<std::string> v = string_value(n);
    if (v) return *v;
    if (n && n->op == TOK_IDENTIFIER) runtime_error("%s is undefined", name_of(n));
    return {};
}

int number_value(const ScriptNode* n) {
    if (n && n->op == TOK_NUMBER) return n->number;
    std::string text = defined_string_value(n);
    if (text.empty() || text[0] < '0' || text[0] > '9') {
        runtime_error("Not a number: %s", text.c_str());
        return 0;
    }
    long value = 0;
    for (size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++)
        value = std::min<long>(value * 10 + (text[i] - '0'), NUMBER_MAX);
    return static_cast<int>(value);
}

std::string value_text(const ScriptNode* n) {
    if (n && n->op == TOK_COMMA) return ",";
    return string_value(n).value_or("<no value>");
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

void set_variable(const ScriptNode* reference, const std::string& value) {
    if (reference && reference->op == TOK_IDENTIFIER) script_set_value(reference->arg, value);
}

// ---- Tracing -------------------------------------------------------------------------

std::string notation(const std::string& text) {
    std::string out;
    key_text(out, text, TRACE_ROOM);
    return out;
}

void trace_keyword(const ScriptNode* n, const ScriptNode* items) {
    if (!tracing()) return;
    trace_print(" --");
    trace_print(" %s", token_name(n->op));
    for (const ScriptNode* i = items; i; i = i->next) trace_print(" %s", notation(value_text(i)).c_str());
    trace_print("\r\n");
}

// ---- Waiting -------------------------------------------------------------------------

int64_t now_ms() { return pc::clock().monotonic_ms(); }

// One pass of the main loop; when it found nothing to do, sleeps on the line and the
// keyboard until something arrives or `deadline` comes. So a wait costs no CPU while the
// line is idle, and a character is seen the moment it arrives.
int poll_until(int64_t deadline, int wanted) {
    int r = term_poll(wanted);
    if (r != -1 || run.stop) return r;
    int64_t left = deadline - now_ms();
    if (left <= 0) return r;
    if (!term_can_transmit()) term_idle(static_cast<int>(left));
    else if (!com_tx_ready()) term_idle(1);
    return r;
}

void wait_ms(int64_t length) {
    int64_t deadline = now_ms() + length;
    while (!run.stop && now_ms() < deadline) poll_until(deadline, 0);
}

bool wait_until(const ScriptNode* until) {
    int t = number_value(until->arg);
    trace_print(" UNTIL %02d:%02d", t / 100, t % 100);
    if (t / 100 > 23 || t % 100 > 59) {
        runtime_error("Invalid time: %d.", t);
        return false;
    }
    int target = t / 100 * 60 + t % 100;
    int shown = -1;
    for (;;) {
        pc::TimeOfDay now = pc::clock().time_of_day();
        int minute = now.hour * 60 + now.minute;
        if (minute >= target || run.stop) break;
        if (minute != shown) {
            show_through_emulation("\r");
            char text[80];
            std::snprintf(text, sizeof text, "Time is %02d:%02d Waiting until %02d:%02d.", now.hour, now.minute,
                          t / 100, t % 100);
            show_through_emulation(text);
            emu_erase(emu().row, emu().screen_column + 1, emu().row, EMU_COLS);
            shown = minute;
        }
        wait_ms(TENTH_MS);
    }
    show_through_emulation("\r\n");
    run.trace_line = false;
    return true;
}

bool wait_for(const ScriptNode* for_node) {
    const ScriptNode* count = for_node->next;
    int tenths = count ? number_value(count) : 0;
    if (count && tenths != 0) trace_print(" %d", tenths);
    trace_print(" FOR %s", value_text(for_node->arg).c_str());
    if (tenths <= 0) tenths = WAIT_FOR_DEFAULT;
    std::string pattern = upper(defined_string_value(for_node->arg));
    if (pattern.empty()) return true;
    int64_t deadline = now_ms() + tenths * TENTH_MS;
    for (;;) {
        if (rx_match(pattern.c_str())) return true;
        if (run.stop || now_ms() >= deadline) return false;
        poll_until(deadline, -1);
    }
}

bool run_wait(const ScriptNode* n) {
    trace_print(" --");
    trace_print(" WAIT");
    const ScriptNode* x = n->arg;
    if (!x) return false;
    if (x->op == TOK_UNTIL) return wait_until(x);
    if (x->op == TOK_FOR) return wait_for(x);
    int tenths = number_value(x);
    trace_print(" %d", tenths);
    wait_ms(tenths * TENTH_MS);
    return true;
}

void run_timeout(const ScriptNode* n) {
    trace_keyword(n, n->arg);
    int64_t quiet = (static_cast<int64_t>(number_value(n->arg)) + 1) * TENTH_MS;
    int64_t last = now_ms();
    while (!run.stop && now_ms() - last < quiet) {
        if (poll_until(last + quiet, -1) == 1) last = now_ms();
    }
}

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
        return rx_match(upper(defined_string_value(n->arg)).c_str()) != 0;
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
    c.read_file = std::fopen(clean.c_str(), "r");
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
    for (const ScriptNode* i = n->arg; i && !run.stop; i = i->next) {
        if (i->op == TOK_COMMA) continue;
        std::string text = defined_string_value(i);
        send_string_paced(text.c_str());
    }
}

void run_echo(ScriptNode* n, ScriptNode*&) {
    trace_keyword(n, n->arg);
    for (const ScriptNode* i = n->arg; i; i = i->next) show_through_emulation(value_text(i));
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
    for (const ScriptNode* i = n->arg; i; i = i->next) {
        if (i->op == TOK_COMMA) {
            kbd_queue_put_wait('\r');
            continue;
        }
        if (std::optional<std::string> v = string_value(i)) send_string_quoted(v->c_str());
    }
    kbd_queue_put_wait('\r');
    cmd_enter();
    prompt_command("<Kiv>: ", command_table, COMMAND_DEFAULT);
    cmd_leave();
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
    vid_goto(24 * 256 + start);
    screen_print_at(0, "%s", text.c_str());
    emu_place_cursor();
}

}  // namespace

void script_run(const std::string& parameters) {
    ScriptContext& c = script_context();
    std::string name = c.name;
    run.stop = false;
    run.trace_line = false;
    set_parameters(parameters);
    ScriptNode* node = c.program;
    while (node && !run.stop) {
        term_poll(0);
        // A script that never waits still shows what it does (at most every 20 ms).
        pc::console().present_throttled();
        ScriptNode* following = node->next;
        execute(node, following);
        if (run.trace_line) {
            show_through_emulation("\r\n");
            run.trace_line = false;
        }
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
    std::string lower = file_name_with_ext(typed, "scr");
    name = file_name_with_ext(typed, "SCR");
    std::FILE* file = open_local(name.c_str(), "r", false);
    if (!file && (file = open_local(lower.c_str(), "r", false))) name = lower;
    if (!file && report) show_message(0, "?? Unable to open local file %s.", name.c_str());
    return file;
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
