/*
 * Checks the script lexer on its own: how it cuts source into tokens, which errors it shows, and
 * what it does when an expected token is missing. The tokens helper drives it, with lex_init
 * reading the first token and lex_next the following ones, and turns what it finds in the shared
 * script_lexer() into one string that the tables compare. Errors go to the terminal window under
 * the name in script_context(), so the tests that expect them set that name first and clear it at
 * the end.
 */
#include "tests/kiv/script/script_fixture.h"

namespace {

using script_test::ScriptTest;
using script_test::source_file;

class Lexer : public ScriptTest {
protected:
    // The tokens of `source`: keywords and symbols by name, the others with their text;
    // "@n" before a token whose line differs from the one before.
    std::string tokens(const std::string& source) {
        std::FILE* f = source_file(source);
        std::string out;
        int at_line = 1;
        ScriptLexer& x = script_lexer();
        for (int code = lex_init(f) ? x.token : 0; code != TOK_END_OF_FILE; code = lex_next()) {
            if (!out.empty()) out += ' ';
            if (x.line_number != at_line) out += "@" + std::to_string(at_line = x.line_number) + " ";
            out += token_name(code);
            if (code == TOK_IDENTIFIER || code == TOK_STRING) out += "(" + x.text + ")";
            if (code == TOK_NUMBER) out += "(" + std::to_string(x.number) + ")";
        }
        std::fclose(f);
        return out;
    }
};

TEST_F(Lexer, CutsSourceIntoTokens) {
    // A name longer than 132 characters keeps its first 132; the other 68 here are dropped, not
    // read as a second identifier.
    const std::string long_name(200, 'n');
    struct Case {
        std::string source;
        std::string tokens;
    } cases[] = {
        {"Wait WAIT wait WAITING", "WAIT WAIT WAIT Identifier(WAITING)"},
        {"a==b", "Identifier(a) == Identifier(b)"},
        {"a=b", "Identifier(a) = Identifier(b)"},
        {"x:=1", "Identifier(x) : = Number(1)"},
        {"\"say \"\"hi\"\"\"", "String(say \"hi\")"},
        {"\"\"", "String()"},
        {"ECHO \"a\", \"b\";", "ECHO String(a) , String(b) ;"},
        {"   -- only a comment\n\t \nx", "@3 Identifier(x)"},
        {"x -- WAIT\ny", "Identifier(x) @2 Identifier(y)"},
        {"my_var2 P1", "Identifier(my_var2) Identifier(P1)"},
        {"0700 99999", "Number(700) Number(32767)"},
        {"x\r\ny\r\n", "Identifier(x) @2 Identifier(y)"},
        {std::string("ab\0cd\nz", 7), "Identifier(ab) @2 Identifier(z)"},   // a NUL ends its line
        {"\xC1\xE2", "Identifier(Ab)"},   // bit 7 cleared
        {"", ""},
        {"-- a comment at the very end", ""},
        {long_name, "Identifier(" + long_name.substr(0, 132) + ")"},
        // A token across the end of a 132-character piece is read whole, on one line.
        {std::string(128, ' ') + "\"a string\" then", "String(a string) THEN"},
        {std::string(130, ' ') + "IDENT  x\nz", "Identifier(IDENT) Identifier(x) @2 Identifier(z)"},
        {std::string(131, ' ') + "==", "=="},
        {std::string(132, 'x') + "\ny", "Identifier(" + std::string(132, 'x') + ") @2 Identifier(y)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(tokens(c.source), c.tokens);
    }
}

TEST_F(Lexer, ReportsBadCharactersAndGoesOn) {
    struct Case {
        std::string source;
        std::string tokens;
        std::vector<std::string> shown;
    } cases[] = {
        {"a $b", "Identifier(a) Identifier(b)", {"-- Errors in script t.SCR:", "?? Line 1: ?? Invalid character: $"}},
        {"-5", "Number(5)", {"-- Errors in script t.SCR:", "?? Line 1: ?? Invalid character: -"}},
        // Only the first error of a line is shown.
        {"$ % x\n&", "Identifier(x)",
         {"-- Errors in script t.SCR:", "?? Line 1: ?? Invalid character: $", "?? Line 2: ?? Invalid character: &"}},
        // A string left open ends with its line, and is no error.
        {"TYPE \"abc;\nx", "TYPE String(abc;) @2 Identifier(x)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // The window is emptied for each case, so shown_rows() holds this case's messages alone.
        emu_erase_screen();
        emu_goto(1, 1);
        script_context().name = "t.SCR";
        EXPECT_EQ(tokens(c.source), c.tokens);
        EXPECT_EQ(shown_rows(), c.shown);
    }
    script_context().name.clear();
}

TEST_F(Lexer, ExpectReportsTheMissingTokenWithoutReadingOn) {
    script_context().name = "t.SCR";
    std::FILE* f = source_file("x y");
    lex_init(f);
    // The match steps on from x to y; the failed one below leaves y in place, so a caller can
    // still look at the token that stood there instead.
    EXPECT_EQ(lex_expect(TOK_IDENTIFIER), 1);
    EXPECT_EQ(script_lexer().text, "y");
    EXPECT_EQ(lex_expect(TOK_SEMICOLON), 0);
    EXPECT_EQ(script_lexer().text, "y");
    EXPECT_EQ(shown_rows(), (std::vector<std::string>{"-- Errors in script t.SCR:", "?? Line 1: Missing ;."}));
    std::fclose(f);
    script_context().name.clear();
    // Without a file there is nothing to read, which lex_init reports with 0.
    EXPECT_EQ(lex_init(nullptr), 0);
}

}  // namespace
