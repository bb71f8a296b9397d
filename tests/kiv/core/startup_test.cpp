// Program start: the port from the command line, the banner, the scripts, a missing port.
#include "tests/kiv/core/core_fixture.h"

#include "kiv/app/startup.h"
#include "kiv/core/status_line.h"
#include "pc/machine.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One call to the perform hook. first_line keeps its newline, because fgets leaves it in, so tests
// compare with "init\n" and not "init".
struct Performed {
    std::string name, parameters, first_line;
};
// The list is a function-local static and so outlives a single test; SetUp clears it, or the
// counts would include scripts from the test before.
std::vector<Performed>& performed() {
    static std::vector<Performed> p;
    return p;
}

// Takes the place of the script interpreter and takes over the open file, which it must close. An
// empty file gives an empty first_line, and a line over 99 characters is cut to fit the buffer.
void record_perform(std::FILE* file, const std::string& name, const std::string& parameters) {
    char line[100] = {};
    if (!std::fgets(line, sizeof line, file)) line[0] = 0;
    std::fclose(file);
    performed().push_back({name, parameters, line});
}

}  // namespace

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_kiv_state();
        performed().clear();
        // The process id keeps test processes running side by side out of each other's folder;
        // remove_all then clears what an earlier process with the same id may have left.
        dir = fs::temp_directory_path() / ("kiv_startup_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Must be read before the change below, since TearDown returns here. Working inside dir
        // lets relative names such as "./setup.SCR" reach the files that write() makes.
        old_dir = fs::current_path();
        fs::current_path(dir);
        // A KIV inherited from the user's shell could supply a KIVINIT.SCR of its own and upset
        // the expected number of scripts.
        unsetenv("KIV");
    }
    void TearDown() override {
        // Leaves the folder before deleting it, so that the process is not left in a directory
        // that no longer exists.
        fs::current_path(old_dir);
        fs::remove_all(dir);
        // Done here rather than in the test that sets it, because a failed ASSERT returns from the
        // test body early.
        unsetenv("KIV_COM2");
        reset_kiv_state();
    }
    // The serial layer owns the line after the move. The raw pointer is taken first, since the
    // unique_ptr is null afterwards, and it is good only while that line stays installed.
    pc::MemorySerial* install(int port) {
        auto line = std::make_unique<pc::MemorySerial>();
        pc::MemorySerial* raw = line.get();
        pc::serial_install(port, std::move(line));
        return raw;
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // start-up reads it. A subfolder in the name must already exist, as ofstream creates none.
    void write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
    // The hook has to be in place before kiv_start_up, which runs the scripts before it returns.
    // Tests wanting another hook, or none, call kiv_start_up themselves.
    void start(const std::vector<std::string>& args) {
        term_state().perform = record_perform;
        kiv_start_up(args);
    }

    pc::HeadlessHost host;
    fs::path dir, old_dir;
};

TEST_F(StartupTest, PortFromTheFirstArgument) {
    const struct {
        std::vector<std::string> args;
        int port;
        bool consumed;
    } cases[] = {
        {{}, 1, false},          {{"com1"}, 1, true},        {{"COM2", "x"}, 2, true},
        {{"Com2"}, 2, true},     {{"setup"}, 1, false},      {{"com3"}, 1, false},
        // A line named on the command line is COM1's.
        {{"/dev/ttyUSB0", "login.scr"}, 1, true}, {{"./ttyA"}, 1, true}, {{"tcp:router:2001"}, 1, true},
        {{"exec:sh -i"}, 1, true}, {{"pty"}, 1, true}, {{"ptys"}, 1, false}, {{"dir/x.scr"}, 1, false},
    };
    for (const auto& c : cases) {
        pc::serial_set_name_for_port(1, "");
        // Starts as true so that the cases expecting false show that port_from_args really writes
        // it.
        bool consumed = true;
        std::string first = c.args.empty() ? "" : c.args[0];
        EXPECT_EQ(port_from_args(c.args, consumed), c.port) << first;
        EXPECT_EQ(consumed, c.consumed) << first;
        // True for arguments that name a line themselves, such as "tcp:router:2001". "com1" drops
        // out by its prefix and "Com2" by its port; rfind(x, 0) == 0 tests for a prefix.
        bool line = c.consumed && c.port == 1 && first.rfind("com", 0) != 0 && first.rfind("COM", 0) != 0;
        if (line) {
            EXPECT_EQ(pc::serial_name_for_port(1), first);
        }
    }
}

namespace {

// KIVINIT.SCR sets 9600, as a saved settings file would.
void perform_setting_9600(std::FILE* file, const std::string& name, const std::string& parameters) {
    if (name == "KIVINIT.SCR") settings().baud_rate = 6;
    record_perform(file, name, parameters);
}

}  // namespace

TEST_F(StartupTest, BaudRateFromTheCommandLineWinsOverTheStartUpScript) {
    pc::MemorySerial* line = install(1);
    write("KIVINIT.SCR", "init\n");
    // Set directly, because start() would replace this hook with record_perform.
    term_state().perform = perform_setting_9600;
    // The speed is an index, not bits per second: the script sets 6 (9600), the command line asks
    // for 10 (115200), and 10 must remain after the script has run.
    kiv_start_up({}, 10);
    EXPECT_EQ(settings().baud_rate, 10);
    EXPECT_EQ(line->bps_, 115200);
}

TEST_F(StartupTest, ASpeedTheLineRefusesIsSaidAndTheOldOneKept) {
    pc::MemorySerial* line = install(1);
    line->refused_bps_ = 921600;
    kiv_start_up({}, 13);
    // Setting and line must still agree after the refusal: index 1 is 300 bps.
    EXPECT_EQ(settings().baud_rate, 1);
    EXPECT_EQ(line->bps_, 300);
    EXPECT_NE(host.screen_text().find("?? The line cannot run at 921.6K."), std::string::npos) << host.screen_text();
}

TEST_F(StartupTest, AScriptGivenByItsPathIsNoLine) {
    install(1);
    write("setup.SCR", "by path\n");
    start({"./setup.SCR", "p"});
    EXPECT_NE(pc::serial_name_for_port(1), "./setup.SCR");
    ASSERT_EQ(performed().size(), 1u);
    EXPECT_EQ(performed()[0].first_line, "by path\n");
    // Each parameter is followed by a blank, the last one too, so "p" arrives as "p ".
    EXPECT_EQ(performed()[0].parameters, "p ");
}

TEST_F(StartupTest, Com2WithAScriptAndItsParameters) {
    install(2);
    write("setup.SCR", "first line\n");
    // COM2 is used up as the port, so "setup" becomes the script name, gains .SCR, and the rest
    // are its parameters.
    start({"COM2", "setup", "x", "y"});
    EXPECT_EQ(serial_driver().port, 2);
    ASSERT_EQ(performed().size(), 1u);
    EXPECT_EQ(performed()[0].name, "setup.SCR");
    EXPECT_EQ(performed()[0].parameters, "x y ");
    EXPECT_EQ(performed()[0].first_line, "first line\n");
}

TEST_F(StartupTest, ScriptNameThatIsNotAPortUsesCom1AndTheScrExtension) {
    install(1);
    write("setup.SCR", "s\n");
    write("KIVINIT.SCR", "init\n");
    // The given extension is replaced, not added to: setup.txt opens setup.SCR.
    start({"setup.txt"});
    EXPECT_EQ(serial_driver().port, 1);
    ASSERT_EQ(performed().size(), 2u);
    EXPECT_EQ(performed()[0].name, "KIVINIT.SCR");   // the start-up script comes first
    EXPECT_EQ(performed()[0].parameters, "");
    EXPECT_EQ(performed()[1].name, "setup.SCR");
}

TEST_F(StartupTest, StartUpScriptIsFoundInTheKivFolder) {
    install(1);
    fs::create_directories(dir / "lib");
    write("lib/KIVINIT.SCR", "from lib\n");
    setenv("KIV", (dir / "lib").c_str(), 1);
    start({});
    ASSERT_EQ(performed().size(), 1u);
    EXPECT_EQ(performed()[0].first_line, "from lib\n");
    unsetenv("KIV");
}

TEST_F(StartupTest, MissingScriptsWithoutAnInterpreter) {
    install(1);
    write("KIVINIT.SCR", "init\n");
    kiv_start_up({"nothere", "p"});   // no interpreter yet: scripts are only opened and closed
    std::string screen = host.screen_text();
    EXPECT_NE(screen.find("?? Unable to open local file nothere.SCR."), std::string::npos) << screen;
    EXPECT_EQ(host.console.bells_, 1);   // and nothing about the start-up script
    EXPECT_EQ(screen.find("KIVINIT"), std::string::npos);
}

TEST_F(StartupTest, BannerStatusLineAndState) {
    install(1);
    start({});
    EXPECT_EQ(host.row_text(8), std::string(80, '\xC4'));
    EXPECT_EQ(host.row_trimmed(10), std::string(14, ' ') + "Kiv: Intelligent Communications for the IBM PC");
    EXPECT_NE(host.row_trimmed(12).find("4.1"), std::string::npos);
    EXPECT_EQ(host.row_text(16), std::string(80, '\xC4'));
    EXPECT_EQ(host.row_trimmed(20), "You are in terminal mode.  Press [Home] to enter commands.");
    EXPECT_EQ(host.row_trimmed(21), "In command mode, press [?] for help.");
    EXPECT_EQ(host.row_trimmed(22), "Press [Esc] to return to terminal emulation mode.");
    EXPECT_EQ(host.row_text(25), std::string(80, '\xFA'));
    EXPECT_EQ(term_state().command_display, 0);
    // 25 rows of 80 cells at 2 bytes each make 4000; the buffer holds 2 bytes more.
    EXPECT_EQ(term_state().screen_save.size(), 4002u);
    EXPECT_EQ(term_type(), TERM_VT100);
    EXPECT_EQ(term_state().polls_per_tenth, 200);   // the virtual clock stood still
    // Host output starts on row 24 and scrolls the banner up, above the status line.
    serial_driver().line.reset();
}

TEST_F(StartupTest, MissingPortEndsWith255AndLeavesTheMessage) {
    // Points COM2 at a path that cannot be opened, so start-up fails whatever ports the machine
    // has.
    setenv("KIV_COM2", "/nonexistent", 1);
    // If no ProgramExit is thrown, status stays 0 and the check for 255 fails.
    int status = 0;
    try {
        start({"com2"});
    } catch (const pc::ProgramExit& e) {
        status = e.status;
    }
    EXPECT_EQ(status, 255);
    ASSERT_FALSE(host.console.messages_.empty());
    EXPECT_EQ(host.console.messages_[0].rfind("?? Unable to find COM2\n", 0), 0u) << host.console.messages_[0];
    EXPECT_NE(host.screen_text().find("?? Unable to find COM2"), std::string::npos);
    EXPECT_EQ(host.console.bells_, 1);
    // The port is opened before scripts are run, so a missing one means that none is performed.
    EXPECT_TRUE(performed().empty());
}

class StatusLineTest : public KivCore {};

TEST_F(StatusLineTest, TextForScriptsAndTransfers) {
    // script_name is set in all the cases, so those with depth 0 show that the name appears only
    // while a script runs. Logging leaves out the remote name, and sending without one drops the
    // "to" part.
    const struct {
        int depth;
        int state;
        const char* local;
        const char* remote;
        const char* text;
    } cases[] = {
        {0, TRANSFER_NONE, "", "", ""},
        {1, TRANSFER_NONE, "", "", "Performing login.SCR"},
        {0, TRANSFER_LOGGING, "cap.txt", "x", "Logging to cap.txt"},
        {0, TRANSFER_GETTING, "a.txt", "b.txt", "Getting a.txt from b.txt"},
        {1, TRANSFER_SENDING, "a.txt", "b.txt", "Performing login.SCR Sending a.txt to b.txt"},
        {0, TRANSFER_SENDING, "a.txt", "", "Sending a.txt"},
    };
    for (const auto& c : cases) {
        term_state().script_depth = c.depth;
        term_state().script_name = "login.SCR";
        transfer().local_name = c.local;
        transfer().remote_name = c.remote;
        // Parks the cursor at a known place, so that the last check can tell whether drawing the
        // status line moved it.
        emu_goto(3, 7);
        transfer_set_state(c.state);
        std::string row = host.row_text(25);
        EXPECT_EQ(row.substr(0, 3), "\xFA\xFA\xFA");
        // The text begins in column 4, after three filler dots.
        std::string shown = row.substr(3, std::string(c.text).size());
        EXPECT_EQ(shown, c.text);
        // emu_goto counts from 1 and vid_where from 0, with the row in the high byte: row 3,
        // column 7 gives 2 * 256 + 6 = 518.
        EXPECT_EQ(vid_where(), 2 * 256 + 6);   // the cursor is back in the emulated screen
    }
}

TEST_F(StatusLineTest, NoStatusLineForPcAndDebug) {
    settings().terminal = TERM_PC;
    status_line_update();
    EXPECT_EQ(host.row_trimmed(25), "");
}
