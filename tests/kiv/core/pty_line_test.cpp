// kiv on a real pseudo-terminal: an exec: host on the other side of the line.
#include "tests/kiv/core/core_fixture.h"

#include "kiv/app/startup.h"
#include "pc/keyboard.h"
#include "pc/machine.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Passes the real line through, and checks each XOFF and XON against the ring as it goes.
class WatchedLine final : public pc::SerialLine {
public:
    explicit WatchedLine(std::unique_ptr<pc::SerialLine> line) : line_(std::move(line)) {}
    int read(uint8_t* buf, int max) override { return line_->read(buf, max); }
    bool tx_ready() override { return line_->tx_ready(); }
    bool write(uint8_t byte) override {
        // The room is measured before the byte goes on, from the driver state kiv itself uses, so
        // it shows what kiv knew when it decided to send.
        int free_cells = RX_RING_SIZE - serial_driver().count;
        if (byte == XOFF) {
            xoffs++;
            // An XOFF is due only once fewer than FLOW_XOFF_FREE_CELLS cells are free. One sent
            // with that many or more would stop the host for no reason.
            if (free_cells >= FLOW_XOFF_FREE_CELLS) early_xoffs++;
        } else if (byte == XON) {
            xons++;
            // An XON belongs to an empty ring; one sent while characters still wait counts as
            // early.
            if (serial_driver().count != 0) early_xons++;
        }
        return line_->write(byte);
    }
    void set_line(int divisor, uint8_t lcr) override { line_->set_line(divisor, lcr); }
    void send_break(int ms) override { line_->send_break(ms); }
    int wait_fd() const override { return line_->wait_fd(); }
    bool hangup_ends_session() const override { return line_->hangup_ends_session(); }

    int xoffs = 0, xons = 0, early_xoffs = 0, early_xons = 0;

private:
    std::unique_ptr<pc::SerialLine> line_;
};

class PtyLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_kiv_state();
        pc::machine().clock = &real_clock;   // waits and time-outs in real time
        // The process id keeps test processes that run side by side out of each other's files.
        dir = fs::temp_directory_path() / ("kiv_pty_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        reset_kiv_state();
        fs::remove_all(dir);
    }

    // Port 1 takes ownership of the line. The returned pointer is only for reading the counters,
    // and is good only as long as that line stays installed.
    WatchedLine* open_exec(const std::string& command) {
        std::string error;
        auto line = pc::serial_open_named("exec:" + command, error);
        // EXPECT, since ASSERT needs a function returning void.
        EXPECT_NE(line, nullptr) << error;
        auto watched = std::make_unique<WatchedLine>(std::move(line));
        WatchedLine* raw = watched.get();
        pc::serial_install(1, std::move(watched));
        return raw;
    }

    // Runs the main loop until `done` holds, the host's session ends, or time runs out.
    // Returns whether the session ended.
    template <class Done>
    bool run_until(Done done, double seconds = 30) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        try {
            while (!done() && std::chrono::steady_clock::now() < until) {
                // The loop rests only when a pass found nothing to do (-1). The wait is bounded so
                // that `done` and the deadline are looked at again even if no input comes.
                if (term_poll(0) == -1) pc::console().wait_input(com_wait_fd(), 10);
            }
        } catch (const pc::ProgramExit& e) {
            EXPECT_EQ(e.status, 0);
            return true;
        }
        // Both a met condition and a time-out end here, so callers check the screen afterwards to
        // tell them apart.
        return false;
    }

    bool screen_has(const std::string& text) { return host.screen_text().find(text) != std::string::npos; }

    pc::HeadlessHost host;
    pc::SystemClock real_clock;
    fs::path dir;
};

}  // namespace

TEST_F(PtyLineTest, KeysReachTheHostByteForByteAndItsOutputIsShown) {
    fs::path got = dir / "got";
    // READY is printed after stty, so keys typed from then on pass unchanged and without echo.
    // head ends by count, as a terminal in raw mode gives it no end of file, and the sleep keeps
    // the session open while DONE is looked for.
    open_exec("stty raw -echo; echo READY; head -c 8 > '" + got.string() + "'; echo; echo DONE; sleep 5");
    kiv_start_up({});
    EXPECT_FALSE(run_until([&] { return screen_has("READY"); }));
    ASSERT_TRUE(screen_has("READY")) << host.screen_text();
    EXPECT_EQ(host.row_text(25), std::string(80, '\xFA'));

    host.console.type("hi");
    host.console.push_word(pc::key_word(pc::scan::F1, 0));   // 187: sent as ';'
    host.console.push_word(pc::key_word(0x2E, 3));           // Ctrl-C: a byte like any other
    host.console.push_word(pc::key_word(pc::scan::ESC, 27));
    host.console.push_word(pc::key_word(0x0E, 8));
    host.console.push_word(pc::key_word(0x03, 0));           // Ctrl-@ (NUL) has no ASCII: 131 -> 3
    host.console.type("\r");
    EXPECT_FALSE(run_until([&] { return screen_has("DONE"); }));
    std::ifstream in(got, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), std::string("hi;\x03\x1b\x08\x03\r", 8));
    // The emulated screen ends above the status line.
    EXPECT_EQ(host.row_text(25), std::string(80, '\xFA'));
}

TEST_F(PtyLineTest, HalfDuplexEchoesLocallyWhileTheHostStaysSilent) {
    // With echo off and cat's output thrown away, the typed text can get on the screen only
    // through kiv's own echo.
    open_exec("stty raw -echo; echo READY; cat > /dev/null");
    settings().duplex = DUPLEX_HALF;
    kiv_start_up({});
    run_until([&] { return screen_has("READY"); });
    host.console.type("echo me");
    run_until([&] { return screen_has("echo me"); });
    EXPECT_TRUE(screen_has("echo me"));
}

TEST_F(PtyLineTest, HostExitEndsTheSessionAfterItsLastOutput) {
    open_exec("echo GOODBYE");
    com_open(1);
    // The condition is never met, so true can only mean that the host's exit ended the program.
    EXPECT_TRUE(run_until([] { return false; }));
    EXPECT_TRUE(screen_has("GOODBYE"));
}

TEST_F(PtyLineTest, FlowControlLosesAndReordersNothing) {
    // Printable text and line ends only: XON, XOFF and NUL are not shown, so not captured.
    std::mt19937 random(7);
    std::string data;
    // 2 << 20 is 2,097,152 characters: about one in 512 a line end, the rest from 32 to 32 + 94 =
    // 126, the printable ASCII range.
    data.reserve(2 << 20);
    while (data.size() < (2u << 20)) data += random() % 512 == 0 ? '\n' : static_cast<char>(' ' + random() % 95);
    fs::path file = dir / "big.txt";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // host's cat opens it.
    std::ofstream(file, std::ios::binary) << data;

    // Static, so that the capture lambda can reach it without capturing anything. It outlives the
    // test, hence the clear before use.
    static std::string captured;
    captured.clear();
    captured.reserve(data.size());
    // raw turns the terminal's own flow control off, so ixon comes after it: the pty then obeys
    // XOFF and XON, and cat is held up without knowing of them.
    WatchedLine* line = open_exec("stty raw -echo ixon && cat '" + file.string() + "'");
    com_open(1);
    settings().flow = FLOW_ON;
    transfer().state = TRANSFER_LOGGING;
    transfer().capture_char = [](uint8_t b) { captured += static_cast<char>(b); };
    int passes = 0;
    EXPECT_TRUE(run_until([&] {
        // Take characters slowly: a pause now and then lets the host run ahead.
        if (++passes % 4096 == 0) usleep(200);
        return false;
    }, 30));
    EXPECT_EQ(captured.size(), data.size());
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of 2 MB.
    EXPECT_TRUE(captured == data) << "the captured text differs from the host's file";
    // The early counts below prove something only if flow control was used at all.
    EXPECT_GT(line->xoffs, 0);
    EXPECT_GT(line->xons, 0);
    EXPECT_EQ(line->early_xoffs, 0);
    EXPECT_EQ(line->early_xons, 0);
}
