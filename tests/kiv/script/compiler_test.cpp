/*
 * Compiles short scripts and compares the outcome as text: the compiled graph on success, or the
 * error rows on the emulated screen on failure. Compiler::compile picks between the two, and
 * GraphText turns the graph into one string by walking it from c.program, with chain, statement
 * and value calling each other for nested parts. The tables of cases check one script at a time;
 * the later tests cover nesting and memory limits and the pager that shows a long error list.
 */
#include "tests/kiv/script/script_fixture.h"

#include <map>
#include <set>

namespace {

using script_test::ScriptTest;
using script_test::source_file;

// The compiled graph as text: statements joined by "; ", block nodes as [n] (numbered
// as first met), IF as "IF c THEN {..} ELSE {..}", a labelled statement as "name: ...".
class GraphText {
public:
    explicit GraphText(const ScriptContext& c) {
        // The labels are collected before the walk because statement looks them up by node. A
        // symbol met later in the list is put in front, so "a: b: QUIT;" reads "a: b: QUIT" only
        // when b is met before a.
        for (const ScriptSymbol* s = c.symbols; s; s = s->next)
            if (s->cell->op == OP_LABEL) labels_[s->cell->arg] = s->name + std::string(": ") + labels_[s->cell->arg];
        text = chain(c.program, nullptr);
    }
    std::string text;

private:
    std::string id(const ScriptNode* n) {
        // emplace keeps the number of a node already met; a new one gets the map's size plus 1, so
        // the first node is [1].
        auto [it, added] = ids_.emplace(n, static_cast<int>(ids_.size()) + 1);
        return "[" + std::to_string(it->second) + "]";
    }
    std::string value(const ScriptNode* n) {
        if (!n) return "null";
        switch (n->op) {
        // The name comes from the linked symbol and not from the place of use, which is why "ECHO
        // P1;" after p1 = "x" reads "ECHO p1".
        case TOK_IDENTIFIER: return n->arg ? n->arg->name : "?";
        case TOK_STRING: return "\"" + std::string(n->text) + "\"";
        case TOK_NUMBER: return std::to_string(n->number);
        case TOK_COMMA: return ",";
        case TOK_NOT: return "NOT " + value(n->arg);
        case TOK_MATCH: return "MATCH " + value(n->arg);
        case TOK_EQUAL: return value(n->arg) + " == " + value(n->arg2);
        case TOK_EOF: return "EOF";
        // The optional count hangs on the FOR node's next, so WAIT 10 FOR "ogin:" comes out as
        // WAIT FOR "ogin:" count 10.
        case TOK_FOR: return "FOR " + value(n->arg) + (n->next ? " count " + value(n->next) : "");
        case TOK_UNTIL: return "UNTIL " + value(n->arg);
        // WAIT needs its own case here: statement hands a WAIT back to value, and through the
        // default the two would call each other without end.
        case TOK_WAIT: return "WAIT " + value(n->arg);
        default: return statement(n);
        }
    }
    std::string items(const ScriptNode* first) {
        std::string out;
        // Commas are nodes of the list too, so READ a, b gives " a , b", while TYPE "a" b shows no
        // comma.
        for (const ScriptNode* i = first; i; i = i->next) out += " " + value(i);
        return out;
    }
    std::string statement(const ScriptNode* n) {
        std::string label = labels_.count(n) ? labels_[n] : "";
        switch (n->op) {
        case OP_NOP: return label + id(n);
        case TOK_ASSIGN: return label + value(n->arg) + " = " + value(n->arg2);
        case TOK_GOTO: return label + "GOTO " + value(n->arg);
        case TOK_TIMEOUT: return label + "TIMEOUT " + value(n->arg);
        case TOK_OPEN: return label + "OPEN " + value(n->arg);
        case TOK_WAIT: return label + value(n);
        case TOK_KIV: case TOK_ECHO: case TOK_TYPE: case TOK_READ:
            return label + token_name(n->op) + items(n->arg);
        // The target may get its number here, before the walk reaches it. In IF MATCH "ok" THEN
        // EXIT; END IF; the end node becomes [2] at the EXIT, so the join after the IF is [3] and
        // the text ends in "[3]; [2]".
        case TOK_REPEAT: case TOK_EXIT: return label + token_name(n->op) + "->" + id(n->arg);
        case TOK_QUIT: case TOK_CLOSE: return label + token_name(n->op);
        case TOK_IF: {
            const ScriptNode* end = if_end(n);
            std::string out = label + "IF " + value(n->arg) + " THEN {" + chain(n->arg2, end) + "} ELSE {" +
                              chain(n->next, end) + "}";
            return out;
        }
        default: return label + "op" + std::to_string(n->op);
        }
    }
    // The node where the THEN and ELSE parts meet.
    const ScriptNode* if_end(const ScriptNode* n) {
        std::set<const ScriptNode*> then_nodes;
        // insert reports a node already in the set, which ends the walk if the nodes run in a
        // circle.
        for (const ScriptNode* p = n->arg2; p && then_nodes.insert(p).second; p = follow(p)) {}
        // The first node on the ELSE side that the THEN side also reaches is the join. Without an
        // ELSE part, n->next is the join itself, so it matches at once and the text shows ELSE {}.
        for (const ScriptNode* p = n->next; p; p = follow(p))
            if (then_nodes.count(p)) return p;
        return nullptr;
    }
    // An inner IF is stepped over to its own join, so the nodes inside its branches never count as
    // part of the outer path. if_end and follow call each other once per level of nesting.
    const ScriptNode* follow(const ScriptNode* n) { return n->op == TOK_IF ? if_end(n) : n->next; }
    std::string chain(const ScriptNode* from, const ScriptNode* stop) {
        std::string out;
        std::set<const ScriptNode*> seen;
        for (const ScriptNode* p = from; p && p != stop; ) {
            // A node met twice in one chain ends the text with " ...", so a circular graph gives a
            // failed comparison and not an endless loop.
            if (!seen.insert(p).second) return out + " ...";
            if (!out.empty()) out += "; ";
            out += statement(p);
            if (p->op == TOK_IF) {
                p = if_end(p);
                if (!p) break;
                // A join that is also the stop node belongs to the enclosing IF, which prints it
                // after its closing brace. Otherwise the join is printed here as a bare [n] and
                // the walk goes on behind it: in the ELSE IF case the inner join [2] stands inside
                // the braces and the outer one, [3], after them.
                if (p == stop) break;
                out += "; " + id(p);
                p = p->next;
                continue;
            }
            p = p->next;
        }
        return out;
    }
    std::map<const ScriptNode*, int> ids_;
    std::map<const ScriptNode*, std::string> labels_;
};

class Compiler : public ScriptTest {
protected:
    // The graph of a script that compiles, or "errors:" and the rows shown.
    std::string compile(const std::string& source) {
        // The tables compile many scripts in one test, so the screen is cleared and the cursor
        // sent home first; otherwise shown_rows would still hold messages of the case before.
        emu_erase_screen();
        emu_goto(1, 1);
        if (!script_compile("t.SCR", source_file(source))) {
            std::string out = "errors:";
            for (const std::string& r : shown_rows()) out += " | " + r;
            return out;
        }
        // The text has to be built before script_context_end, since GraphText reads the nodes
        // through the context.
        std::string text = GraphText(script_context()).text;
        script_context_end();
        return text;
    }
};

// Each expected text opens with the start node [1] and closes with the end node. Numbers print in
// decimal, so 0700 shows as 700 and an octal reading, 448, would fail. The text leaves some things
// out: OPEN shows its file name but not the direction, and GOTO shows the label's name, not the
// node it leads to.
TEST_F(Compiler, BuildsTheGraph) {
    struct Case {
        const char* source;
        const char* graph;
    } cases[] = {
        {"x = 5;", "[1]; x = 5; [2]"},
        {"x = \"a^M\"; y = x;", "[1]; x = \"a\r\"; y = x; [2]"},
        {"WAIT 10 FOR \"ogin:\";", "[1]; WAIT FOR \"ogin:\" count 10; [2]"},
        {"WAIT FOR \"x\"; WAIT 5; WAIT UNTIL 0700; WAIT n;",
         "[1]; WAIT FOR \"x\"; WAIT 5; WAIT UNTIL 700; WAIT n; [2]"},
        {"TIMEOUT 20; OPEN \"f.txt\" TO READ; READ a, b; CLOSE; QUIT;",
         "[1]; TIMEOUT 20; OPEN \"f.txt\"; READ a , b; CLOSE; QUIT; [2]"},
        {"ECHO \"a\", \"b\"; TYPE \"a\" b; KIV \"SET BaudRate 1200\";",
         "[1]; ECHO \"a\" , \"b\"; TYPE \"a\" b; KIV \"SET BaudRate 1200\"; [2]"},
        {"IF a == \"yes\" THEN ECHO \"ok\"; END IF; QUIT;",
         "[1]; IF a == \"yes\" THEN {ECHO \"ok\"} ELSE {}; [2]; QUIT; [3]"},
        {"IF a THEN ECHO \"1\"; ELSE ECHO \"2\"; END IF;", "[1]; IF a THEN {ECHO \"1\"} ELSE {ECHO \"2\"}; [2]; [3]"},
        // ELSE IF and ELSIF are the same: one END IF closes both.
        {"IF a THEN x = 1; ELSE IF b THEN x = 2; END IF;",
         "[1]; IF a THEN {x = 1} ELSE {IF b THEN {x = 2} ELSE {}; [2]}; [3]; [4]"},
        {"IF a THEN x = 1; ELSIF b THEN x = 2; END IF;",
         "[1]; IF a THEN {x = 1} ELSE {IF b THEN {x = 2} ELSE {}; [2]}; [3]; [4]"},
        {"IF NOT EOF THEN READ a; END IF;", "[1]; IF NOT EOF THEN {READ a} ELSE {}; [2]; [3]"},
        {"IF MATCH \"ok\" THEN EXIT; END IF;", "[1]; IF MATCH \"ok\" THEN {EXIT->[2]} ELSE {}; [3]; [2]"},
        {"IF WAIT 5 FOR \"x\" THEN QUIT; END IF;", "[1]; IF WAIT FOR \"x\" count 5 THEN {QUIT} ELSE {}; [2]; [3]"},
        {"LOOP ECHO \"a\"; EXIT; END LOOP;", "[1]; [2]; ECHO \"a\"; EXIT->[3]; REPEAT->[2]; [3]; [4]"},
        // At the top level REPEAT starts the script again and EXIT ends it.
        {"ECHO \"a\"; REPEAT; EXIT;", "[1]; ECHO \"a\"; REPEAT->[1]; EXIT->[2]; [2]"},
        {"again: TYPE \"x^M\"; GOTO again;", "[1]; again: TYPE \"x\r\"; GOTO again; [2]"},
        {"GOTO later; later: x = 1;", "[1]; GOTO later; later: x = 1; [2]"},
        {"a: b: QUIT; GOTO b;", "[1]; a: b: QUIT; GOTO b; [2]"},
        {"p1 = \"x\"; ECHO P1;", "[1]; p1 = \"x\"; ECHO p1; [2]"},   // names ignore case; the first spelling stays
        {"ECHO \"#[f1]##^^#65\";", "[1]; ECHO \"\xBB#^A\"; [2]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(compile(c.source), c.graph);
    }
}

TEST_F(Compiler, ListsTheFirstErrorOfEachLine) {
    struct Case {
        const char* source;
        const char* shown;
    } cases[] = {
        {"IF a == \"yes\" THEN ECHO \"ok\" END IF;", "?? Line 1: Missing ;."},
        {"x := 5;", "?? Line 1: Syntax error before :."},
        {"5 = x;", "?? Line 1: Error: variable required before :="},
        {"x = QUIT;", "?? Line 1: Error: invalid value"},
        {"GOTO nowhere;", "?? Line 1: Undefined label: nowhere."},
        {"GOTO 5;", "?? Line 1: Error: bad label"},
        {"5: QUIT;", "?? Line 1: Error: bad label"},
        {"a: QUIT;\na: QUIT;", "?? Line 2: Duplicate label a."},
        {"-- nothing but a comment", "?? Line 1: Error: invalid statement"},
        {"x;", "?? Line 1: Error: invalid statement"},
        {"IF 5 THEN QUIT; END IF;", "?? Line 1: Error: invalid conditional test"},
        {"NOT \"a\";", "?? Line 1: Error: invalid conditional test"},
        {"TIMEOUT \"a\";", "?? Line 1: Error: number required"},
        {"OPEN 5 TO READ;", "?? Line 1: Error: string required"},
        {"OPEN \"f\" READ;", "?? Line 1: Missing TO."},
        {"MATCH 5;", "?? Line 1: Error: string required"},
        {"READ a, \"b\";", "?? Line 1: Error: variable names required after READ"},
        {"WAIT \"x\";", "?? Line 1: Error: invalid expression after WAIT"},
        {"WAIT \"a\" FOR \"x\";", "?? Line 1: Error: number required before FOR"},
        {"ECHO 5;", "?? Line 1: Error: string required"},
        {"QUIT;\nEND;", "?? Line 2: Missing End of File."},
        {"LOOP QUIT;", "?? Line 1: Missing END."},
        {"IF a THEN QUIT; END LOOP;", "?? Line 1: Missing IF."},
        {"THEN;", "?? Line 1: Syntax error before End of File."},
        {"x = 1;;", "?? Line 1: Syntax error before ;."},
        {"ECHO \"a\"; x", "?? Line 1: Error: invalid statement"},
        {"x = 5", "?? Line 1: Missing ;."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // compile joins every row shown with " | ", so an exact match also proves that no second
        // message followed.
        EXPECT_EQ(compile(c.source), std::string("errors: | -- Errors in script t.SCR: | ") + c.shown);
    }
}

TEST_F(Compiler, GoesOnAfterAnErrorAndShowsOneLineEach) {
    // Each of these lines holds a fault, some two; the list keeps one per line, and the
    // statements between them still get checked.
    std::string source =
        "x := 5;\n"
        "ECHO \"fine\";\n"
        "5 = x; $\n"
        "WAIT \"x\";\n"
        "IF 5 THEN ECHO 6; END IF;\n"
        "ECHO \"a\", 5;\n"
        "GOTO nowhere;\n";
    EXPECT_EQ(compile(source),
              "errors: | -- Errors in script t.SCR: | ?? Line 1: Syntax error before :."
              " | ?? Line 3: Error: variable required before := | ?? Line 4: Error: invalid expression after WAIT"
              " | ?? Line 5: Error: invalid conditional test | ?? Line 6: Error: string required"
              " | ?? Line 7: Undefined label: nowhere.");
}

// The nesting cases fix how deep a script may go: 200 open LOOPs pass and the 201st is refused,
// while IF already fails on the 100th. Changing the compiler's depth limit means changing these
// line numbers.
TEST_F(Compiler, HostileSourcesGetAClearAnswer) {
    struct Case {
        std::string source;
        std::string shown;
    } cases[] = {
        {std::string(5000, '(') , "?? Line 1: ?? Invalid character: ("},
        {[] { std::string s; for (int i = 0; i < 1000; i++) s += "NOT "; return "IF " + s + "a THEN QUIT; END IF;"; }(),
         "?? Line 1: Error: nesting too deep"},
        {[] { std::string s; for (int i = 0; i < 500; i++) s += "IF a THEN\n"; return s; }(),
         "?? Line 100: Error: nesting too deep"},
        {[] { std::string s; for (int i = 0; i < 500; i++) s += "LOOP\n"; return s; }(),
         "?? Line 201: Error: nesting too deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.substr(0, 40));
        std::string out = compile(c.source);
        // The heading and its separators take 39 characters, so the first error starts at index
        // 39. Searching from 40 finds the " | " behind that error, and any later errors are cut
        // off; with none, find gives npos and the whole text is compared.
        EXPECT_EQ(out.substr(0, out.find(" | ", 40)), "errors: | -- Errors in script t.SCR: | " + c.shown);
    }
}

TEST_F(Compiler, ATenMegabyteScriptRunsOutOfMemoryAndDoesNotRun) {
    std::string source;
    while (source.size() < 10 * 1000 * 1000) source += "ECHO \"a line of the script\";\n";
    // The source is 344828 lines of 29 bytes, just over ten million bytes, and each line is valid,
    // so only its size can make it fail.
    EXPECT_EQ(run_script(source), 1);
    std::vector<std::string> rows = shown_rows();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], "-- Errors in script t.SCR:");
    // Cutting at the first colon drops the line number, so the test does not depend on where
    // memory ran out.
    EXPECT_EQ(rows[1].substr(rows[1].find(':')), ": Out of memory.");
    EXPECT_EQ(line->sent, "");
    EXPECT_EQ(script_context().pool, nullptr);
}

TEST_F(Compiler, TheErrorListGoesThroughThePagerInCommandMode) {
    term_state().command_display = 1;
    cmd_enter();
    std::string source;
    for (int i = 0; i < 30; i++) source += "v" + std::to_string(i) + " := 1;\n";
    std::vector<std::string> at_more;
    // The prompt is gone once the list ends, so row 25 is copied while the pager takes its first
    // key.
    host.console.on_key = [&](uint16_t) { if (at_more.empty()) at_more.push_back(host.row_trimmed(25)); };
    // The key is queued beforehand because script_compile does not return until the pager has been
    // answered.
    keys(" ");   // the next page
    EXPECT_FALSE(script_compile("t.SCR", source_file(source)));
    ASSERT_EQ(at_more.size(), 1u);
    EXPECT_EQ(at_more[0], " -MORE- Press [Space] for next page, [Enter] for next line, [Esc] to quit.");
    // The second page: lines 22 to 30 of the list (the heading took a line of the first).
    EXPECT_EQ(row(3), "?? Line 22: Syntax error before :.");
    EXPECT_EQ(row(11), "?? Line 30: Syntax error before :.");
    cmd_leave();
}

TEST_F(Compiler, QuittingThePagerEndsTheList) {
    term_state().command_display = 1;
    cmd_enter();
    std::string source;
    // With the heading this makes 61 rows, enough for more than one prompt if Esc did not end the
    // list.
    for (int i = 0; i < 60; i++) source += "v" + std::to_string(i) + " := 1;\n";
    keys("\x1b");
    EXPECT_FALSE(script_compile("t.SCR", source_file(source)));
    EXPECT_EQ(host.console.keys_left(), 0u);   // asked once, then no more
    // The last line shown is the 21st of the list (the rule below it scrolled it up a row).
    EXPECT_EQ(row(23), "?? Line 21: Syntax error before :.");
    cmd_leave();
}

}  // namespace
