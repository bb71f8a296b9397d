// The script compiler: turns a script file into a graph of small nodes that the
// interpreter walks. IF, LOOP, GOTO and labels become links between nodes, so running a
// script needs no stack. Nodes, symbols, names and string literals come from the
// script's StringPool and go all at once when the script ends.
#pragma once

#include "kiv/command/string_pool.h"

#include <cstdio>
#include <memory>
#include <string>

struct ScriptSymbol;

// One node of the compiled script. What `arg`, `arg2` and `text` hold depends on `op`:
//   1 Identifier       arg = the symbol's cell
//   2 String           text = the decoded string
//   3 Number           number
//   31 ","             a separator kept in lists
//   34, 35, 36 cells   label: arg = the labelled statement; variable: text = the value
//                      (an individually allocated string) or null; name = the symbol's name
//   37 no operation    the start or end of a block
//   4 NOT, 5 MATCH, 20 OPEN, 21 TIMEOUT, 22 UNTIL, 24 WAIT: arg = the operand
//   23 FOR             arg = the string; next = the count (WAIT n FOR s) or null
//   12 KIV, 18 READ, 25 ECHO, 26 TYPE: arg = the first item, items linked by next
//   11 IF              arg = the condition, arg2 = the THEN part; next = the ELSE part
//   13 REPEAT, 14 EXIT arg = the loop's start or end node
//   27 GOTO            arg = the label's reference (an Identifier node)
//   28 "==", 30 "="    arg = the left side, arg2 = the right side
struct ScriptNode {
    ScriptNode* next;
    int op;
    int number;
    ScriptNode* arg;
    ScriptNode* arg2;
    char* text;
    const char* name;
};

struct ScriptSymbol {
    ScriptSymbol* next;
    const char* name;
    ScriptNode* cell;
};

// What one running (or compiling) script owns. Starting a script saves the current
// context into `outer`; ending it restores that, so a script performed by another one has
// its own variables, labels and file, and the outer one goes on where it was.
struct ScriptContext {
    std::string name;
    ScriptSymbol* symbols = nullptr;   // newest first
    ScriptNode* program = nullptr;     // the first node
    ScriptNode* pc = nullptr;          // the next node to run
    std::FILE* read_file = nullptr;    // opened by OPEN ... TO READ
    std::unique_ptr<StringPool> pool;
    ScriptContext* outer = nullptr;
    bool out_of_memory = false;        // "Out of memory." was reported
    bool listing_quit = false;         // the user quit the error list at -MORE-
    long values_allocated = 0;         // bytes of variable values, for the memory limit
};

ScriptContext& script_context();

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

// Compiles `file` (and closes it) in a new context named `name`. True when it compiled
// without errors: the context then stays current for the interpreter. With errors the
// list has been shown and the context has ended again.
bool script_compile(const std::string& name, std::FILE* file);
// A compile error (also used by the lexer and for memory exhaustion while running).
void script_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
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
