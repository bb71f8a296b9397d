// Scripts in the real kiv binary, in a real terminal (tmux), against a host that is a
// small shell script on kiv's COM1 (an exec: line).
#include "tests/support/tmux_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using test_support::shell_quote;
using test_support::TmuxSession;

namespace {

// Gives each test a scratch directory and a tmux session whose shell starts in it. A test writes
// its host and scripts there as files, calls start(), then types keys and looks at the screen or
// at files left in the directory. kiv runs on its own time, so a test has to wait for a text or a
// file before it checks what should follow from it.
class ScriptsInTmux : public ::testing::Test {
protected:
    void SetUp() override {
        const char* bin = std::getenv("KIV_BIN");
        // The skip returns from here with dir still empty. TearDown runs even so, which is why it
        // tests dir before removing anything.
        if (!bin || !*bin) GTEST_SKIP() << "KIV_BIN is not set";
        kiv = bin;
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kiv_script_e2e_XXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override {
        // The session goes first, because its shell and the programs started from it work inside
        // the directory.
        session.reset();
        if (!dir.empty()) fs::remove_all(dir);
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    // A file that does not exist yet reads as an empty string, and the loops that poll for a saved
    // script rely on that.
    std::string read(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void start(const std::string& host, const std::string& arguments) {
        session = std::make_unique<TmuxSession>("PS1='$ ' sh", dir.string());
        // The arguments are left unquoted so that the shell splits them into words, while the
        // exec: line is quoted to stay one value. The typed line itself contains "KIV-EXIT=$?", so
        // a wait for "KIV-EXIT=0" matches only the output printed after kiv has ended.
        session->send("KIV_COM1=" + shell_quote("exec:sh " + host) + " " + shell_quote(kiv) + " " + arguments +
                          "; echo KIV-EXIT=$?",
                      true);
        session->send("Enter");
    }
    std::string kiv;
    fs::path dir;
    std::unique_ptr<TmuxSession> session;
};

// The host: a login, a password, then a prompt for each line, all written down.
constexpr char LOGIN_HOST[] =
    "printf 'Welcome\\r\\nlogin: '\n"
    "read user\n"
    "stty -echo; printf 'Password: '; read pass; stty echo\n"
    "printf '\\r\\n'\n"
    "echo \"user=$user pass=$pass\" > got.txt\n"
    "while printf '$ '; read line; do echo \"$line\" >> got.txt; done\n";

constexpr char LOGIN_SCRIPT[] =
    "-- Log in with the user and password given on the command line, then type a file.\n"
    "IF NOT WAIT 50 FOR \"login:\" THEN ECHO \"no login prompt\"; QUIT; END IF;\n"
    "TYPE P1, \"^M\";\n"
    "WAIT 50 FOR \"Password:\";\n"
    "TYPE P2, \"^M\";\n"
    "OPEN \"lines.txt\" TO READ;\n"
    "LOOP\n"
    "  WAIT 50 FOR \"$ \";\n"
    "  READ line;\n"
    "  IF EOF THEN EXIT; END IF;\n"
    "  TYPE line, \"^M\";\n"
    "END LOOP;\n"
    "KIV \"SET BaudRate 1200\";\n"
    "KIV \"SET Terminal PC\";\n";

TEST_F(ScriptsInTmux, ALoginScriptFromTheCommandLineTypesItsParametersAndAFile) {
    write("host.sh", LOGIN_HOST);
    write("login.scr", LOGIN_SCRIPT);
    // Four kinds of line: a plain one, one with quotes and a CR LF, an empty one, and a last one
    // without a line end. READ with a single variable takes each of them whole.
    write("lines.txt", "first line\nsecond \"quoted\" line\r\n\nlast one");
    start("host.sh", "com1 login.scr user secret");
    // got.txt is complete once the notice shows: after typing the last line the script waits for
    // another prompt, which the host prints after writing that line down, and only then does READ
    // meet the end of the file.
    ASSERT_TRUE(session->wait_for("login.scr completed.", 60)) << session->capture();
    EXPECT_EQ(read("got.txt"), "user=user pass=secret\nfirst line\nsecond \"quoted\" line\n\nlast one\n");
    // The notice ends one column before the right edge of line 25.
    std::istringstream screen(session->capture());
    std::string text, last;
    while (std::getline(screen, text)) last = text;
    // 20 is the length of "login.scr completed.", so end is the byte just behind the notice.
    size_t end = last.find("login.scr completed.") + 20;
    int column = 0;
    // Bytes are not columns in UTF-8. Continuation bytes have the top bits 10 and are skipped, so
    // a three-byte line-drawing character counts as one column.
    for (size_t i = 0; i < end && i < last.size(); i++)
        if ((static_cast<unsigned char>(last[i]) & 0xC0) != 0x80) column++;
    EXPECT_EQ(column, 79) << last;
    // The password was part of the command typed into the shell, and the host reads it with echo
    // off; neither may leave it on the screen.
    EXPECT_EQ(session->capture().find("secret"), std::string::npos);
    // The KIV statement set the speed: List Status shows it.
    session->send("Home");
    ASSERT_TRUE(session->wait_for("<Kiv>:")) << session->capture();
    session->send("Enter");
    session->send("Enter");
    EXPECT_TRUE(session->wait_for("BaudRate     1200")) << session->capture();
    session->send("Escape");
    session->send("Home");
    session->send("q ", true);
    session->send("y", true);
    session->send("Enter");
    EXPECT_TRUE(session->wait_for("KIV-EXIT=0")) << session->capture();
}

TEST_F(ScriptsInTmux, ASilentHostTakesTheTimeoutBranch) {
    write("silent.sh", "sleep 30\n");
    write("quiet.scr",
          "TIMEOUT 5;\n"
          "IF WAIT 10 FOR \"login:\" THEN ECHO \"prompted\"; ELSE ECHO \"no answer within a second\"; END IF;\n");
    // Taken before kiv starts, so start-up time can only lengthen the measured span and the lower
    // bound below still holds.
    auto start_time = std::chrono::steady_clock::now();
    start("silent.sh", "quiet");
    ASSERT_TRUE(session->wait_for("no answer within a second", 30)) << session->capture();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_time).count();
    EXPECT_GE(seconds, 1.6);   // 0.6 s of silence, then one second of waiting
    EXPECT_EQ(session->capture().find("prompted"), std::string::npos);
}

TEST_F(ScriptsInTmux, CompileErrorsAreListedAndTheScriptDoesNotRun) {
    write("cat.sh", "exec cat\n");
    std::string source;
    for (int i = 1; i <= 40; i++) source += i % 3 == 0 ? "ECHO \"fine\";\n" : "x" + std::to_string(i) + " := 1; $\n";
    write("bad.SCR", source);
    start("cat.sh", "");
    ASSERT_TRUE(session->wait_for("You are in terminal mode")) << session->capture();
    session->send("Home");
    session->send("p bad", true);
    // The first Enter ends the script's name, the second leaves its parameters empty.
    session->send("Enter");
    session->send("Enter");
    ASSERT_TRUE(session->wait_for("-MORE-")) << session->capture();
    std::string first_page = session->capture();
    EXPECT_NE(first_page.find("-- Errors in script bad.SCR:"), std::string::npos) << first_page;
    EXPECT_NE(first_page.find("?? Line 1: Syntax error before :."), std::string::npos) << first_page;
    EXPECT_EQ(first_page.find("Invalid character"), std::string::npos) << first_page;   // one per line
    EXPECT_EQ(first_page.find("?? Line 3:"), std::string::npos) << first_page;          // a good line
    session->send("Space");
    EXPECT_TRUE(session->wait_for("?? Line 40: Syntax error before :.")) << session->capture();
    // One bad line keeps the whole script from running; otherwise the ECHO of the good lines would
    // have put this word on the screen.
    EXPECT_EQ(session->capture().find("fine"), std::string::npos);
}

// A short error list after a long one: nothing of the long one is left below it.
TEST_F(ScriptsInTmux, AListingClearsWhatALongerOneLeftBelowIt) {
    write("cat.sh", "exec cat\n");
    std::string many;
    // Fourteen errors and the heading fit on one screen, so no -MORE- stands between this list and
    // the next command.
    for (int i = 1; i <= 14; i++) many += "x" + std::to_string(i) + " := 1;\n";
    write("many.SCR", many);
    write("two.SCR", "a := 1;\nb := 2;\n");
    start("cat.sh", "");
    ASSERT_TRUE(session->wait_for("You are in terminal mode", 20)) << session->capture();
    session->send("Home");
    session->send("p many", true);
    session->send("Enter");
    session->send("Enter");
    ASSERT_TRUE(session->wait_for("?? Line 14: Syntax error before :.", 20)) << session->capture();
    // Command mode is still open after a listing, so Home is not pressed again.
    session->send("p two", true);
    session->send("Enter");
    session->send("Enter");
    ASSERT_TRUE(session->wait_for("-- Errors in script two.SCR:", 20)) << session->capture();
    // Waiting for the last line of the short list keeps the capture from being taken halfway
    // through it.
    ASSERT_TRUE(session->wait_for("?? Line 2: Syntax error before :.", 20)) << session->capture();
    std::string screen = session->capture();
    EXPECT_EQ(screen.find("?? Line 4:"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("?? Line 14:"), std::string::npos) << screen;
}

TEST_F(ScriptsInTmux, HomeAndStopReachARunawayScriptAndTheStartUpScriptRunsFirst) {
    write("cat.sh", "exec cat\n");
    write("KIVINIT.SCR", "ECHO \"init ran^M^J\";");
    // This loop has no way out of its own and shows nothing, so it can be ended only from the
    // keyboard, and the text of the start-up script stays in view.
    write("loop.SCR", "again: GOTO again;");
    start("cat.sh", "loop");
    ASSERT_TRUE(session->wait_for("init ran")) << session->capture();
    ASSERT_TRUE(session->wait_for("Performing loop.SCR")) << session->capture();
    session->send("Home");
    ASSERT_TRUE(session->wait_for("<Kiv>:")) << session->capture();
    session->send("q ", true);
    EXPECT_TRUE(session->wait_for("Warning: A script is in progress.")) << session->capture();
    session->send("Enter");   // no: Finished? defaults to no while a script runs
    // Stop Script, the default of Stop, ends it.
    session->send("st ", true);
    session->send("Enter");
    EXPECT_TRUE(session->wait_gone("Performing loop.SCR")) << session->capture();
    // The same keys as before now end kiv: with no script running, Enter alone accepts the end.
    session->send("Home");
    session->send("q ", true);
    session->send("Enter");
    EXPECT_TRUE(session->wait_for("KIV-EXIT=0")) << session->capture();
}

TEST_F(ScriptsInTmux, AStringLeftOpenEndsWithItsLine) {
    write("cat.sh", "exec cat\n");
    // The open string stops at "abc" without taking in the line end, and the ";" on the next line
    // ends the statement. The two ECHOs therefore join up as "abc|def".
    write("open.SCR", "ECHO \"abc\n;\nECHO \"|def\";\n");
    start("cat.sh", "open");
    EXPECT_TRUE(session->wait_for("abc|def", 20)) << session->capture();
    EXPECT_EQ(session->capture().find("Errors in script"), std::string::npos);
}

// Settings saved as kivinit are performed at the next start, though the start-up script's
// name is KIVINIT.SCR; where both names are on disk, the one in that case wins.
TEST_F(ScriptsInTmux, TheStartUpScriptIsFoundWhateverTheCaseOfItsName) {
    write("cat.sh", "exec cat\n");
    start("cat.sh", "");
    ASSERT_TRUE(session->wait_for("You are in terminal mode", 20)) << session->capture();
    session->send("Home");
    ASSERT_TRUE(session->wait_for("<Kiv>:", 20)) << session->capture();
    session->send("sa kivinit", true);
    session->send("Enter");
    // Polls for up to 20 seconds, 400 times 50 ms, until Save has written something.
    for (int i = 0; i < 400 && read("kivinit.SCR").empty(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(read("kivinit.SCR").empty());
    session->send("q ", true);
    session->send("Enter");
    ASSERT_TRUE(session->wait_for("KIV-EXIT=0", 20)) << session->capture();
    // start() creates the new session before the assignment drops the old one, so the old one is
    // ended here to keep the two kivs from overlapping.
    session.reset();

    // The old content is read in full before write() truncates the file, so the ECHO ends up in
    // front of the saved settings.
    write("kivinit.SCR", "ECHO \"saved settings ran\";\n" + read("kivinit.SCR"));
    start("cat.sh", "");
    EXPECT_TRUE(session->wait_for("saved settings ran", 20)) << session->capture();
    session.reset();

    // kivinit.SCR is still on disk, so both spellings exist for this start and just one of them
    // may run.
    write("KIVINIT.SCR", "ECHO \"exact name ran\";\n");
    start("cat.sh", "");
    EXPECT_TRUE(session->wait_for("exact name ran", 20)) << session->capture();
    EXPECT_EQ(session->capture().find("saved settings ran"), std::string::npos);
}

// Two kivs: the first is given its settings and keys by a script and saves them; a fresh
// one performs the saved file and saves again. Both files, and what List Status and List
// Keys show in each, must be the same.
TEST_F(ScriptsInTmux, SaveAndPerformGiveBackEverySettingAndKey) {
    write("cat.sh", "exec cat\n");
    // The piece is 14 characters long and 126 is nine times that, so the cut does not split a
    // "##", which stands for a single "#".
    std::string long_value;
    while (long_value.size() < 126) long_value += "send $ to ##x ";
    long_value.resize(126);
    // The text is unpacked twice: the script turns "" into a quote, then the command line turns ##
    // into #, ^^ into ^ and ^M into a control character. SAVE comes last, so first.SCR appears
    // only after all the settings and keys are in place.
    write("setup.SCR",
          "KIV \"SET BaudRate 19.2K\"; KIV \"SET Duplex half\"; KIV \"SET Flow ON\";\n"
          "KIV \"SET GetCommand " + long_value + "\";\n"
          "KIV \"SET GetEOF ^D#127 end\"; KIV \"SET Parity odd\"; KIV \"SET Protocol Text\";\n"
          "KIV \"SET SendCommand x\"\"y\"\" ^^ " + long_value + "\";\n"
          "KIV \"SET SendDelay 255\"; KIV \"SET SendEOF ^Z#[Home]\"; KIV \"SET SendNL ^M^J\";\n"
          "KIV \"SET Terminal VT52\"; KIV \"SET Trace ON\";\n"
          "KIV \"DEFINE #[f1] dial^M\"; KIV \"DEFINE a x\"\"y\"\"\"\"z\"; KIV \"DEFINE #[PgUp] #[f1]\";\n"
          "KIV \"DEFINE #[f2] ##5^^x####\"; KIV \"DEFINE #[Alt-X] ^A^B^[[A#127\"; KIV \"DEFINE ## hash\";\n"
          "KIV \"DEFINE ^^ caret ^^ ## \"\" \"; KIV \"DEFINE #[^f1] #0? lead\"; KIV \"DEFINE #[f10]  ?help? \";\n"
          "KIV \"DEFINE #212 ##[Home]#[Home]\";\n"
          "KIV \"SAVE first\";\n");
    // The empty second string answers the question for parameters. SAVE waits until the performed
    // script has ended, so second.SCR holds what first.SCR restored.
    write("again.SCR", "KIV \"PERFORM first\", \"\"; KIV \"SAVE second\";\n");
    // Returns the settings and key lists as they stand on the screen, cut so that two runs can be
    // compared. The status part stops before "Date:", whose value may differ from run to run.
    auto listings = [&] {
        session->send("Home");
        EXPECT_TRUE(session->wait_for("<Kiv>:")) << session->capture();
        session->send("li s", true);
        session->send("Enter");
        EXPECT_TRUE(session->wait_for("Date:")) << session->capture();
        std::string status = session->capture();
        status = status.substr(status.find("BaudRate"));
        status = status.substr(0, status.find("Date:"));
        session->send("li k", true);
        session->send("Enter");
        EXPECT_TRUE(session->wait_for("dial^M")) << session->capture();
        std::string keys = session->capture();
        keys = keys.substr(keys.find("#[f1] -> "));
        keys = keys.substr(0, keys.find("\xE2\x94\x80"));   // up to the rule under the list
        session->send("Escape");
        return status + keys;
    };
    start("cat.sh", "setup");
    for (int i = 0; i < 1200 && read("first.SCR").empty(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A file that is no longer empty may still be in the middle of being written; the pause lets
    // Save and the script finish before Home is pressed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string first_view = listings();
    session.reset();

    start("cat.sh", "again");
    for (int i = 0; i < 1200 && read("second.SCR").empty(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string second_view = listings();

    // Two missing files would both read as empty and compare equal, so the first must be shown to
    // have content.
    ASSERT_FALSE(read("first.SCR").empty());
    EXPECT_EQ(read("second.SCR"), read("first.SCR"));
    EXPECT_NE(read("first.SCR").find(long_value.substr(100)), std::string::npos);   // written whole
    EXPECT_EQ(second_view, first_view);
}

}  // namespace
