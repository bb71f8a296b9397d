// The script compiler: turns a script file into a graph of small nodes that the
// interpreter walks. IF, LOOP, GOTO and labels become links between nodes, so running a
// script needs no stack. Nodes, symbols, names and string literals come from the
// script's StringPool and go all at once when the script ends.
#pragma once

#include "kiv/script/script_context.h"

#include <cstdio>
#include <string>

constexpr size_t SCRIPT_POOL_CHUNK = 256;
// The longest string literal, once decoded: what one chunk holds. A saved SET or DEFINE
// line (the command, a blank and a 132-character answer) fits.
constexpr size_t STRING_VALUE_MAX = SCRIPT_POOL_CHUNK - 1;
// The memory a script may take: pool chunks for its nodes, names and strings, and the
// bytes of its variables' values. Beyond it the script gets "Out of memory.", as it did
// when DOS had no more to give.
constexpr size_t SCRIPT_POOL_MAX_CHUNKS = 4096;
constexpr long SCRIPT_VALUES_MAX = 1L << 20;
// How deeply statements and conditions may nest in one another.
constexpr int SCRIPT_NESTING_MAX = 200;

// Where the parser stands in the script being compiled.
struct ParserState {
    ScriptNode* loop_start = nullptr;   // of the innermost loop; the top level is one too
    ScriptNode* loop_end = nullptr;
    int depth = 0;                      // of nested statements and conditions
};
ParserState& script_parser();

// Compiles `file` (and closes it) in a new context named `name`. True when it compiled
// without errors: the context then stays current for the interpreter. With errors the
// list has been shown and the context has ended again.
bool script_compile(const std::string& name, std::FILE* file);
// Ends the current context: the read file closed, the values freed, the pool gone, the
// outer context back.
void script_context_end();

// Memory of the current script: `n` zero-filled bytes from its pool, or null after
// reporting "Out of memory." (which also stops a running script).
void* script_alloc(size_t n);
// The symbol of that name (compared ignoring case), created as a variable when new; null
// when memory ran out.
ScriptSymbol* script_symbol(const char* name);
// Gives a variable cell a copy of `value`; false when memory ran out.
bool script_set_value(ScriptNode* cell, const std::string& value);
