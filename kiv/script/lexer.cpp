#include "kiv/script/lexer.h"

#include "kiv/command/command_line.h"
#include "kiv/command/pager.h"
#include "kiv/core/console_io.h"
#include "kiv/core/messages.h"
#include "kiv/core/term_state.h"
#include "kiv/script/script_context.h"
#include "kiv/script/tokens.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

ScriptLexer& script_lexer() {
    static ScriptLexer lexer;
    return lexer;
}

namespace {

// The error list goes through the pager while command mode is on the screen, else into
// the terminal window.
void show_error_line(const std::string& text) {
    ScriptContext& c = script_context();
    if (command_mode().shown && term_state().command_display) {
        if (!c.listing_quit && !pager_line(text)) c.listing_quit = true;
    } else {
        term_printf("%s\r\n", text.c_str());
    }
}

void report(const std::string& message) {
    ScriptLexer& x = script_lexer();
    if (!x.errors) {
        x.errors = true;
        pager_reset();
        show_error_line("-- Errors in script " + script_context().name + ":");
        con_printf("\a");
    }
    // Only the first error of a line is shown: the others mostly follow from it.
    if (x.line_number == x.last_error_line) return;
    x.last_error_line = x.line_number;
    show_error_line("?? Line " + std::to_string(x.line_number) + ": " + message);
}

}  // namespace

void script_error(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    char text[200];
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    report(text);
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Appends the next piece of the current line: up to 132 characters, or to the line end.
// A NUL ends the piece's text, as it ended the C string it was read into.
// Returns the number of bytes taken from the file.
int read_piece(ScriptLexer& x) {
    x.line.erase(0, x.pos);
    x.pos = 0;
    size_t start = x.line.size();
    int count = 0, taken = 0;
    bool ended = false;
    bool nul = false;
    char piece[LINE_PIECE_MAX];   // the piece's text, added to the line in one go
    size_t kept = 0;
    while (count < LINE_PIECE_MAX) {
        int c = std::getc(x.file);
        if (c == EOF) {
            ended = true;
            x.at_end = true;
            break;
        }
        taken++;
        if (c == '\n') {
            ended = true;
            break;
        }
        count++;
        c &= 0x7F;
        if (c == 0) nul = true;
        if (!nul) piece[kept++] = static_cast<char>(c);
    }
    x.line.append(piece, kept);
    if (!ended) {
        // A line of exactly 132 characters ends here, not in an empty next piece.
        int c = std::getc(x.file);
        if (c == '\n') ended = true, taken++;
        else if (c == EOF) ended = x.at_end = true;
        else std::ungetc(c, x.file);
    }
    x.line_complete = ended;
    if (ended) {
        while (x.line.size() > start && static_cast<unsigned char>(x.line.back()) < 32) x.line.pop_back();
    }
    return taken;
}

// Makes at least `n` characters available at the read position when the line has them.
bool have(ScriptLexer& x, size_t n) {
    while (x.line.size() - x.pos < n && !x.line_complete) read_piece(x);
    return x.line.size() - x.pos >= n;
}

// Starts the next line; false at the end of the file.
bool next_line(ScriptLexer& x) {
    x.line.clear();
    x.pos = 0;
    if (x.at_end || !x.file) return false;
    if (read_piece(x) == 0) return false;
    x.line_number++;
    return true;
}

void skip_rest_of_line(ScriptLexer& x) {
    x.pos = x.line.size();
    while (!x.line_complete) {
        read_piece(x);
        x.pos = x.line.size();
    }
}

void read_word(ScriptLexer& x, bool (*part_of)(char)) {
    x.text.clear();
    while (have(x, 1) && part_of(x.line[x.pos])) {
        if (x.text.size() < TOKEN_TEXT_MAX) x.text += x.line[x.pos];
        x.pos++;
    }
}

bool identifier_char(char c) { return is_letter(c) || is_digit(c) || c == '_'; }

int keyword_code(const std::string& name) {
    for (int code = TOK_FIRST_KEYWORD; code <= TOK_LAST_KEYWORD; code++)
        if (strcasecmp(name.c_str(), token_name(code)) == 0) return code;
    return TOK_IDENTIFIER;
}

void read_string(ScriptLexer& x) {
    x.text.clear();
    x.pos++;   // the opening quote
    for (;;) {
        if (!have(x, 1)) return;   // a string left open ends with its line
        char c = x.line[x.pos];
        if (c == '"') {
            if (have(x, 2) && x.line[x.pos + 1] == '"') {
                x.pos += 2;
            } else {
                x.pos++;
                return;
            }
        } else {
            x.pos++;
        }
        if (x.text.size() < STRING_SOURCE_MAX) x.text += c;
    }
}

int scan(ScriptLexer& x) {
    for (;;) {
        while (have(x, 1) && is_blank(x.line[x.pos])) x.pos++;
        if (!have(x, 1) || (have(x, 2) && x.line[x.pos] == '-' && x.line[x.pos + 1] == '-')) {
            skip_rest_of_line(x);
            if (!next_line(x)) return TOK_END_OF_FILE;
            continue;
        }
        char c = x.line[x.pos];
        if (is_letter(c)) {
            read_word(x, identifier_char);
            return keyword_code(x.text);
        }
        if (is_digit(c)) {
            read_word(x, is_digit);
            long value = 0;
            for (char d : x.text) value = std::min<long>(value * 10 + (d - '0'), NUMBER_MAX);
            // A long run of digits beyond what the text keeps still counts as large.
            x.number = static_cast<int>(value);
            return TOK_NUMBER;
        }
        if (c == '"') {
            read_string(x);
            return TOK_STRING;
        }
        for (int code = TOK_FIRST_SYMBOL; code <= TOK_LAST_SYMBOL; code++) {
            const char* symbol = token_name(code);
            size_t n = std::strlen(symbol);
            if (have(x, n) && x.line.compare(x.pos, n, symbol) == 0) {
                x.pos += n;
                x.text = symbol;
                return code;
            }
        }
        script_error("?? Invalid character: %c", c);
        x.pos++;
    }
}

}  // namespace

int lex_init(std::FILE* file) {
    ScriptLexer& x = script_lexer();
    if (!file) return 0;
    x = ScriptLexer{};
    x.file = file;
    x.token = scan(x);
    x.tokens_read = 1;
    return 1;
}

int lex_next() {
    ScriptLexer& x = script_lexer();
    x.previous = x.token;
    x.tokens_read++;
    if (x.abandoned || !x.file) {
        x.token = TOK_END_OF_FILE;
        x.text.clear();
    } else {
        x.token = scan(x);
    }
    return x.token;
}

int lex_expect(int code) {
    ScriptLexer& x = script_lexer();
    if (x.token == code) {
        lex_next();
        return 1;
    }
    script_error("Missing %s.", token_name(code));
    return 0;
}
