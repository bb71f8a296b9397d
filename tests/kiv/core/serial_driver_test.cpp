// The receive ring, its limits and history, and the byte-level serial operations.
#include "tests/kiv/core/core_fixture.h"

#include "pc/keyboard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

class SerialDriverTest : public KivCore {
protected:
    // The main loop takes each character in turn (and shows it).
    void take_all() {
        // -1 means that a pass found nothing to do. What the remote has queued is finite, so the
        // loop ends.
        while (term_poll(0) != -1) {
        }
    }
};

TEST_F(SerialDriverTest, RingHoldsAtMostItsLimitAndTheLineKeepsTheRest) {
    std::string data;
    // The values run through 0 to 250 and repeat only after 251 bytes (0, 7, 14, ... then 252 %
    // 251 = 1), so a lost or swapped byte shows in the comparison.
    for (int i = 0; i < 5000; i++) data += static_cast<char>(i * 7 % 251);
    remote->remote_send(data);
    EXPECT_EQ(com_rx_count(), RX_RING_LIMIT);
    EXPECT_EQ(remote->pending(), 5000u - RX_RING_LIMIT);
    // Nothing is lost: what did not fit arrives once there is room, in order.
    std::string got;
    // The loop stops at the first -1, so com_get must fetch what the remote still holds before it
    // reports an empty ring. Otherwise `got` would end after RX_RING_LIMIT bytes.
    for (int b; (b = com_get()) != -1;) got += static_cast<char>(b);
    EXPECT_EQ(got, data);
}

TEST_F(SerialDriverTest, GetReturnsEightBitsAndTheHistoryIsFolded) {
    remote->remote_send("l\xE9");
    EXPECT_EQ(com_get(), 'l');
    EXPECT_EQ(com_get(), 0xE9);
    EXPECT_EQ(com_get(), -1);
    EXPECT_EQ(serial_driver().rx_history, 2);
    EXPECT_EQ(rx_match("LI"), 1);   // 0xE9 & 0x7F is i; the history holds it in upper case
}

TEST_F(SerialDriverTest, MatchSeesTextSinceTheLastByteSent) {
    remote->remote_send("welcome\r\nlogin: ");
    take_all();
    // Patterns are given in upper case because the history is folded to it; the remote sent lower
    // case.
    EXPECT_EQ(rx_match("LOGIN:"), 1);
    EXPECT_EQ(rx_match("WELCOME"), 1);
    EXPECT_EQ(rx_match("PASSWORD:"), 0);
    host.console.type("x");
    run_passes();
    EXPECT_EQ(remote->sent, "x");
    // Sending x cleared the history, so a prompt that came before an answer cannot be matched a
    // second time.
    EXPECT_EQ(rx_match("LOGIN:"), 0);
    remote->remote_send("login: ");
    take_all();
    EXPECT_EQ(rx_match("LOGIN:"), 1);
}

TEST_F(SerialDriverTest, MatchReachesBackExactlyOneHundredCharacters) {
    const struct {
        int after;    // characters received after the pattern ends
        // With 95 characters after it, HELLO takes up 5 + 95 = 100 and its H is the oldest one
        // still in reach.
        int matches;
    } cases[] = {{0, 1}, {95, 1}, {96, 0}, {200, 0}};   // 96 after: the H came 101 ago
    for (const auto& c : cases) {
        remote->remote_send("HELLO" + std::string(static_cast<size_t>(c.after), '.'));
        take_all();
        EXPECT_EQ(rx_match("HELLO"), c.matches) << c.after << " after";
        EXPECT_LE(serial_driver().rx_history, RX_HISTORY_MAX);
        // Each case starts with no history, so a HELLO from the case before cannot answer for it.
        serial_driver().rx_history = 0;
    }
    // Longer than the history: never a match, never a read outside it.
    EXPECT_EQ(rx_match(std::string(150, '.').c_str()), 0);
}

TEST_F(SerialDriverTest, HistorySurvivesTheRingWrapping) {
    for (int round = 0; round < 3; round++) {
        // Nothing is reset between rounds: 3 x 3005 = 9015 characters go through the same ring.
        // The dash in the pattern checks that the text before READY is still joined to it.
        remote->remote_send(std::string(3000, '-') + "READY");
        take_all();
        EXPECT_EQ(rx_match("-READY"), 1) << round;
    }
}

TEST_F(SerialDriverTest, LineProgrammingFollowsTheSettings) {
    const struct {
        int baud, parity;
        int divisor;
        // The divisor is 115200 / baud, as in 115200 / 12 = 9600. In the LCR the low two bits give
        // the data bits (3 is eight, 2 is seven), 0x04 adds a stop bit, 0x08 turns parity on and
        // 0x10 makes it even. So 0x1E is seven bits, even parity, two stop bits.
        uint8_t lcr;
    } cases[] = {
        {0, PARITY_NONE, 1047, 0x07},   // 110 baud: two stop bits
        {1, PARITY_NONE, 384, 0x03},
        {6, PARITY_ODD, 12, 0x0A},
        {8, PARITY_EVEN, 3, 0x1A},
        {0, PARITY_EVEN, 1047, 0x1E},
    };
    for (const auto& c : cases) {
        settings().baud_rate = c.baud;
        settings().parity = c.parity;
        com_set_line();
        EXPECT_EQ(remote->divisor_, c.divisor) << c.baud;
        EXPECT_EQ(remote->lcr_, c.lcr) << c.baud << "/" << c.parity;
    }
}

TEST_F(SerialDriverTest, BreakHoldsTheLineThenReprogramsIt) {
    // Start-up has programmed the line already, so the count is compared with this one and not
    // with zero.
    int sets = remote->line_sets_;
    host.console.push_word(pc::key_word(0x30, 0));   // Alt-B
    run_passes();
    EXPECT_EQ(remote->breaks_, 1);
    EXPECT_EQ(remote->break_ms_, BREAK_MS);
    EXPECT_EQ(remote->line_sets_, sets + 1);
    // Alt-B is a command to kiv; no byte of it may reach the remote.
    EXPECT_EQ(remote->sent, "");
}

TEST_F(SerialDriverTest, TimedGetReturnsDataTimesOutOrStopsOnEsc) {
    remote->remote_send("\xC1");
    // The seven-bit variant drops the top bit: 0xC1 & 0x7F = 0x41.
    EXPECT_EQ(com_get_timed7(1), 0x41);

    int64_t start = host.clock.monotonic_ms();
    EXPECT_EQ(com_get_timed(3), -1);
    // The wait runs on the host's simulated clock, so the three seconds can be checked to the
    // millisecond.
    EXPECT_EQ(host.clock.monotonic_ms() - start, 3000);

    host.console.type("ab");
    host.console.push_word(pc::key_word(pc::scan::ESC, 27));
    host.console.type("c");
    // -2 tells a wait broken off by Esc from a time-out, which gives -1.
    EXPECT_EQ(com_get_timed(10), -2);
    EXPECT_EQ(host.console.bells_, 2);        // a and b rang the bell
    EXPECT_EQ(host.console.keys_left(), 1u);  // c is left for later
}

TEST_F(SerialDriverTest, OpeningAgainKeepsTheLineAndTheRing) {
    remote->remote_send("kept");
    // The text has to be in the ring before the port is opened again, or the count at the end
    // would not show that the ring was kept.
    com_pump();
    int sets = remote->line_sets_;
    com_open(1);   // as after a sub-shell
    EXPECT_EQ(serial_driver().line.get(), remote);
    // The line object stays, but its speed and frame are set once more, as another program may
    // have changed them.
    EXPECT_EQ(remote->line_sets_, sets + 1);
    EXPECT_EQ(com_rx_count(), 4);
}

TEST_F(SerialDriverTest, FlushEmptiesTheRingAndTheLine) {
    // More than the ring holds, so part of it still waits at the remote, and a flush has to empty
    // both places.
    remote->remote_send(std::string(5000, 'x'));
    com_flush_rx();
    EXPECT_EQ(com_rx_count(), 0);
    EXPECT_EQ(remote->pending(), 0u);
}

// The notice starts a line of its own after what the remote left unfinished; keys typed
// to the dead line are dropped with the bell.
TEST_F(SerialDriverTest, HangUpIsReportedOnceOnALineOfItsOwnAndTheLineIsNoLongerWaitedOn) {
    remote->remote_send("[ab][c]");
    // The hang-up comes with text still unread; that text must be shown before the notice.
    remote->hang_up();
    take_all();
    EXPECT_EQ(host.row_trimmed(1), "[ab][c]");
    EXPECT_EQ(host.row_trimmed(2), "?? The line hung up.");
    EXPECT_TRUE(serial_driver().hung_up);
    EXPECT_EQ(com_get(), -1);
    EXPECT_EQ(host.console.bells_, 1);
    take_all();
    EXPECT_EQ(host.row_trimmed(3), "");   // once
    kbd_queue_put('k', true);
    take_all();
    EXPECT_EQ(host.console.bells_, 2);
    EXPECT_EQ(remote->sent, "");
}

TEST_F(SerialDriverTest, AGoneLineIsLookedForWithoutSpinningAndKeysToItRingTheBell) {
    // A name that cannot be opened makes each look fail, so the line stays gone to the end of the
    // test.
    pc::serial_set_name_for_port(1, "/nonexistent/ttyUSB9");
    remote->reopens_ = true;
    remote->remote_send("last");
    remote->hang_up();
    run_passes();
    EXPECT_NE(host.screen_text().find("?? The line hung up."), std::string::npos) << host.screen_text();
    ASSERT_TRUE(com_line_gone());
    // The notice is 23 + 20 = 43 characters long; the two blanks after it show that the name ends
    // there.
    EXPECT_EQ(host.row_text(25).substr(3, 45), "COM1 gone: waiting for /nonexistent/ttyUSB9  ");
    // A wait without end wakes for the next look; one that ends sooner is left alone.
    EXPECT_GT(com_wait_limit(-1), 0);
    EXPECT_LE(com_wait_limit(-1), LINE_LOOK_MS);
    EXPECT_EQ(com_wait_limit(3), 3);
    int bells = host.console.bells_;
    host.console.type("ab");
    run_passes();
    EXPECT_EQ(remote->sent, "");
    EXPECT_EQ(host.console.bells_, bells + 2);
    // A script waiting on the line times out.
    EXPECT_EQ(com_get_timed(2), -1);
    EXPECT_EQ(wait_char('x', 5), 0);
    // Looked for again after each interval, and still gone: nothing more is said.
    host.clock.advance_ms(LINE_LOOK_MS);
    run_passes();
    EXPECT_TRUE(com_line_gone());
    EXPECT_EQ(host.console.bells_, bells + 2);
}

TEST(SerialOpen, MissingDeviceAndBadSpecsFailWithAReason) {
    const char* names[] = {"/nonexistent/tty", "tcp:", "tcp:127.0.0.1", "/dev/null", ""};
    for (const char* name : names) {
        // A fresh string for each name, so that the reason from the one before cannot pass for a
        // new one.
        std::string error;
        EXPECT_EQ(pc::serial_open_named(name, error), nullptr) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

namespace {

// A connection made to the server within two seconds, or -1.
int accept_soon(int server) {
    // accept alone would block the whole run if kiv did not connect; polling the listening socket
    // first puts a bound on it.
    pollfd p{server, POLLIN, 0};
    return poll(&p, 1, 2000) == 1 ? accept(server, nullptr, nullptr) : -1;
}

}  // namespace

TEST(SerialDriverLines, HungUpTcpLineIsConnectedAnewWhenThePortIsOpenedAgain) {
    int server = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(server, 2), 0);
    socklen_t len = sizeof addr;
    // The port was left 0, so bind picked a free one; this reads back which.
    getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
    // The name must stay set until the second com_open below, which looks up port 1 again.
    setenv("KIV_COM1", ("tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port))).c_str(), 1);

    pc::HeadlessHost host;
    reset_kiv_state();
    com_open(1);
    int first = accept_soon(server);
    ASSERT_GE(first, 0);
    close(first);   // the server hangs up
    // The socket is a real one, so this waits in real time: at most 100 x 10 ms, one second.
    for (int i = 0; i < 100 && !serial_driver().hung_up; i++) {
        com_pump();
        usleep(10000);
    }
    ASSERT_TRUE(serial_driver().hung_up);

    com_open(1);   // as after a DOS command
    unsetenv("KIV_COM1");
    int second = accept_soon(server);
    ASSERT_GE(second, 0);
    // Opening anew has to clear the flag, or the fresh connection would be treated as dead.
    EXPECT_FALSE(serial_driver().hung_up);
    ASSERT_EQ(write(second, "again", 5), 5);
    std::string got;
    for (int i = 0; i < 100 && got.size() < 5; i++) {
        int b = com_get();
        if (b >= 0) got += static_cast<char>(b);
        else usleep(10000);
    }
    EXPECT_EQ(got, "again");
    close(second);
    close(server);
    reset_kiv_state();
}

TEST(SerialDriverLines, TcpServerThatHangsUpIsConnectedAgainWhileKivRuns) {
    int server = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(server, 2), 0);
    socklen_t len = sizeof addr;
    getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
    pc::HeadlessHost host;
    reset_kiv_state();
    pc::serial_set_name_for_port(1, "tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
    com_open(1);
    int first = accept_soon(server);
    ASSERT_GE(first, 0);
    close(first);
    // The main loop runs here, not com_pump alone, because the notice on the screen is checked
    // too.
    for (int i = 0; i < 200 && !com_line_gone(); i++) {
        term_poll(0);
        usleep(5000);
    }
    ASSERT_TRUE(com_line_gone());
    EXPECT_NE(host.screen_text().find("?? The line hung up."), std::string::npos);

    // Only the simulated clock moves: the next look falls due at once. The listening socket's
    // backlog lets that connect finish before the test accepts it.
    host.clock.advance_ms(LINE_LOOK_MS);
    term_poll(0);
    int second = accept_soon(server);
    ASSERT_GE(second, 0);
    EXPECT_FALSE(com_line_gone());
    EXPECT_NE(host.screen_text().find("Note: The line is back."), std::string::npos) << host.screen_text();
    std::string status = "COM1 back on " + pc::serial_name_for_port(1);
    EXPECT_EQ(host.row_text(25).substr(3, status.size()), status);
    EXPECT_EQ(com_wait_limit(-1), LINE_BACK_MS);   // an idle wait wakes to take the notice down
    host.clock.advance_ms(LINE_BACK_MS);
    term_poll(0);
    // The notice on the status line is taken down by the first pass after LINE_BACK_MS.
    EXPECT_EQ(host.row_text(25).find("back"), std::string::npos) << host.row_text(25);
    ASSERT_EQ(write(second, "again", 5), 5);
    std::string got;
    for (int i = 0; i < 100 && got.size() < 5; i++) {
        int b = com_get();
        if (b >= 0) got += static_cast<char>(b);
        else usleep(10000);
    }
    EXPECT_EQ(got, "again");
    close(second);
    close(server);
    reset_kiv_state();
}
