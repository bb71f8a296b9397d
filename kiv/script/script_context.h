// The data a compiled script is made of, and the context each running (or compiling)
// script owns: shared by the compiler, the lexer's error list and the interpreter.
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
