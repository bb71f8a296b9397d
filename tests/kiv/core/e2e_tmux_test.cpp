// The real kiv binary in a real terminal, with a shell on the far end of the line.
#include "tests/support/tmux_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;
using test_support::shell_quote;
using test_support::TmuxSession;

namespace {

std::string kiv_bin() { return test_support::built_program("KIV_BIN", BINARY_DIR "/kiv"); }

// Emptied first, so that a pid file or a stream piece from an earlier run cannot be read by
// mistake.
fs::path scratch_dir(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("kiv_e2e_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    // The search goes on one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

// Ended: no such process, or one that only waits to be reaped.
bool process_gone(pid_t pid, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pid_s, comm, state;
        // The first three words of the stat file are the process id, the name in brackets and the
        // state. A failed read means that the process is gone; Z is a zombie, which has ended but
        // still has its entry.
        if (!(stat >> pid_s >> comm >> state) || state == "Z") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return false;
}

}  // namespace

TEST(KivInTmux, MissingPortMessageStaysReadableAfterExit) {
    fs::path dir = scratch_dir("missing");
    TmuxSession t("PS1='$ ' sh", dir.string());
    // The shell prints the exit status once kiv has returned. The typed line holds "KIV-EXIT=$?",
    // so waiting for the number cannot match the command's own echo.
    t.send("KIV_COM2=/nonexistent " + kiv_bin() + " com2; echo KIV-EXIT=$?", true);
    t.send("Enter");
    ASSERT_TRUE(t.wait_for("KIV-EXIT=255")) << t.capture();
    std::string screen = t.capture();
    EXPECT_NE(screen.find("?? Unable to find COM2"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Intelligent Communications"), std::string::npos);   // the screen is given back
}

TEST(KivInTmux, ShellThroughTheLineWithTheLineEditor) {
    fs::path dir = scratch_dir("shell");
    TmuxSession t("PS1='$ ' sh", dir.string());
    // The line's command has spaces and quotes of its own, so it is quoted once more to reach kiv
    // as one value.
    t.send("KIV_COM1=" + shell_quote("exec:PS1='host> ' sh") + " " + kiv_bin() + "; echo KIV-EXIT=$?", true);
    t.send("Enter");
    ASSERT_TRUE(t.wait_for("host>")) << t.capture();
    EXPECT_NE(t.capture().find("Kiv: Intelligent Communications for the IBM PC"), std::string::npos);

    // The shell joins o''ne to "one", so the word appears only in the output and never in the echo
    // of the typed line. In the same way $TERM becomes vt100 only when the command has run.
    t.send("echo TERM=$TERM; echo o''ne", true);
    t.send("Enter");
    ASSERT_TRUE(t.wait_for("one")) << t.capture();
    EXPECT_TRUE(t.wait_for("TERM=vt100")) << t.capture();
    // End opens the editor on the line just typed; Up brings back the last line sent.
    t.send("End");
    t.send("Up");
    t.send("Enter");
    // The first answer is still on the screen, so waiting for the text would succeed at once. The
    // loop waits for a second copy, which shows that the recalled line was sent and run.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (count_of(t.capture(), "TERM=vt100") < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(count_of(t.capture(), "TERM=vt100"), 2) << t.capture();

    // Ctrl-C is a byte for the host, not the end of kiv.
    t.send("sleep 30", true);
    t.send("Enter");
    // The sleep keeps the host's shell busy for 30 seconds; the next command can answer early only
    // if the Ctrl-C reached the host and ended the sleep.
    t.send("C-c");
    t.send("echo st''ill", true);
    t.send("Enter");
    EXPECT_TRUE(t.wait_for("still")) << t.capture();

    // The last line of the pane is kiv's status line of dots, not the shell's.
    std::string last = t.tmux("capture-pane -p -S 24 -E 24");
    EXPECT_NE(last.find("\xC2\xB7\xC2\xB7\xC2\xB7"), std::string::npos) << last;   // U+00B7 for CP437 250

    t.send("exit", true);
    t.send("Enter");
    // Ending the host's shell closes the line, and kiv then ends by itself with status 0.
    ASSERT_TRUE(t.wait_for("KIV-EXIT=0")) << t.capture();
    EXPECT_EQ(t.capture().find("Intelligent Communications"), std::string::npos);
}

TEST(KivInTmux, SigtermAndSighupEndKivAndHangUpTheHost) {
    // A shell reports 128 plus the signal number: SIGTERM is 15 and gives 143, SIGHUP is 1 and
    // gives 129.
    const struct {
        int signal;
        const char* exit_line;
    } cases[] = {{SIGTERM, "KIV-EXIT=143"}, {SIGHUP, "KIV-EXIT=129"}};
    for (const auto& c : cases) {
        fs::path dir = scratch_dir("signal" + std::to_string(c.signal));
        fs::path pid_file = dir / "host.pid";
        TmuxSession t("PS1='$ ' sh", dir.string());
        // The shell writes its own process id, and exec then puts sleep in its place under the
        // same id, so the file names the process that must die with the line.
        t.send("KIV_COM1=" + shell_quote("exec:echo $$ > host.pid; echo HOST-UP; exec sleep 60") + " " + kiv_bin() +
                   "; echo KIV-EXIT=$?",
               true);
        t.send("Enter");
        ASSERT_TRUE(t.wait_for("HOST-UP")) << t.capture();
        pid_t host = 0;
        std::ifstream(pid_file) >> host;
        ASSERT_GT(host, 0);
        std::ifstream stat("/proc/" + std::to_string(host) + "/stat");
        std::string pid_s, comm, state;
        pid_t kiv = 0;
        // The fourth word of the stat file is the parent's process id. Kiv started the host, so
        // this is kiv.
        stat >> pid_s >> comm >> state >> kiv;
        // The id must be a real one before it is signalled: kill with 0 would hit the test's own
        // process group, and 1 is init.
        ASSERT_GT(kiv, 1);
        kill(kiv, c.signal);
        ASSERT_TRUE(t.wait_for(c.exit_line)) << t.capture();
        EXPECT_TRUE(process_gone(host, 30)) << "the host on the line outlived kiv";
        // The terminal is cooked again.
        t.send("stty -a | tr ' ' '\\n' | grep -x -e icanon -e echo | tr '\\n' ' '; echo", true);
        t.send("Enter");
        // grep -x takes whole words only, so a mode that is off, listed as -icanon or -echo, does
        // not count. The typed command has "-e" between the two names and cannot match either.
        EXPECT_TRUE(t.wait_for("icanon echo")) << t.capture();
    }
}

TEST(KivInTmux, PtyLineNamesItsPathAndShowsWhatAPeerWrites) {
    fs::path dir = scratch_dir("pty");
    TmuxSession t("PS1='$ ' sh", dir.string());
    // exec keeps the process id of the inner shell, so the number in kiv.pid is kiv's own.
    t.send("sh -c 'echo $$ > kiv.pid; KIV_COM1=pty exec " + kiv_bin() + "'; echo KIV-EXIT=$?", true);
    t.send("Enter");
    ASSERT_TRUE(t.wait_for("Note: COM1 is the pseudo-terminal /dev/pts/")) << t.capture();
    std::string screen = t.capture();
    size_t at = screen.find("/dev/pts/");
    // The message ends the path with a full stop, so the path is what lies before it:
    // "/dev/pts/5." gives "/dev/pts/5".
    std::string path = screen.substr(at, screen.find('.', at) - at);
    {
        // The test plays the peer by opening the terminal device like a file; the block closes it
        // before kiv is ended.
        std::ofstream peer(path);
        ASSERT_TRUE(peer.good()) << path;
        peer << "HELLO FROM THE PEER\r\n" << std::flush;
    }
    EXPECT_TRUE(t.wait_for("HELLO FROM THE PEER")) << t.capture();
    pid_t kiv = 0;
    std::ifstream(dir / "kiv.pid") >> kiv;
    ASSERT_GT(kiv, 1);
    kill(kiv, SIGTERM);
    ASSERT_TRUE(t.wait_for("KIV-EXIT=143")) << t.capture();
    // Printed before the screen started, so it is still there once the screen is gone.
    EXPECT_NE(t.capture().find("kiv: COM1 is the pseudo-terminal " + path), std::string::npos) << t.capture();
}

namespace {

// A host's output in the VT100 sequences that tmux and kiv both keep: text, line ends that
// scroll, wraps, cursor addressing, erases, scroll regions, index and reverse index, line
// and character insert and delete, insert mode.
std::string common_vt100_stream(unsigned seed) {
    // A fixed seed gives the same stream on each run, so a difference can be reproduced.
    std::mt19937 rng(seed);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const std::string E = "\x1b";
    std::string s = E + "[H" + E + "[2J";
    for (int step = 0; step < 400; step++) {
        // Cases 0 to 10 have one number each, and 11 to 13 fall to the default, so plain lines of
        // text come up three times as often as any single sequence.
        switch (pick(14)) {
        case 0: s += E + "[" + std::to_string(1 + pick(24)) + ";" + std::to_string(1 + pick(80)) + "H"; break;
        case 1: s += E + "[" + std::to_string(pick(3)) + "K"; break;
        case 2: s += E + "[" + std::to_string(pick(3)) + "J"; break;
        case 3: {
            int top = 1 + pick(12);
            // The bottom is 1 to 11 rows below the top, so a region has at least two rows and ends
            // at row 23 at the latest (12 + 1 + 10), inside both screens.
            s += E + "[" + std::to_string(top) + ";" + std::to_string(top + 1 + pick(11)) + "r";
            break;
        }
        case 4: s += E + "[r"; break;
        case 5: s += E + "[" + std::to_string(1 + pick(3)) + (pick(2) ? "L" : "M"); break;
        case 6: s += E + (pick(2) ? "D" : "M"); break;
        case 7: s += E + "[" + std::to_string(1 + pick(5)) + "P"; break;
        case 8: s += E + "[4hins" + E + "[4l"; break;
        // 90 to 169 characters are more than one row of 80, so the run wraps wherever the cursor
        // stands.
        case 9: s += std::string(90 + pick(80), static_cast<char>('a' + pick(26))); break;
        case 10: s += "\b\bxy"; break;
        default: {
            int lines = 1 + pick(12);
            for (int i = 0; i < lines; i++) s += "line " + std::to_string(pick(100000)) + "\r\n";
        }
        }
    }
    // The scroll region is lifted and the marker put on row 24, the last row both screens share,
    // so it is in view when the stream has been played.
    return s + E + "[r" + E + "[24;1H" + "END-OF-STREAM";
}

// Gives exactly the asked number of rows, cut or filled up with empty ones. Trailing blanks are
// dropped, so a cell written with a space equals one never written. With 24 rows kiv's status line
// on row 25 stays out of the comparison.
std::vector<std::string> pane_rows(TmuxSession& t, int rows) {
    std::vector<std::string> out;
    std::istringstream in(t.capture());
    std::string line;
    while (static_cast<int>(out.size()) < rows && std::getline(in, line)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out.push_back(line);
    }
    while (static_cast<int>(out.size()) < rows) out.push_back("");
    return out;
}

}  // namespace

TEST(KivInTmux, ShowsWhatTmuxItselfShowsForTheSameHostOutput) {
    fs::path dir = scratch_dir("same");
    for (unsigned seed = 1; seed <= 2; seed++) {
        SCOPED_TRACE(seed);
        // In pieces a moment apart, so that kiv shows many frames, each drawn over the last.
        std::string stream = common_vt100_stream(seed);
        // The number is the same for each seed, so the second stream overwrites all the files of
        // the first.
        constexpr size_t PIECES = 30;
        for (size_t i = 0; i < PIECES; i++) {
            char name[32];
            // Two digits keep the shell's sorted piece_* in playing order; without the zero,
            // piece_10 would come before piece_2.
            std::snprintf(name, sizeof name, "piece_%02zu", i);
            // Each piece ends where the next begins, and the last ends at the stream's size, so no
            // byte is lost or sent twice. For 1000 bytes the first two are 0 to 33 and 33 to 66. A
            // cut may fall inside an escape sequence, which kiv must then put together again.
            size_t from = stream.size() * i / PIECES, to = stream.size() * (i + 1) / PIECES;
            std::ofstream(dir / name, std::ios::binary) << stream.substr(from, to - from);
        }
        // Raw mode without output processing passes the bytes on unchanged, line ends included.
        // The last sleep keeps the program, and with it the screen, alive while the panes are
        // compared.
        std::string play = "stty raw -echo -opost; for f in piece_*; do cat $f; sleep 0.03; done; sleep 30";
        // The same bytes go straight to a tmux pane of 24 rows, whose own emulation is the
        // reference, and through kiv in the second session.
        TmuxSession straight(play, dir.string(), 80, 24);
        TmuxSession through("KIV_COM1=" + shell_quote("exec:" + play) + " " + kiv_bin(), dir.string());
        ASSERT_TRUE(straight.wait_for("END-OF-STREAM")) << straight.capture();
        ASSERT_TRUE(through.wait_for("END-OF-STREAM")) << through.capture();
        // The panes may still be drawing the end of the stream.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (pane_rows(through, 24) != pane_rows(straight, 24) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(pane_rows(through, 24), pane_rows(straight, 24));
    }
    fs::remove_all(dir);
}
