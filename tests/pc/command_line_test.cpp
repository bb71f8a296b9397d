// Both programs on their command lines, as a user or a script meets them before any
// screen is drawn: help, version, unknown options, no terminal; and installed with
// `make install` into a scratch DESTDIR.
#include "tests/support/host_tools.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

using test_tools::run;

namespace {

std::string program(const char* var) {
    const char* path = std::getenv(var);
    return path ? path : "";
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs a command in a scratch folder with its standard input from /dev/null, its output
// and its errors apart.
Outcome run_apart(const std::string& command) {
    test_tools::ScratchDir dir;
    Outcome o;
    std::string full = "cd " + dir.path() + " && " + command + " </dev/null >out 2>err";
    int st = std::system(full.c_str());
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    o.out = test_tools::read_host(dir / "out");
    o.err = test_tools::read_host(dir / "err");
    return o;
}

struct Case {
    const char* var;       // GEMB_BIN or KIV_BIN
    const char* args;
    int status;
    const char* out;       // expected in standard output ("" = nothing at all)
    const char* err;       // expected in standard error ("" = nothing at all)
};

constexpr Case CASES[] = {
    {"GEMB_BIN", "--help", 0, "Usage: gemb [MASTER]\n", ""},
    {"GEMB_BIN", "-h", 0, "GEMB_DRIVE_A ... GEMB_DRIVE_Z", ""},
    {"GEMB_BIN", "--version", 0, "gemb 5.6\n", ""},
    {"GEMB_BIN", "-q", 2, "", "gemb: unknown option '-q'\nUsage: gemb [MASTER]"},
    {"GEMB_BIN", "--helpme", 2, "", "unknown option '--helpme'"},
    {"GEMB_BIN", "ABCDEFGHIJK", 2, "", "longer than 10 characters"},
    {"GEMB_BIN", "CAT", 2, "", "gemb: standard input and output are not a terminal"},
    {"KIV_BIN", "--help", 0, "Usage: kiv [-b RATE] [com1|com2|LINE] [SCRIPT [PARAMETERS...]]\n", ""},
    {"KIV_BIN", "com2 -h", 0, "KIV_COM1, KIV_COM2", ""},
    {"KIV_BIN", "--version", 0, "kiv 4.1\n", ""},
    {"KIV_BIN", "com1 -v", 2, "", "kiv: unknown option '-v'\nUsage: kiv"},
    // A script's own parameters may look like options.
    {"KIV_BIN", "com1 login.scr -v", 2, "", "kiv: standard input and output are not a terminal"},
    {"KIV_BIN", "", 2, "", "not a terminal"},
    // "--" ends the options: what follows is an argument.
    {"GEMB_BIN", "-- -q", 2, "", "gemb: standard input and output are not a terminal"},
    {"KIV_BIN", "-- -v.scr", 2, "", "kiv: standard input and output are not a terminal"},
    {"KIV_BIN", "com2 -- --help", 2, "", "kiv: standard input and output are not a terminal"},
    {"KIV_BIN", "--help", 0, "its extension is replaced by .SCR", ""},
};

TEST(CommandLine, HelpVersionUnknownOptionsAndNoTerminal) {
    for (const Case& c : CASES) {
        std::string bin = program(c.var);
        ASSERT_FALSE(bin.empty()) << c.var << " is not set";
        Outcome o = run_apart(bin + " " + c.args);
        std::string what = std::string(c.var) + " " + c.args;
        EXPECT_EQ(o.status, c.status) << what << "\n" << o.out << o.err;
        if (*c.out) EXPECT_NE(o.out.find(c.out), std::string::npos) << what << "\n" << o.out;
        else EXPECT_EQ(o.out, "") << what;
        if (*c.err) EXPECT_NE(o.err.find(c.err), std::string::npos) << what << "\n" << o.err;
        else EXPECT_EQ(o.err, "") << what;
    }
}

TEST(CommandLine, HelpAndVersionAreWholeLinesOnStandardOutput) {
    Outcome o = run_apart(program("GEMB_BIN") + " --version");
    EXPECT_EQ(o.out, "gemb 5.6\n");
    o = run_apart(program("KIV_BIN") + " --help");
    ASSERT_FALSE(o.out.empty());
    EXPECT_EQ(o.out.back(), '\n');
    EXPECT_NE(o.out.find("Exit status:"), std::string::npos);
}

// Help and version that cannot be written are a failure, said on standard error.
TEST(CommandLine, HelpAndVersionThatCannotBeWrittenAreAWriteError) {
    for (const char* var : {"GEMB_BIN", "KIV_BIN"})
        for (const char* option : {"--help", "--version"}) {
            test_tools::ScratchDir dir;
            std::string command = program(var) + " " + option + " >/dev/full 2>" + dir / "err";
            int st = std::system(command.c_str());
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << command;
            EXPECT_NE(test_tools::read_host(dir / "err").find(": write error: No space left on device\n"),
                      std::string::npos)
                << command;
        }
}

TEST(Install, IntoADestdirAndRunTheInstalledPrograms) {
    test_tools::ScratchDir dest;
    int status = -1;
    std::string log = run("DESTDIR=" + dest.path() + " cmake --install " BINARY_DIR " --prefix /usr/local", &status);
    ASSERT_EQ(status, 0) << log;
    std::string prefix = dest / "usr/local";
    for (const char* file : {"bin/gemb", "bin/kiv", "share/kiv/kiv.hlp", "share/man/man1/gemb.1", "share/man/man1/kiv.1"})
        EXPECT_EQ(access((prefix + "/" + file).c_str(), R_OK), 0) << file;

    EXPECT_EQ(run_apart(prefix + "/bin/gemb --version").out, "gemb 5.6\n");
    EXPECT_EQ(run_apart(prefix + "/bin/kiv --version").out, "kiv 4.1\n");
    // Run from a folder without kiv.hlp and with KIV unset, the installed kiv finds the
    // help file of its own installation.
    Outcome help = run_apart("env -u KIV " + prefix + "/bin/kiv --help");
    EXPECT_NE(help.out.find("Found: " + prefix + "/bin/../share/kiv/kiv.hlp"), std::string::npos) << help.out;

    // `make uninstall` takes away what `make install` put there.
    log = run("make -C " SOURCE_DIR " uninstall DESTDIR=" + dest.path() + " PREFIX=/usr/local", &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_NE(access((prefix + "/bin/kiv").c_str(), F_OK), 0);
    EXPECT_NE(access((prefix + "/share/kiv").c_str(), F_OK), 0);
}

TEST(ManPages, RenderWithoutWarnings) {
    for (const char* page : {"gemb.1", "kiv.1"}) {
        std::string path = std::string(SOURCE_DIR) + "/man/" + page;
        int status = -1;
        std::string out = run("groff -ww -z -man " + path, &status);
        EXPECT_EQ(status, 0) << page;
        EXPECT_EQ(out, "") << page;
        out = run("MANWIDTH=80 MANPAGER=cat man -l " + path + " 2>&1 >/dev/null", &status);
        EXPECT_EQ(status, 0) << page;
        EXPECT_EQ(out, "") << page;
        std::string text = run("MANWIDTH=80 MANPAGER=cat man -l " + path + " 2>/dev/null");
        for (const char* section : {"SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "FILES", "EXIT STATUS", "EXAMPLES"})
            EXPECT_NE(text.find(section), std::string::npos) << page << " lacks " << section;
    }
    // What is done to a script name's extension.
    std::string kiv = run("MANWIDTH=80 MANPAGER=cat man -l " + std::string(SOURCE_DIR) + "/man/kiv.1 2>/dev/null");
    std::string words;
    for (char c : kiv)
        if (!std::isspace(static_cast<unsigned char>(c))) words += c;
        else if (!words.empty() && words.back() != ' ') words += ' ';
    EXPECT_NE(words.find("its extension is replaced by .SCR"), std::string::npos);
}

}  // namespace
