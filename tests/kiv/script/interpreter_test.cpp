#include "tests/kiv/script/script_fixture.h"

#include "kiv/command/settings_table.h"
#include "kiv/core/status_line.h"
#include "kiv/core/video.h"

#include <algorithm>

namespace {

using script_test::ScriptTest;

class Interpreter : public ScriptTest {
protected:
    // The terminal window's text, its rows joined by '|'.
    std::string window() {
        std::string out;
        for (const std::string& r : shown_rows()) out += (out.empty() ? "" : "|") + r;
        return out;
    }
    int64_t elapsed(int64_t since) const { return clock.now - since; }
};

TEST_F(Interpreter, StatementsAndValues) {
    struct Case {
        const char* source;
        const char* parameters;
        const char* shown;   // the terminal window afterwards
        const char* sent;    // what went out on the line
    } cases[] = {
        {"ECHO \"a\", \"b\";", "", "a,b", ""},
        {"TYPE \"a\", \"b\";", "", "", "ab"},
        {"y = 5; TYPE \"x^M\", y;", "", "", "x\r5"},
        {"x = 5; ECHO x, \"-\";", "", "5,-", ""},
        // A value without a value leaves the variable as it was; the condition is false.
        {"x = \"old\"; x = y; ECHO x;", "", "old", ""},
        {"IF y THEN ECHO \"t\"; ELSE ECHO \"f\"; END IF;", "", "f", ""},
        {"y = \"\"; IF y THEN ECHO \"t\"; ELSE ECHO \"f\"; END IF;", "", "f", ""},
        {"TYPE y;", "", " ?? y is undefined", ""},
        {"ECHO y;", "", "<no value>", ""},
        // Parameters are words; quotes are not special in them.
        {"ECHO P1, P2, P3; IF P4 THEN ECHO \"4\"; END IF;", "one \"two three\"", "one,\"two,three\"", ""},
        {"IF p1 == \"ONE\" THEN ECHO \"same\"; END IF;", "one", "same", ""},
        {"IF NOT a == \"b\" THEN ECHO \"differ\"; END IF;", "", "differ", ""},
        {"x = \"abc\"; WAIT x;", "", " ?? Not a number: abc", ""},
        {"x = \"12ab\"; TIMEOUT x; ECHO \"t\";", "", "t", ""},
        {"WAIT UNTIL 2400;", "", " ?? Invalid time: 2400.", ""},
        {"WAIT UNTIL 1260;", "", " ?? Invalid time: 1260.", ""},
        {"IF WAIT UNTIL 1260 THEN ECHO \"y\"; ELSE ECHO \"n\"; END IF;", "", " ?? Invalid time: 1260.|n", ""},
        {"IF EOF THEN ECHO \"no file\"; END IF;", "", "no file", ""},
        {"OPEN y TO READ;", "", " ?? No file name.", ""},
        {"OPEN \"nothere.txt\" TO READ;", "", " ?? Unable to read nothere.txt", ""},
        {"READ a; ECHO \"[\", a, \"]\";", "", "[,,]", ""},
        {"QUIT; ECHO \"never\";", "", "", ""},
        {"ECHO \"1\"; EXIT; ECHO \"never\";", "", "1", ""},
        {"IF x THEN ECHO \"2\"; QUIT; END IF; x = \"1\"; ECHO \"1\"; REPEAT; ECHO \"never\";", "", "12", ""},
        {"n = \"\"; LOOP IF n == \"xxx\" THEN EXIT; END IF; ECHO \"x\"; IF n == \"xx\" THEN n = \"xxx\"; "
         "ELSIF n == \"x\" THEN n = \"xx\"; ELSE n = \"x\"; END IF; END LOOP; ECHO \"!\";",
         "", "xxx!", ""},
        {"GOTO b; a: ECHO \"a\"; QUIT; b: ECHO \"b\"; GOTO a;", "", "ba", ""},
        {"lbl: x = \"once\"; IF y THEN QUIT; END IF; y = x; GOTO lbl;", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        emu_erase_screen();
        emu_goto(1, 1);
        line->sent.clear();
        EXPECT_EQ(run_script(c.source, c.parameters), -1);
        EXPECT_EQ(window(), c.shown);
        EXPECT_EQ(line->sent, c.sent);
        EXPECT_EQ(term_state().script_depth, 0);
        EXPECT_EQ(script_context().pool, nullptr);
    }
}

TEST_F(Interpreter, ReadTakesWordsQuotedStringsAndTheRestOfTheLine) {
    ScratchDir dir;
    dir.write("f.txt", "x \"y z\" more words\n  one  two three  \n\"a \"\"q\"\"\" b\nlast");
    run_script("OPEN \"f.txt\" TO READ;"
               "READ a, b; ECHO \"[\", a, \"|\", b, \"]^M^J\";"
               "READ a, b; ECHO \"[\", a, \"|\", b, \"]^M^J\";"
               "READ a b; ECHO \"[\", a, \"|\", b, \"]^M^J\";"
               "READ a; IF EOF THEN ECHO \"early\"; END IF; ECHO \"[\", a, \"]^M^J\";"
               "READ a, b; IF EOF THEN ECHO \"eof\"; END IF; ECHO \"[\", a, \"|\", b, \"]\";");
    EXPECT_EQ(shown_rows(), (std::vector<std::string>{"[,x,|,y z,]", "[,one,|,two three  ,]", "[,a \"q\",|,b,]",
                                                      "[,last,]", "eof[,,|,,]"}));
}

// A DOS name finds its file whatever the case on disk; a line of exactly 132 characters
// ends with its line end, a CR LF as well as a LF.
TEST_F(Interpreter, ReadFindsItsFileInAnyCaseAndAFullLineEndsWithItsLineEnd) {
    ScratchDir dir;
    dir.write("Data.TXT", std::string(132, 'x') + "\r\nnext\n");
    run_script("OPEN \"data.txt\" TO READ; READ a; READ b; ECHO \"[\", b, \"]\";");
    EXPECT_EQ(window(), "[,next,]");
}

TEST_F(Interpreter, ReadOpensOnlyOneFileAtATimeAndCloseEndsIt) {
    ScratchDir dir;
    dir.write("f.txt", "1\n2\n");
    run_script("OPEN \"f.txt\" TO READ; OPEN \"f.txt\" TO READ; READ a; CLOSE; IF EOF THEN ECHO a; END IF;"
               "OPEN \"f\" TO READ;");
    EXPECT_EQ(window(), " ?? Already reading a file.|1 ?? Unable to read f");
}

TEST_F(Interpreter, WaitForMatchesReceivedTextIgnoringCase) {
    line->send_after(200, "junk CoNnEcT");
    int64_t start = clock.now;
    run_script("IF WAIT 5 FOR \"connect\" THEN ECHO \"yes\"; ELSE ECHO \"no\"; END IF;");
    EXPECT_NE(window().find("yes"), std::string::npos);
    // Seen the moment its last byte came, not at the end of a tenth.
    EXPECT_EQ(elapsed(start), 200);

    emu_erase_screen();
    emu_goto(1, 1);
    serial_driver().rx_history = 0;   // as a byte sent would
    start = clock.now;
    run_script("IF WAIT 5 FOR \"connect\" THEN ECHO \"yes\"; ELSE ECHO \"no\"; END IF;");
    EXPECT_EQ(window(), "no");
    EXPECT_EQ(elapsed(start), 500);

    start = clock.now;
    run_script("WAIT FOR \"x\";");
    EXPECT_EQ(elapsed(start), 32767 * 100);
    start = clock.now;
    run_script("WAIT 0 FOR \"x\"; WAIT FOR \"\";");
    EXPECT_EQ(elapsed(start), 32767 * 100);   // 0 is no count; the empty string is there at once
}

TEST_F(Interpreter, MatchSeesOnlyWhatCameAfterTheLastByteSent) {
    line->send_after(10, "login:");
    run_script("WAIT 1; IF MATCH \"LOGIN:\" THEN ECHO \"1\"; END IF; TYPE \"u\";"
               "IF MATCH \"login:\" THEN ECHO \"2\"; END IF;");
    EXPECT_EQ(window(), "login:1");
}

TEST_F(Interpreter, TimeoutWaitsForSilence) {
    int64_t start = clock.now;
    run_script("TIMEOUT 20;");
    EXPECT_EQ(elapsed(start), 2100);

    // A steady stream keeps it waiting; it ends 2.1 s after the last character.
    line->stream(50, 60);
    start = clock.now;
    run_script("TIMEOUT 20;");
    EXPECT_EQ(elapsed(start), 60 * 50 + 2100);
}

TEST_F(Interpreter, WaitAndWaitUntilTakeTheirTime) {
    int64_t start = clock.now;
    run_script("WAIT 7;");
    EXPECT_EQ(elapsed(start), 700);

    // 09:00 now: 07:00 has passed (no wrap at midnight), 09:02 is two minutes away.
    start = clock.now;
    run_script("WAIT UNTIL 0700;");
    EXPECT_EQ(elapsed(start), 0);
    run_script("WAIT UNTIL 0902;");
    pc::TimeOfDay t = clock.time_of_day();
    EXPECT_EQ(t.hour * 60 + t.minute, 9 * 60 + 2);
    EXPECT_EQ(t.second, 0);
    EXPECT_LE(t.hundredths, 20);
    EXPECT_NE(window().find("Time is 09:01 Waiting until 09:02."), std::string::npos) << window();
}

TEST_F(Interpreter, WaitUntilBlanksTheRestOfItsOwnLineOnEveryTerminal) {
    // The PC and Debug terminals write through the console's cursor, the VT ones through
    // the emulation's: the line that shows the time is the one blanked either way.
    for (const char* type : {"VT100", "PC"}) {
        SCOPED_TRACE(type);
        run_script(std::string("KIV \"SET Terminal ") + type + "\"; ECHO \"^M^J^M^J\", \"" + std::string(75, 'Z') +
                   "\"; WAIT UNTIL 0902;");
        std::string shown = window();
        size_t at = shown.find("Time is 09:01 Waiting until 09:02.");
        ASSERT_NE(at, std::string::npos) << shown;
        EXPECT_EQ(shown.find('Z', at), std::string::npos) << shown;
        clock.now = 9 * 3600 * 1000;
    }
}

TEST_F(Interpreter, TypeIsPacedByTheEcho) {
    line->answer("a", "a", 30);
    line->answer("b", "b", 30);
    int64_t start = clock.now;
    run_script("TYPE \"abc\";");
    EXPECT_EQ(line->sent, "abc");
    // a and b are echoed after 30 ms; c is not, so its wait lasts the full 0.2 s.
    EXPECT_EQ(elapsed(start), 30 + 30 + 200);
}

TEST_F(Interpreter, KivTypesOneCommandIntoCommandMode) {
    run_script("KIV \"SET BaudRate 1200\"; KIV \"SET SendNL ^M\"; KIV \"SET\", \"Flow ON\";");
    EXPECT_EQ(settings().baud_rate, 3);
    EXPECT_EQ(line->divisor_, 96);
    EXPECT_EQ(settings().send_nl, "\r");
    EXPECT_EQ(settings().flow, FLOW_ON);
    EXPECT_EQ(line->sent, "");   // nothing of the command lines went to the line
    EXPECT_FALSE(command_mode().shown);

    // A command line whose keys cannot all wait in the queue is refused, not sent.
    std::string controls;
    for (int i = 0; i < 125; i++) controls += "^A";
    run_script("KIV \"SET GetEOF " + controls + "\";");
    EXPECT_EQ(line->sent, "");
    EXPECT_NE(window().find("?? Keyboard buffer full"), std::string::npos);
    EXPECT_EQ(settings().get_eof, std::nullopt);
}

TEST_F(Interpreter, KivRunsItsOwnCommandLineWhateverWaitsInTheQueue) {
    // F2 typed while the script runs sends "hi" and CR, a byte a pass: most of it still
    // waits to go out when the next statement types its command line behind it.
    run_script("KIV \"DEFINE #[f2] hi^M\";");
    host.console.push_word(0x3C00);
    run_script("KIV \"SET BaudRate 1200\";");
    EXPECT_EQ(settings().baud_rate, 3);
    EXPECT_EQ(line->sent, "hi\r");

    // What one statement's command leaves of its line is not the next one's command.
    line->sent.clear();
    run_script("KIV \"SET Duplex full\", \"SET Flow ON\"; KIV \"SET Duplex half\";");
    EXPECT_EQ(settings().flow, FLOW_OFF);
    EXPECT_EQ(settings().duplex, DUPLEX_HALF);
}

TEST_F(Interpreter, TraceShowsEachStatement) {
    settings().trace = TRACE_ON;
    run_script("x = 5; ECHO \"a^M\", x; IF x == \"5\" THEN GOTO l; END IF; l: WAIT 2 FOR \"z\"; CLOSE;");
    EXPECT_EQ(shown_rows(), (std::vector<std::string>{
                                " -- x = 5",
                                " -- ECHO a^M , 5",
                                ",5 -- IF 5 == 5",   // ECHO adds no line end; its CR went back
                                " -- GOTO l",
                                " -- WAIT 2 FOR z",
                                " -- CLOSE",
                            }));
}

TEST_F(Interpreter, TheCompletionNoticeStandsWhereThereIsNoStatusLine) {
    run_script("KIV \"SET Terminal PC\"; ECHO \"^Mhi\";", "", "login.SCR");
    std::string row25 = host.row_text(25);
    EXPECT_EQ(row25.substr(59, 20), "login.SCR completed.");   // its last character in column 79
    EXPECT_EQ(row25.substr(0, 59), std::string(59, ' '));     // no dots of the VT100 status line
    // The cursor goes back behind what the script showed, where received text goes on.
    EXPECT_EQ(vid_where() & 0xFF, 2);
    EXPECT_LT(vid_where() >> 8, 24);
    run_script("QUIT; ECHO \"never\";", "", "quit.SCR");   // QUIT ends it the same way
    EXPECT_EQ(host.row_text(25).substr(60, 19), "quit.SCR completed.");
    settings().terminal = TERM_VT100;
    term_set_type(TERM_VT100);
    status_line_update();
    run_script("ECHO \"hi\";", "", "other.SCR");
    EXPECT_EQ(host.row_text(25).find("completed"), std::string::npos);
}

TEST_F(Interpreter, TheStatusLineNamesTheScriptWhileItRuns) {
    std::string during;
    line->on_write = [&] { during = host.row_trimmed(25); };
    run_script("TYPE \"x\";", "", "login.SCR");
    EXPECT_EQ(during.substr(0, 24), "\xFA\xFA\xFAPerforming login.SCR ");
    EXPECT_EQ(host.row_trimmed(25), std::string(80, '\xFA'));
}

TEST_F(Interpreter, HomeAndStopReachARunawayScript) {
    // Home opens command mode in the middle of the loop; Stop Script (the default of
    // Stop) ends the script and leaves command mode.
    key_word(0x4700);   // Home
    bool shown = false;
    host.console.on_key = [&](uint16_t) { shown = shown || (command_mode().shown && row(2).rfind("<Kiv>:", 0) == 0); };
    keys("st \r");
    EXPECT_EQ(run_script("again: GOTO again;", "", "loop.SCR"), -1);
    EXPECT_TRUE(shown);
    EXPECT_EQ(term_state().script_depth, 0);
    EXPECT_EQ(host.console.keys_left(), 0u);
}

TEST_F(Interpreter, StopEndsAWaitAtItsNextStep) {
    key_word(0x4700);
    keys("st \r");
    line->send_after(5000, "x");
    int64_t start = clock.now;
    run_script("WAIT FOR \"never\"; ECHO \"after\";");
    EXPECT_LT(elapsed(start), 6000);
    EXPECT_EQ(window().find("after"), std::string::npos);
}

TEST_F(Interpreter, NestedScriptsHaveTheirOwnVariablesAndFile) {
    ScratchDir dir;
    dir.write("inner.SCR", "ECHO \"<\", x, \">\"; x = \"inner\"; OPEN \"f.txt\" TO READ; READ l; ECHO l;");
    dir.write("f.txt", "from inner\nsecond\n");
    run_script("x = \"outer\"; OPEN \"f.txt\" TO READ; KIV \"PERFORM inner\", \"\"; READ l; ECHO \"/\", x, \"/\", l;");
    EXPECT_EQ(window(), "<,<no value>,>from inner/,outer,/,from inner");
    EXPECT_EQ(term_state().script_depth, 0);
}

TEST_F(Interpreter, AScriptThatPerformsItselfStopsAtTheDepthLimit) {
    ScratchDir dir;
    dir.write("self.SCR", "ECHO \"+\"; KIV \"PERFORM self\", \"\";");
    run_script("KIV \"PERFORM self\", \"\";");
    std::string w = window();
    EXPECT_EQ(std::count(w.begin(), w.end(), '+'), SCRIPT_DEPTH_MAX - 1);
    EXPECT_NE(w.find("?? Scripts nested too deeply: self.SCR not performed."), std::string::npos) << w;
    EXPECT_EQ(term_state().script_depth, 0);
    EXPECT_EQ(script_context().pool, nullptr);
}

TEST_F(Interpreter, PerformCommandTakesTheScriptAndItsParameters) {
    ScratchDir dir;
    dir.write("dial.SCR", "ECHO P1, P2;");
    term_state().command_display = 1;
    cmd_enter();
    keys("dial.txt a b\r");
    EXPECT_EQ(perform_command(6), -1);
    EXPECT_FALSE(command_mode().shown);
    EXPECT_NE(window().find("a,b"), std::string::npos);

    term_state().command_display = 1;
    cmd_enter();
    keys("nothere\r");
    EXPECT_EQ(perform_command(6), 1);
    EXPECT_EQ(row(1), "?? Unable to open local file nothere.SCR.");
    keys("dial \x1b");
    EXPECT_EQ(perform_command(6), 1);
    cmd_leave();

    // Linux names keep their case: a script saved as low.scr is found too.
    dir.write("low.scr", "ECHO \"it ran\";");
    term_state().command_display = 1;
    cmd_enter();
    keys("low\r\r");
    EXPECT_EQ(perform_command(6), -1);
    EXPECT_NE(window().find("it ran"), std::string::npos);
}

}  // namespace
