// The script lexer: cuts the source into tokens. Lines are read in pieces of at most 132
// characters (bit 7 cleared, trailing control characters removed at the line's end); a
// token that runs over the end of a piece goes on in the next one, so a long line (a
// saved SET value written whole) reads as one line.
#pragma once

#include <cstdio>
#include <string>

constexpr int LINE_PIECE_MAX = 132;
constexpr size_t TOKEN_TEXT_MAX = 132;     // a name, the digits
// The source of a string literal may be longer than what it stands for: a 255-byte string
// written in key-name notation takes up to ten characters a byte.
constexpr size_t STRING_SOURCE_MAX = 2600;
constexpr int NUMBER_MAX = 32767;          // numbers are 16-bit

struct ScriptLexer {
    std::FILE* file = nullptr;
    std::string line;          // the unread rest of the current line (pieces appended)
    size_t pos = 0;            // read position in `line`
    bool line_complete = true; // `line` holds the current line up to its end
    bool at_end = false;       // the file has nothing more
    bool abandoned = false;    // compiling was given up (no memory, nesting): only End of File
    int line_number = 0;
    int token = 0;
    std::string text;          // the name, the digits, or the string contents
    int number = 0;            // the value of a Number
    int previous = 0;          // the token before the current one
    long tokens_read = 0;      // counts tokens, so that a parser can tell it made progress
    bool errors = false;       // errors were reported for this script
    int last_error_line = -1;  // the line of the last error shown
};

ScriptLexer& script_lexer();

// Starts on `file`: empty line buffer, line 0, no errors, and the first token read.
// Returns 0 without a file.
int lex_init(std::FILE* file);
// The next token (the current one becomes the previous one); returns its code.
int lex_next();
// A compile error in the script's error list (also for memory exhaustion while running):
// the list's heading and a bell before the first, then only the first error of a line.
void script_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// 1 after reading past the current token when it has `code`; else reports "Missing %s."
// and returns 0 without reading.
int lex_expect(int code);
