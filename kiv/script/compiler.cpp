#include "kiv/script/compiler.h"

#include "kiv/core/key_names.h"
#include "kiv/core/messages.h"
#include "kiv/script/lexer.h"
#include "kiv/script/run_state.h"
#include "kiv/script/tokens.h"

#include <cstdarg>
#include <cstring>
#include <new>
#include <strings.h>

ParserState& script_parser() {
    static ParserState p;
    return p;
}

namespace {

void out_of_memory() {
    ScriptContext& c = script_context();
    ScriptLexer& x = script_lexer();
    // Compiling stops here; a running script is asked to stop.
    x.abandoned = true;
    x.token = TOK_END_OF_FILE;
    script_stop();
    if (c.out_of_memory) return;
    c.out_of_memory = true;
    x.last_error_line = -1;
    script_error("Out of memory.");
}

constexpr size_t ALIGNMENT = alignof(ScriptNode);

}  // namespace

void* script_alloc(size_t n) {
    ScriptContext& c = script_context();
    // Every piece keeps the pool aligned for the nodes that follow it.
    n = (n + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
    void* p = nullptr;
    if (c.pool && (n <= c.pool->left || c.pool->chunks.size() < SCRIPT_POOL_MAX_CHUNKS)) p = pool_alloc(*c.pool, n);
    if (!p) out_of_memory();
    return p;
}

namespace {

char* pool_copy(const std::string& text) {
    char* p = static_cast<char*>(script_alloc(text.size() + 1));
    if (p) std::memcpy(p, text.c_str(), text.size() + 1);
    return p;
}

ScriptNode* new_node(int op) {
    void* p = script_alloc(sizeof(ScriptNode));
    if (!p) return nullptr;
    return new (p) ScriptNode{nullptr, op, 0, nullptr, nullptr, nullptr, nullptr};
}

}  // namespace

ScriptSymbol* script_symbol(const char* name) {
    ScriptContext& c = script_context();
    for (ScriptSymbol* s = c.symbols; s; s = s->next)
        if (strcasecmp(s->name, name) == 0) return s;
    void* p = script_alloc(sizeof(ScriptSymbol));
    ScriptNode* cell = new_node(OP_VARIABLE);
    char* copy = pool_copy(name);
    if (!p || !cell || !copy) return nullptr;
    auto* s = new (p) ScriptSymbol{c.symbols, copy, cell};
    cell->name = copy;
    c.symbols = s;
    return s;
}

bool script_set_value(ScriptNode* cell, const std::string& value) {
    ScriptContext& c = script_context();
    if (!cell || cell->op != OP_VARIABLE) return true;
    long old_size = cell->text ? static_cast<long>(std::strlen(cell->text)) + 1 : 0;
    long new_size = static_cast<long>(value.size()) + 1;
    char* copy = nullptr;
    if (c.values_allocated - old_size + new_size <= SCRIPT_VALUES_MAX) copy = new (std::nothrow) char[value.size() + 1];
    if (!copy) {
        out_of_memory();
        return false;
    }
    std::memcpy(copy, value.c_str(), value.size() + 1);
    delete[] cell->text;
    cell->text = copy;
    c.values_allocated += new_size - old_size;
    return true;
}

void script_context_end() {
    ScriptContext& c = script_context();
    if (c.read_file) std::fclose(c.read_file);
    for (ScriptSymbol* s = c.symbols; s; s = s->next) {
        if (s->cell->op == OP_VARIABLE) delete[] s->cell->text;
        s->cell->text = nullptr;
    }
    pool_destroy(c.pool);
    ScriptContext* outer = c.outer;
    if (outer) {
        c = std::move(*outer);
        delete outer;
    } else {
        c = ScriptContext{};
    }
}

namespace {

// A piece of the graph: its first node and the node that the next statement follows.
struct Fragment {
    ScriptNode* first = nullptr;
    ScriptNode* last = nullptr;
    bool loop = false;
};

Fragment single(ScriptNode* node) { return {node, node, false}; }
int op_of(const Fragment& f) { return f.first ? f.first->op : -1; }
void error(const char* what) { script_error("Error: %s", what); }


// Counts one level of nesting; past the limit the compile is given up.
struct Nesting {
    bool too_deep = false;
    Nesting() {
        if (++script_parser().depth > SCRIPT_NESTING_MAX && !script_lexer().abandoned) {
            error("nesting too deep");
            script_lexer().abandoned = true;
            script_lexer().token = TOK_END_OF_FILE;
        }
        too_deep = script_parser().depth > SCRIPT_NESTING_MAX;
    }
    ~Nesting() { script_parser().depth--; }
};

bool is_one_of(int op, std::initializer_list<int> ops) {
    for (int o : ops)
        if (o == op) return true;
    return false;
}

Fragment parse_expression(int precedence);
Fragment parse_statement_list();

Fragment operand(int precedence, std::initializer_list<int> allowed, const char* what) {
    Fragment f = parse_expression(precedence);
    if (!is_one_of(op_of(f), allowed)) error(what);
    return f;
}
Fragment string_operand(int precedence) { return operand(precedence, {TOK_STRING, TOK_IDENTIFIER}, "string required"); }
Fragment number_operand(int precedence) { return operand(precedence, {TOK_NUMBER, TOK_IDENTIFIER}, "number required"); }
Fragment condition(int precedence) {
    return operand(precedence, {TOK_NOT, TOK_EQUAL, TOK_EOF, TOK_MATCH, TOK_IDENTIFIER, TOK_WAIT},
                   "invalid conditional test");
}

ScriptNode* unary(int op, const Fragment& operand_fragment) {
    ScriptNode* n = new_node(op);
    if (n) n->arg = operand_fragment.first;
    return n;
}

ScriptNode* pair(int op, const Fragment& left, const Fragment& right) {
    ScriptNode* n = new_node(op);
    if (n) {
        n->arg = left.first;
        n->arg2 = right.first;
    }
    return n;
}

void append(Fragment& list, ScriptNode*& tail, ScriptNode* item) {
    if (!item) return;
    if (tail) tail->next = item;
    else list.first = item;
    tail = item;
}

// KIV, ECHO, TYPE and READ: items, each maybe followed by a comma, up to ";".
ScriptNode* parse_items(bool variables) {
    ScriptLexer& x = script_lexer();
    Fragment list;
    ScriptNode* tail = nullptr;
    // The list goes on while a token can begin an item; anything else (END, a keyword)
    // ends it, and the missing ";" is reported by the statement list.
    while (is_one_of(x.token, {TOK_STRING, TOK_IDENTIFIER, TOK_NUMBER, TOK_COMMA})) {
        if (x.token == TOK_COMMA) {
            append(list, tail, new_node(TOK_COMMA));
            lex_next();
            continue;
        }
        long before = x.tokens_read;
        Fragment item = variables ? operand(0, {TOK_IDENTIFIER}, "variable names required after READ")
                                  : string_operand(0);
        // An item that could not even begin (END, a stray symbol) ends the list.
        if (x.tokens_read == before) break;
        bool fits = variables ? op_of(item) == TOK_IDENTIFIER : is_one_of(op_of(item), {TOK_STRING, TOK_IDENTIFIER});
        if (fits) append(list, tail, item.first);
    }
    return list.first;
}

Fragment parse_if();

Fragment parse_loop() {
    ParserState saved = script_parser();
    ScriptNode* start = new_node(OP_NOP);
    ScriptNode* end = new_node(OP_NOP);
    script_parser().loop_start = start;
    script_parser().loop_end = end;
    Fragment body = parse_statement_list();
    if (lex_expect(TOK_END)) lex_expect(TOK_LOOP);
    ScriptNode* repeat = new_node(TOK_REPEAT);
    if (repeat) {
        repeat->arg = start;
        repeat->next = end;
    }
    if (start) start->next = body.first ? body.first : repeat;
    if (body.last) body.last->next = repeat;
    script_parser().loop_start = saved.loop_start;
    script_parser().loop_end = saved.loop_end;
    return {start, end, true};
}

// Above every postfix operator's precedence.
constexpr int GOTO_OPERAND_PRECEDENCE = 20;

// A name, a string or a number: its node, with the token after it read.
Fragment parse_value(int token) {
    ScriptLexer& x = script_lexer();
    ScriptNode* n = nullptr;
    switch (token) {
    case TOK_IDENTIFIER: {
        ScriptSymbol* s = script_symbol(x.text.c_str());
        n = new_node(TOK_IDENTIFIER);
        if (n && s) n->arg = s->cell;
        break;
    }
    case TOK_STRING: {
        std::string decoded = x.text;
        key_decode(decoded);
        if (decoded.size() > STRING_VALUE_MAX) decoded.resize(STRING_VALUE_MAX);
        n = new_node(TOK_STRING);
        if (n) n->text = pool_copy(decoded);
        break;
    }
    default:   // a number
        n = new_node(TOK_NUMBER);
        if (n) n->number = x.number;
        break;
    }
    lex_next();
    return single(n);
}

bool begins_keyword_primary(int token) {
    return is_one_of(token, {TOK_NOT, TOK_MATCH, TOK_OPEN, TOK_FOR, TOK_TIMEOUT, TOK_UNTIL, TOK_WAIT, TOK_KIV, TOK_ECHO,
                             TOK_TYPE, TOK_READ, TOK_GOTO, TOK_QUIT, TOK_EOF, TOK_CLOSE, TOK_REPEAT, TOK_EXIT, TOK_LOOP,
                             TOK_IF});
}

// The keywords that take one operand: NOT, MATCH, OPEN ... TO READ, FOR, TIMEOUT, UNTIL
// and WAIT, the keyword itself read already.
Fragment parse_operator_keyword(int token) {
    switch (token) {
    case TOK_NOT:
        return single(unary(TOK_NOT, condition(10)));
    case TOK_MATCH:
        return single(unary(TOK_MATCH, string_operand(20)));
    case TOK_OPEN: {
        ScriptNode* n = unary(TOK_OPEN, string_operand(20));
        if (lex_expect(TOK_TO)) lex_expect(TOK_READ);
        return single(n);
    }
    case TOK_FOR:
        return single(unary(TOK_FOR, string_operand(16)));
    case TOK_TIMEOUT:
        return single(unary(TOK_TIMEOUT, number_operand(0)));
    case TOK_UNTIL:
        return single(unary(TOK_UNTIL, number_operand(16)));
    default:   // WAIT
        return single(unary(TOK_WAIT, operand(12, {TOK_NUMBER, TOK_IDENTIFIER, TOK_FOR, TOK_UNTIL},
                                              "invalid expression after WAIT")));
    }
}

// GOTO's operand: a single name, which becomes a label unless one is defined under it.
Fragment parse_goto() {
    // Nothing binds more tightly than a name: the operand is a single primary.
    Fragment label = parse_expression(GOTO_OPERAND_PRECEDENCE);
    if (op_of(label) != TOK_IDENTIFIER) error("bad label");
    else if (label.first->arg && label.first->arg->op == OP_VARIABLE) label.first->arg->op = OP_UNDEFINED_LABEL;
    return single(unary(TOK_GOTO, label));
}

// The statement keywords, the keyword itself read already.
Fragment parse_statement_keyword(int token) {
    switch (token) {
    case TOK_KIV:
    case TOK_ECHO:
    case TOK_TYPE:
    case TOK_READ: {
        ScriptNode* n = new_node(token);
        ScriptNode* items = parse_items(token == TOK_READ);
        if (n) n->arg = items;
        return single(n);
    }
    case TOK_GOTO:
        return parse_goto();
    case TOK_REPEAT: {
        ScriptNode* n = new_node(TOK_REPEAT);
        if (n) n->arg = script_parser().loop_start;
        return single(n);
    }
    case TOK_EXIT: {
        ScriptNode* n = new_node(TOK_EXIT);
        if (n) n->arg = script_parser().loop_end;
        return single(n);
    }
    case TOK_LOOP:
        return parse_loop();
    case TOK_IF: {
        Fragment f = parse_if();
        if (lex_expect(TOK_END)) lex_expect(TOK_IF);
        return f;
    }
    default:   // QUIT, EOF, CLOSE
        return single(new_node(token));
    }
}

Fragment parse_primary() {
    int token = script_lexer().token;
    if (is_one_of(token, {TOK_IDENTIFIER, TOK_STRING, TOK_NUMBER})) return parse_value(token);
    if (token == TOK_END_OF_FILE) return {};
    if (!begins_keyword_primary(token)) {
        script_error("Syntax error before %s.", token_name(script_lexer().previous));
        return {};
    }
    lex_next();
    if (is_one_of(token, {TOK_NOT, TOK_MATCH, TOK_OPEN, TOK_FOR, TOK_TIMEOUT, TOK_UNTIL, TOK_WAIT}))
        return parse_operator_keyword(token);
    return parse_statement_keyword(token);
}

struct Postfix {
    int token;
    int precedence;
};
constexpr Postfix postfix_table[] = {
    {TOK_FOR, 16},
    {TOK_EQUAL, 20},
    {TOK_COLON, 4},
    {TOK_ASSIGN, 2},
};

int postfix_precedence(int token) {
    for (const Postfix& p : postfix_table)
        if (p.token == token) return p.precedence;
    return 0;
}

Fragment apply_postfix(int token, const Fragment& left) {
    switch (token) {
    case TOK_FOR: {
        // WAIT n FOR s: the count rides in the FOR node's next.
        if (!is_one_of(op_of(left), {TOK_NUMBER, TOK_IDENTIFIER})) error("number required before FOR");
        ScriptNode* n = unary(TOK_FOR, string_operand(16));
        if (n) n->next = left.first;
        return single(n);
    }
    case TOK_EQUAL:
        return single(pair(TOK_EQUAL, left, string_operand(20)));
    case TOK_COLON: {
        ScriptNode* cell = nullptr;
        if (op_of(left) != TOK_IDENTIFIER) {
            error("bad label");
        } else {
            cell = left.first->arg;
            if (cell && cell->op == OP_LABEL) script_error("Duplicate label %s.", cell->name);
            if (cell) cell->op = OP_LABEL;
        }
        // The labelled statement is a whole statement, an assignment included, so that
        // GOTO lands on it and not on one of its operands.
        Fragment statement = parse_expression(0);
        if (cell) cell->arg = statement.first;
        return statement;
    }
    default: {   // "="
        if (op_of(left) != TOK_IDENTIFIER) error("variable required before :=");
        Fragment value = operand(2, {TOK_NUMBER, TOK_STRING, TOK_IDENTIFIER}, "invalid value");
        return single(pair(TOK_ASSIGN, left, value));
    }
    }
}

Fragment parse_expression(int precedence) {
    Nesting nesting;
    if (nesting.too_deep) return {};
    ScriptLexer& x = script_lexer();
    Fragment left = parse_primary();
    for (;;) {
        int token = x.token;
        int p = postfix_precedence(token);
        if (p <= precedence) break;
        lex_next();
        left = apply_postfix(token, left);
    }
    return left;
}

bool is_statement(const Fragment& f) {
    return f.loop || is_one_of(op_of(f), {TOK_ASSIGN, TOK_GOTO, TOK_TYPE, TOK_ECHO, TOK_WAIT, TOK_TIMEOUT, TOK_OPEN,
                                          TOK_READ, TOK_CLOSE, TOK_QUIT, TOK_EXIT, TOK_REPEAT, TOK_KIV, TOK_IF});
}

Fragment parse_statement() {
    Fragment f = parse_expression(0);
    if (is_statement(f)) return f;
    error("invalid statement");
    return {};
}

bool ends_list(int token) {
    return token == TOK_END || token == TOK_ELSE || token == TOK_ELSIF || token == TOK_END_OF_FILE;
}

void link(Fragment& list, const Fragment& statement) {
    if (!statement.first) return;
    if (list.last) list.last->next = statement.first;
    else list.first = statement.first;
    list.last = statement.last;
}

Fragment parse_statement_list() {
    ScriptLexer& x = script_lexer();
    Fragment list;
    link(list, parse_statement());
    for (;;) {
        if (!lex_expect(TOK_SEMICOLON)) {
            // The rest of a broken statement is passed over up to its ";", so that the
            // statements after it are still checked.
            while (!ends_list(x.token) && x.token != TOK_SEMICOLON) lex_next();
            if (x.token != TOK_SEMICOLON) break;
            lex_next();
        }
        if (ends_list(x.token)) break;
        link(list, parse_statement());
    }
    return list;
}

// The THEN part and whatever follows it, up to (not including) END IF; the IF node's
// next is the ELSE part, and both parts end in the IF's end node.
Fragment parse_if() {
    Nesting nesting;
    if (nesting.too_deep) return {};
    ScriptLexer& x = script_lexer();
    ScriptNode* end = new_node(OP_NOP);
    Fragment test = condition(6);
    lex_expect(TOK_THEN);
    Fragment then_part = parse_statement_list();
    if (then_part.last) then_part.last->next = end;
    ScriptNode* else_first = end;
    if (x.token == TOK_ELSIF || x.token == TOK_ELSE) {
        bool nested = x.token == TOK_ELSIF;
        lex_next();
        if (!nested && x.token == TOK_IF) {
            nested = true;
            lex_next();
        }
        Fragment else_part = nested ? parse_if() : parse_statement_list();
        if (else_part.last) else_part.last->next = end;
        if (else_part.first) else_first = else_part.first;
    }
    ScriptNode* n = new_node(TOK_IF);
    if (n) {
        n->arg = test.first;
        n->arg2 = then_part.first ? then_part.first : end;
        n->next = else_first;
    }
    return {n, end, false};
}

}  // namespace

bool script_compile(const std::string& name, std::FILE* file) {
    if (!file) return false;
    ScriptContext& c = script_context();
    auto* outer = new (std::nothrow) ScriptContext;
    if (!outer) {
        std::fclose(file);
        return false;
    }
    *outer = std::move(c);
    c = ScriptContext{};
    c.outer = outer;
    c.name = name;
    c.pool = pool_create(SCRIPT_POOL_CHUNK);
    if (!c.pool) {
        std::fclose(file);
        script_context_end();
        return false;
    }
    script_parser() = ParserState{};
    lex_init(file);
    ScriptLexer& x = script_lexer();

    // The top level is a loop of its own: REPEAT outside any LOOP starts the script
    // again, EXIT outside any LOOP ends it.
    ScriptNode* start = new_node(OP_NOP);
    ScriptNode* end = new_node(OP_NOP);
    script_parser().loop_start = start;
    script_parser().loop_end = end;
    Fragment program = single(start);
    link(program, parse_statement_list());
    while (!lex_expect(TOK_END_OF_FILE)) {
        // A stray END or ELSE: passed over, and what follows is still checked.
        lex_next();
        link(program, parse_statement_list());
    }
    link(program, single(end));
    for (ScriptSymbol* s = c.symbols; s; s = s->next)
        if (s->cell->op == OP_UNDEFINED_LABEL) script_error("Undefined label: %s.", s->name);

    std::fclose(file);
    x.file = nullptr;
    if (x.errors) {
        newline_rule();
        script_context_end();
        return false;
    }
    c.program = start;
    c.pc = start;
    return true;
}
