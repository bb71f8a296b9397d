// Charset UTF-8 on the real kiv in a real terminal: a host on the far side prints bytes,
// and the terminal shows what kiv drew for them, cell by cell.
#include "tests/support/tmux_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using test_support::shell_quote;
using test_support::TmuxSession;

namespace {

// Deadlines for what the screen must show: long, since the machine may be loaded; a wait
// that succeeds ends at once.
constexpr double DEADLINE = 30;

std::string kiv_bin() { return test_support::built_program("KIV_BIN", BINARY_DIR "/kiv"); }

// Bytes as a printf format of the far side's sh: every byte as an octal escape.
std::string printf_octal(const std::string& bytes) {
    std::string out;
    char buf[8];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "\\%03o", c);
        out += buf;
    }
    return out;
}

}  // namespace

TEST(KivUtf8InTmux, HostBytesAndTheCellsKivShows) {
    const struct {
        std::string host;
        std::string cells;   // as the terminal shows kiv's screen
    } cases[] = {
        {"\xE2\x97\x8F ssh.service - OpenBSD Secure Shell server", "• ssh.service - OpenBSD Secure Shell server"},
        {"     \xE2\x94\x94\xE2\x94\x80" "812 \"sshd: /usr/sbin/sshd -D\"", "     └─812 \"sshd: /usr/sbin/sshd -D\""},
        {"\xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80 bin -> usr/bin", "├── bin -> usr/bin"},
        {"\xE2\x94\x82   \xE2\x94\x94\xE2\x94\x80\xE2\x94\x80 caf\xC3\xA9.txt", "│   └── café.txt"},
        {"Active: \xE2\x86\x92 active \xE2\x97\x8B \xE2\x9C\x93", "Active: → active ○ √"},
        {"\xE2\x95\xAD\xE2\x94\x81\xE2\x95\xAE \xCE\xB1 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xC3\xA3", "┌─┐ α ? ? a"},
        {"bad: \x80|\xC3" "A|\xE2\x94" "B|\xC0\xAF|\xED\xA0\x80|\xFF|", "bad: ?|?A|??B|??|???|?|"},
        {"cut: \xE2\x94\x1B[1mbold\x1B[m|", "cut: ??bold|"},
    };
    char pattern[] = "/tmp/kiv_utf8_XXXXXX";
    fs::path dir = mkdtemp(pattern);
    std::ofstream(dir / "KIVINIT.SCR") << "KIV \"SET Charset UTF-8\";\r\n";
    // The host starts on "go": keys typed while KIVINIT.SCR runs may go to its command line.
    std::string host = "until [ \"$go\" = go ]; do read go; done\n";
    for (size_t i = 0; i < std::size(cases); i++) host += "printf '" + printf_octal("K" + std::to_string(i) + ":" + cases[i].host) + "\\n'\n";
    // What a typed key beyond ASCII reaches the host as.
    host += "printf 'typed: '; key=go; while [ \"$key\" = go ]; do read key; done\n"
            "printf '%s' \"$key\" | od -An -tx1\nsleep 60\n";
    std::ofstream(dir / "host.sh") << host;

    TmuxSession t(kiv_bin() + " " + shell_quote("exec:sh " + (dir / "host.sh").string()), dir.string());
    ASSERT_TRUE(t.wait_for("You are in terminal mode", DEADLINE)) << t.capture();
    for (int tries = 0; tries < 6; tries++) {
        t.send("go", true);
        t.send("Enter");
        if (t.wait_for("typed: ", 5)) break;
    }
    ASSERT_TRUE(t.wait_for("typed: ", DEADLINE)) << t.capture();
    std::string screen = t.capture();
    for (size_t i = 0; i < std::size(cases); i++) {
        std::string want = "K" + std::to_string(i) + ":" + cases[i].cells;
        std::string line;
        std::istringstream rows(screen);
        std::string got;
        while (std::getline(rows, line))
            if (line.rfind("K" + std::to_string(i) + ":", 0) == 0) got = line.substr(0, line.find_last_not_of(' ') + 1);
        EXPECT_EQ(got, want) << printf_octal(cases[i].host);
    }
    t.send("é", true);
    t.send("Enter");
    EXPECT_TRUE(t.wait_for(" c3 a9", DEADLINE)) << t.capture();
    fs::remove_all(dir);
}
