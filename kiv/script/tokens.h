// The token codes of the script language, which are also the operation codes of the
// compiled nodes, and the names by which tokens appear in compile errors.
#pragma once

#include <array>

constexpr int TOK_END_OF_FILE = 0, TOK_IDENTIFIER = 1, TOK_STRING = 2, TOK_NUMBER = 3;
// Keywords.
constexpr int TOK_NOT = 4, TOK_MATCH = 5, TOK_LOOP = 6, TOK_END = 7, TOK_ELSIF = 8, TOK_ELSE = 9,
              TOK_THEN = 10, TOK_IF = 11, TOK_KIV = 12, TOK_REPEAT = 13, TOK_EXIT = 14, TOK_QUIT = 15,
              TOK_EOF = 16, TOK_CLOSE = 17, TOK_READ = 18, TOK_TO = 19, TOK_OPEN = 20, TOK_TIMEOUT = 21,
              TOK_UNTIL = 22, TOK_FOR = 23, TOK_WAIT = 24, TOK_ECHO = 25, TOK_TYPE = 26, TOK_GOTO = 27;
// Symbols, tried in this order ("==" before "=").
constexpr int TOK_EQUAL = 28, TOK_COLON = 29, TOK_ASSIGN = 30, TOK_COMMA = 31, TOK_SEMICOLON = 32;
constexpr int TOK_FIRST_KEYWORD = TOK_NOT, TOK_LAST_KEYWORD = TOK_GOTO;
constexpr int TOK_FIRST_SYMBOL = TOK_EQUAL, TOK_LAST_SYMBOL = TOK_SEMICOLON;
constexpr int TOKEN_COUNT = 33;

// Codes that exist only in the compiled form.
constexpr int OP_LABEL = 34;            // a defined label's cell; arg = the labelled statement
constexpr int OP_UNDEFINED_LABEL = 35;  // a label that GOTO names but that is not (yet) defined
constexpr int OP_VARIABLE = 36;         // a variable's cell; text = its value or null
constexpr int OP_NOP = 37;              // start and end of a block

constexpr std::array<const char*, TOKEN_COUNT> token_names = {
    "End of File", "Identifier", "String", "Number", "NOT", "MATCH", "LOOP", "END", "ELSIF", "ELSE", "THEN",
    "IF", "KIV", "REPEAT", "EXIT", "QUIT", "EOF", "CLOSE", "READ", "TO", "OPEN", "TIMEOUT", "UNTIL", "FOR",
    "WAIT", "ECHO", "TYPE", "GOTO", "==", ":", "=", ",", ";",
};

inline const char* token_name(int code) {
    return code >= 0 && code < TOKEN_COUNT ? token_names[static_cast<size_t>(code)] : "?";
}
