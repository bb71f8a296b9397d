/*
 * Turns operand nodes into text or numbers, and writes traces and run-time errors to the terminal
 * window. The conversions build on string_value: defined_string_value adds the report for an
 * undefined variable, number_value parses that result, and value_text puts visible text where
 * there is no value. trace_print and runtime_error share the trace_line flag in run_state, which
 * tells end_trace_line whether the window still has an unfinished line.
 */
#include "kiv/script/values.h"

#include "kiv/core/emulator.h"
#include "kiv/core/keys.h"
#include "kiv/core/kiv_settings.h"
#include "kiv/script/lexer.h"
#include "kiv/script/run_state.h"
#include "kiv/script/tokens.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr int TRACE_ROOM = 133;

std::string format_text(const char* fmt, va_list args) {
    // Longer messages are cut to 511 characters plus the terminating NUL.
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, args);
    return text;
}

}  // namespace

void show_in_window(const std::string& text) {
    for (char c : text) term_putc(static_cast<unsigned char>(c));
}

bool tracing() { return settings().trace == TRACE_ON; }

void trace_print(const char* fmt, ...) {
    if (!tracing()) return;
    va_list args;
    va_start(args, fmt);
    std::string text = format_text(fmt, args);
    va_end(args);
    if (text.empty()) return;
    show_in_window(text);
    // The last piece printed decides: " --" leaves the line open, a later "\r\n" closes it.
    run_state().trace_line = text.back() != '\n';
}

void end_trace_line() {
    if (run_state().trace_line) show_in_window("\r\n");
    run_state().trace_line = false;
}

void runtime_error(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = format_text(fmt, args);
    va_end(args);
    show_in_window(" ?? " + text + "\a\r\n");
    // The message has just ended the line with CR LF, so end_trace_line must not add another.
    run_state().trace_line = false;
}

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
    // An undefined variable arrives here as empty text, so it is reported twice: as undefined,
    // then as not a number.
    if (text.empty() || text[0] < '0' || text[0] > '9') {
        runtime_error("Not a number: %s", text.c_str());
        return 0;
    }
    long value = 0;
    // Clamping at each step keeps long digit runs from overflowing: "40000" reaches 4000, then
    // 40000 is cut to 32767. "12ab" stops at 12.
    for (size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++)
        value = std::min<long>(value * 10 + (text[i] - '0'), NUMBER_MAX);
    return static_cast<int>(value);
}

std::string value_text(const ScriptNode* n) {
    if (n && n->op == TOK_COMMA) return ",";
    return string_value(n).value_or("<no value>");
}

std::string upper_case(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

void set_variable(const ScriptNode* reference, const std::string& value) {
    if (reference && reference->op == TOK_IDENTIFIER) script_set_value(reference->arg, value);
}

namespace {

std::string notation(const std::string& text) {
    std::string out;
    key_text(out, text, TRACE_ROOM);
    return out;
}

}  // namespace

void trace_keyword(const ScriptNode* n, const ScriptNode* items) {
    if (!tracing()) return;
    trace_print(" --");
    trace_print(" %s", token_name(n->op));
    // The value goes in as an argument of %s, so a percent sign in it is not read as a format.
    for (const ScriptNode* i = items; i; i = i->next) trace_print(" %s", notation(value_text(i)).c_str());
    trace_print("\r\n");
}
