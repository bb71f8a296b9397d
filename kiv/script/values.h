// The values of a running script's operands, and what a script shows in the terminal
// window: its trace and its run-time errors.
#pragma once

#include "kiv/script/compiler.h"

#include <optional>
#include <string>

// A String's text, a Number's decimal text, a variable's value, or none.
std::optional<std::string> string_value(const ScriptNode* n);
// As string_value, but a variable without a value gives "%s is undefined" and "".
std::string defined_string_value(const ScriptNode* n);
// A Number's value, else the leading digits of the defined string value (or "Not a
// number: %s" and 0).
int number_value(const ScriptNode* n);
// For ECHO, == and the trace: "," for a separator, else the string value or "<no value>".
std::string value_text(const ScriptNode* n);
// The name of the variable or label an Identifier node refers to.
const char* name_of(const ScriptNode* reference);
void set_variable(const ScriptNode* reference, const std::string& value);
std::string upper_case(std::string text);

// Shown through the emulation exactly like received text.
void show_in_window(const std::string& text);

// " ?? ", the message and a bell in the terminal window, then a new line; the script
// goes on with its next statement.
void runtime_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Shown in the terminal window while the Trace setting is ON.
void trace_print(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
bool tracing();
// " --", the keyword's name, each item's value text in key-name notation, CR LF.
void trace_keyword(const ScriptNode* n, const ScriptNode* items);
// Ends with CR LF a trace line that a statement began and left open.
void end_trace_line();
