// The main loop pass, flow control, the transmit queue and the timed waits.
#include "tests/kiv/core/core_fixture.h"

#include "kiv/core/messages.h"
#include "kiv/core/status_line.h"
#include "pc/keyboard.h"
#include "pc/video.h"

#include <memory>
#include <random>
#include <string>

// Runs the terminal loop against a scripted console, an in-memory line and a test clock, then
// looks at what was sent, shown, captured or held. Bytes from the remote and typed keys wait until
// a poll or a pass takes them, so the order of sending, typing and running is part of each test.
// The queue and message tests check the parts the loop relies on. The last test feeds long
// generated streams through both ways of polling and requires the same outcome.
class MainLoopTest : public KivCore {};

// The result is -1 when nothing arrived, 1 when the byte taken is the wanted one and 0 when it is
// another. A wanted value of -1 accepts the byte sent here. Both sides are masked: E1 & 7F is 61,
// an "a".
TEST_F(MainLoopTest, PollResultTellsWhatWasTaken) {
    const struct {
        std::string arrives;
        int wanted;
        int result;
    } cases[] = {
        {"", 0, -1},     {"a", 'a', 1},  {"a", 'b', 0},     {"\xE1", 'a', 1},   // 7 bits compared
        {"a", -1, 1},    {"a", 0xE1, 1}, {std::string(1, '\0'), 0, 1},   // a NUL still counts
    };
    for (const auto& c : cases) {
        remote->remote_send(c.arrives);
        EXPECT_EQ(term_poll(c.wanted), c.result) << c.arrives << " wanted " << c.wanted;
    }
}

// The typed "ok" does not appear on the screen, as no local echo is on; only the three received
// bytes do.
TEST_F(MainLoopTest, TypedBytesGoOutMaskedAndReceivedOnesAreShownMasked) {
    remote->remote_send("Hi\xE1");
    host.console.type("ok");
    run_passes();
    EXPECT_EQ(remote->sent, "ok");
    EXPECT_EQ(host.row_trimmed(1), "Hia");
}

TEST_F(MainLoopTest, HalfDuplexShowsEachSentByte) {
    settings().duplex = DUPLEX_HALF;
    host.console.type("abc");
    run_passes();
    EXPECT_EQ(remote->sent, "abc");
    EXPECT_EQ(host.row_trimmed(1), "abc");
}

// The received text is run through before the typing starts, which fixes the order in the capture.
// The string is static because the callback captures nothing.
TEST_F(MainLoopTest, LocalEchoIsLoggedLikeReceivedText) {
    static std::string captured;
    captured.clear();
    transfer().state = TRANSFER_LOGGING;
    transfer().capture_char = [](uint8_t b) { captured += static_cast<char>(b); };
    settings().duplex = DUPLEX_HALF;
    remote->remote_send("in ");
    run_passes();
    host.console.type("out");
    run_passes();
    EXPECT_EQ(captured, "in out");
}

// Logging captures under XMODEM too, while getting a file captures only under the text protocol.
// The second byte also shows that captured text is masked: F9 & 7F is 79, a "y".
TEST_F(MainLoopTest, ReceivedTextIsCapturedOnlyWhileLoggingOrGettingText) {
    static std::string captured;
    transfer().capture_char = [](uint8_t b) { captured += static_cast<char>(b); };
    const struct {
        int state, protocol;
        bool captures;
    } cases[] = {
        {TRANSFER_NONE, PROTOCOL_TEXT, false},      {TRANSFER_LOGGING, PROTOCOL_XMODEM, true},
        {TRANSFER_GETTING, PROTOCOL_TEXT, true},    {TRANSFER_GETTING, PROTOCOL_XMODEM, false},
        {TRANSFER_SENDING, PROTOCOL_TEXT, false},
    };
    for (const auto& c : cases) {
        captured.clear();
        transfer().state = c.state;
        settings().protocol = c.protocol;
        remote->remote_send("x\xF9");
        run_passes();
        EXPECT_EQ(captured, c.captures ? "xy" : "") << c.state << "/" << c.protocol;
    }
}

TEST_F(MainLoopTest, XoffWhenTheRingIsNearlyFullAndXonWhenItIsEmpty) {
    settings().flow = FLOW_ON;
    // 3896 waiting leaves 200 free: no XOFF yet; one more and there are fewer than 200.
    remote->remote_send(std::string(RX_RING_SIZE - FLOW_XOFF_FREE_CELLS, 'a'));
    com_pump();
    term_poll(0);
    EXPECT_EQ(remote->sent, "");
    // The poll above took one byte, leaving 3895. Five more make 3900, with 196 cells free, so the
    // XOFF is due.
    remote->remote_send("bbbbb");
    com_pump();
    term_poll(0);
    EXPECT_EQ(remote->sent, "\x13");
    EXPECT_TRUE(term_state().xoff_sent);
    host.console.type("k");
    term_poll(0);
    EXPECT_EQ(remote->sent, "\x13");   // no queued key meanwhile, and XOFF paced
    // Until the clock moves by this much, further polls must not repeat the XOFF.
    host.clock.advance_ms(XOFF_REPEAT_MS);
    term_poll(0);
    EXPECT_EQ(remote->sent, "\x13\x13");   // again while the ring stays nearly full
    // As the ring drains, the held "k" goes out first and the XON follows it, so the key does not
    // wait for the XON.
    run_passes();
    EXPECT_EQ(remote->sent, "\x13\x13k\x11");
    EXPECT_FALSE(term_state().xoff_sent);
    EXPECT_EQ(com_rx_count(), 0);
}

// Filling the ring up to its limit would call for an XOFF with flow on. In these two modes nothing
// goes back to the remote.
TEST_F(MainLoopTest, FlowOffAndRtsCtsNeverSendXoffAndShowXonXoff) {
    for (int flow : {FLOW_OFF, FLOW_RTS_CTS}) {
        settings().flow = flow;
        remote->remote_send(std::string(RX_RING_LIMIT, 'a'));
        remote->remote_send("\x13\x11");
        run_passes();
        EXPECT_EQ(remote->sent, "") << flow;
        EXPECT_FALSE(term_state().output_held) << flow;
    }
}

// Held keys stay in the keyboard queue in typing order, and the XON releases them with none lost.
TEST_F(MainLoopTest, RemoteXoffHoldsQueuedKeysUntilXon) {
    settings().flow = FLOW_ON;
    remote->remote_send("\x13");
    run_passes();
    EXPECT_TRUE(term_state().output_held);
    host.console.type("ab");
    run_passes(50);
    EXPECT_EQ(remote->sent, "");
    EXPECT_EQ(kbd_queue().count, 2);
    EXPECT_EQ(host.row_trimmed(1), "");   // XON and XOFF are not shown
    remote->remote_send("\x11");
    run_passes();
    EXPECT_EQ(remote->sent, "ab");
}

// Home must work although the remote has stopped output, or the user could not reach command mode.
// Passing through it also drops the hold: the "z" typed behind Home goes out with no XON received.
TEST_F(MainLoopTest, HomeEntersCommandModeWhileOutputIsHeld) {
    static int entered;
    entered = 0;
    term_state().command_loop = [] {
        entered++;
        EXPECT_EQ(term_state().command_display, 1);
    };
    settings().flow = FLOW_ON;
    settings().trace = TRACE_ON;
    remote->remote_send("\x13");
    run_passes();
    host.console.push_word(pc::key_word(pc::scan::HOME, 0));
    host.console.type("z");
    run_passes(50);
    EXPECT_EQ(entered, 1);
    EXPECT_FALSE(term_state().output_held);
    EXPECT_EQ(remote->sent, "z");
    EXPECT_EQ(term_state().command_display, TRACE_ON);   // afterwards it follows Trace
}

TEST_F(MainLoopTest, HomeWithoutCommandModeIsConsumedQuietly) {
    host.console.push_word(pc::key_word(pc::scan::HOME, 0));
    // Drawing the status line before the snapshot keeps the loop's own drawing of it from counting
    // as a change.
    status_line_update();
    std::string before = host.screen_text();
    run_passes();
    EXPECT_EQ(remote->sent, "");
    EXPECT_EQ(host.screen_text(), before);
}

// Clearing the history on a send keeps a prompt that was already answered from matching again. The
// match ignores case.
TEST_F(MainLoopTest, AnyByteSentResetsTheMatchHistory) {
    remote->remote_send("login:");
    run_passes();
    EXPECT_EQ(rx_match("LOGIN:"), 1);
    host.console.type("u");
    run_passes();
    EXPECT_EQ(rx_match("LOGIN:"), 0);
}

// The length is in tenths of a second: 25 takes 2500 ms, and 0 returns at once. What arrives ahead
// of the wanted character is still shown.
TEST_F(MainLoopTest, WaitCharKeepsItsLengthAndStopsAtTheWantedCharacter) {
    int64_t start = host.clock.monotonic_ms();
    EXPECT_EQ(wait_char('x', 25), 0);
    EXPECT_EQ(host.clock.monotonic_ms() - start, 2500);
    EXPECT_EQ(wait_char('x', 0), 0);
    remote->remote_send("abcx");
    EXPECT_EQ(wait_char('x', 5), 1);
    EXPECT_EQ(host.row_trimmed(1), "abcx");
}

// The clock shows exactly the quiet time, 3 tenths or 300 ms, so taking the six waiting characters
// adds nothing to it.
TEST_F(MainLoopTest, WaitQuietReturnsOnceTheLineIsSilent) {
    remote->remote_send("stream");
    int64_t start = host.clock.monotonic_ms();
    wait_quiet(3);
    EXPECT_EQ(host.clock.monotonic_ms() - start, 300);
    EXPECT_EQ(com_rx_count(), 0);
}

TEST_F(MainLoopTest, CalibrationWithAClockThatDoesNotMoveKeepsTheDefaults) {
    // Starting from 1, which is neither default, shows that the calibration writes both values.
    term_state().polls_per_tenth = 1;
    term_state().delay_count = 1;
    calibrate_timing();
    EXPECT_EQ(term_state().polls_per_tenth, 200);
    EXPECT_EQ(term_state().delay_count, 3000);
}

TEST(ByteQueueTest, PutGetUngetAndTheirLimits) {
    ByteQueue q(3);
    uint8_t b = 0;
    EXPECT_FALSE(q.get(b));
    EXPECT_TRUE(q.put(1) && q.put(2) && q.put(3));
    // A full queue refuses a byte at either end and keeps its contents.
    EXPECT_FALSE(q.put(4));
    EXPECT_FALSE(q.unget(9));
    EXPECT_TRUE(q.get(b));
    EXPECT_EQ(b, 1);
    EXPECT_TRUE(q.unget(7));   // back in front, across the wrap from index 0
    EXPECT_EQ(q.get_index, 0);
    EXPECT_TRUE(q.get(b));
    EXPECT_EQ(b, 7);
    // This takes the 2 and moves the read index to 2, so the next unget steps back without
    // wrapping. After the 8 is read again only the 3 is left, and the new 4 goes behind it.
    q.get(b);
    EXPECT_TRUE(q.unget(8));
    EXPECT_TRUE(q.get(b));
    EXPECT_EQ(b, 8);
    EXPECT_TRUE(q.put(4));
    std::string rest;
    while (q.get(b)) rest += static_cast<char>('0' + b);
    EXPECT_EQ(rest, "34");
}

class QueueTest : public KivCore {};

// A key is dropped at once, with one bell, and does not wait for room as the strings in the next
// test do.
TEST_F(QueueTest, FullQueueDropsATypedKeyWithAMessage) {
    for (int i = 0; i < KBD_QUEUE_SIZE; i++) kbd_queue_put('a');
    EXPECT_EQ(host.console.bells_, 0);
    kbd_queue_put('b');
    EXPECT_EQ(kbd_queue().count, KBD_QUEUE_SIZE);
    EXPECT_NE(host.screen_text().find("?? Keyboard buffer full"), std::string::npos);
    EXPECT_EQ(host.console.bells_, 1);
}

TEST_F(QueueTest, StringsWaitForRoomAndLoseNothing) {
    for (int i = 0; i < KBD_QUEUE_SIZE; i++) kbd_queue_put('a');
    // No pass runs between filling the queue and this call, so the call itself has to make room
    // for the three characters.
    send_string("xyz");
    // A null string is accepted and adds nothing.
    send_string(nullptr);
    run_passes();
    EXPECT_EQ(remote->sent, std::string(KBD_QUEUE_SIZE, 'a') + "xyz");
}

// Each character other than the plain "a" gets a 0x11 in front, the carriage return included. The
// queue is read directly, so these are the bytes before sending.
TEST_F(QueueTest, QuotedStringsPrefixControlHighAndQuestionMark) {
    send_string_quoted("a?\r\x7f\xC7");
    std::string got;
    uint8_t b;
    while (kbd_queue().get(b)) got += static_cast<char>(b);
    EXPECT_EQ(got, "a\x11?\x11\r\x11\x7f\x11\xC7");
}

// A single $ becomes the remote name, a doubled one a literal $, and a CR is added even to an
// empty template.
TEST_F(QueueTest, TemplatesPutTheRemoteNameAndEndWithCr) {
    const struct {
        const char* text;
        const char* sent;
    } cases[] = {
        {"receive $", "receive a.fil\r"},
        {"cost $$5 $ now", "cost $5 a.fil now\r"},
        {"$", "a.fil\r"},
        {"", "\r"},
    };
    for (const auto& c : cases) {
        // Without this, a case would be compared with the output of all the cases before it.
        remote->sent.clear();
        send_template(c.text);
        run_passes();
        EXPECT_EQ(remote->sent, c.sent) << c.text;
    }
}

// The text that was already waiting is shown but does not count as the echo of "a", so both
// characters wait their full 200 ms.
TEST_F(QueueTest, PacedStringsWaitForTheEcho) {
    remote->remote_send("old");
    int64_t start = host.clock.monotonic_ms();
    send_string_paced("ab");
    run_passes();
    EXPECT_EQ(remote->sent, "ab");
    EXPECT_EQ(host.row_trimmed(1), "old");
    EXPECT_EQ(host.clock.monotonic_ms() - start, 400);   // no echo came: 0.2 s for each
}

class MessagesTest : public KivCore {};

TEST_F(MessagesTest, ErrorsGoToTheTerminalWindowAndHintsOnlyToCommandMode) {
    // In the terminal a hint is neither shown nor rung.
    show_message(1, "hint %d", 1);
    EXPECT_EQ(host.screen_text().find("hint"), std::string::npos);
    EXPECT_EQ(host.console.bells_, 0);
    show_message(0, "?? Bad %s", "thing");
    EXPECT_EQ(host.row_trimmed(1), "?? Bad thing");
    EXPECT_EQ(host.console.bells_, 1);

    // With command mode showing, the hint appears but the bell count stays at 1; an error rings
    // and takes over the same row.
    term_state().command_display = 1;
    term_state().command_shown = true;
    show_message(1, "Press [?] for help.");
    EXPECT_EQ(host.row_trimmed(1), "Press [?] for help.");
    EXPECT_EQ(host.console.bells_, 1);
    show_message(0, "?? No");
    EXPECT_EQ(host.row_trimmed(1), "?? No");
    EXPECT_EQ(host.console.bells_, 2);
}

TEST_F(MessagesTest, PrintAtBlanksTheRestOfTheRowAndStaysOnIt) {
    // vid_goto takes row * 256 + column, counted from 0, while the row numbers of screen_print_at
    // and the host start at 1. So 2 * 256 is row 3, filled here so that leftovers behind the short
    // text would show.
    vid_goto(2 * 256);
    vid_puts(std::string(80, 'x').c_str());
    screen_print_at(3, "%s", "short");
    EXPECT_EQ(host.row_text(3), "short" + std::string(75, ' '));
    // Text longer than the row is cut at 80 columns.
    screen_print_at(3, "%s", std::string(200, 'y').c_str());
    EXPECT_EQ(host.row_text(3), std::string(80, 'y'));
    EXPECT_EQ(host.row_trimmed(25), "");
}

TEST_F(MessagesTest, RulesAreDrawnOnlyWhileCommandDisplayIsSet) {
    vid_goto(4 * 256);
    draw_rule();
    EXPECT_EQ(host.row_trimmed(5), "");
    term_state().command_display = 1;
    // Starting from column 10 shows that the rule begins at the left edge. From row index 4 it is
    // drawn on index 5, which is screen row 6, and the cursor ends at index 6, column 0.
    vid_goto(4 * 256 + 10);
    newline_rule();
    EXPECT_EQ(host.row_text(6), std::string(80, '\xC4'));
    int where = vid_where();
    EXPECT_EQ(where >> 8, 6);
    EXPECT_EQ(where & 0xFF, 0);
}

namespace {

// A host's output with everything the emulation does to the screen in it: lines of text
// that scroll the region, wraps, cursor addressing, erases, margins, inserts and deletes,
// double-size rows, insert mode, tabs, bells, requests for answers, and XON/XOFF.
std::string busy_host_stream(unsigned seed) {
    std::mt19937 rng(seed);
    // Gives 0 to n - 1, so 1 + pick(24) covers rows 1 to 24. n must be above 0.
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const std::string E = "\x1b";
    std::string s;
    while (s.size() < 30000) {
        // Six of the twenty values, 14 to 19, fall to the default, so runs of plain lines are the
        // most frequent item.
        switch (pick(20)) {
        case 0: s += E + "[" + std::to_string(1 + pick(24)) + ";" + std::to_string(1 + pick(80)) + "H"; break;
        case 1: s += E + "[" + std::to_string(pick(3)) + (pick(2) ? "J" : "K"); break;
        case 2: {
            int top = 1 + pick(12);
            // The bottom margin is at least one row below the top: top is at most 12 and bottom at
            // most 12 + 1 + 10 = 23.
            s += E + "[" + std::to_string(top) + ";" + std::to_string(top + 1 + pick(11)) + "r";
            break;
        }
        case 3: s += E + "[r"; break;
        case 4: s += E + "[" + std::to_string(1 + pick(3)) + (pick(2) ? "L" : "M"); break;
        case 5: s += E + "#" + std::to_string(3 + pick(4)); break;
        case 6: s += E + (pick(2) ? "[4h" : "[4l"); break;
        case 7: s += E + (pick(2) ? "[6n" : "M"); break;
        case 8: s += "\a\t"; break;
        case 9: s += E + "[" + std::to_string(pick(8)) + "m"; break;
        case 10: s += std::string(1 + pick(3), '\x13') + "x" + std::string(1, '\x11'); break;
        case 11: s += std::string(100 + pick(60), 'w'); break;   // wraps
        // The XOFF may be repeated, but an XON closes the group, so answers held back by it can
        // still go out later. The "x" between them has to be shown all the same.
        case 12: s += E + (pick(2) ? "[?5h" : "[?5l"); break;       // erases in reverse video
        case 13: s += E + "[?2lvt52 text\r\n\r\n" + E + "Y7 " + E + "<"; break;
        default: {
            // Enters VT52 mode, where a cursor address is a character minus 32: "7" is 55, so row
            // 23 from 0, and the space is column 0. The closing ESC < returns to ANSI mode;
            // without it the later sequences would be read as VT52 ones.
            int lines = 1 + pick(30);
            for (int i = 0; i < lines; i++) s += "line " + std::to_string(pick(100000)) + " of text\r\n";
        }
        }
    }
    return s;
}

// What one run leaves behind, limited to what can be compared between the two ways of polling.
struct Outcome {
    std::string screen, attrs, sent;
    bool owes_xon = false;   // an XOFF was sent and no XON after it
    int row = 0, col = 0;
};

}  // namespace

TEST_F(MainLoopTest, WholePiecesShowExactlyWhatSingleCharacterPassesShow) {
    auto run = [this](const std::string& stream, bool pieces, bool flow) {
        // Both runs must start from the same state, with a new line and a clean screen, or
        // leftovers of the first would show up as differences in the second.
        reset_kiv_state();
        pc::video_reset();
        auto line = std::make_unique<pc::MemorySerial>();
        // The plain pointer is taken before the move, which leaves the local one empty. The
        // installed port owns the line from then on, and remote only refers to it.
        remote = line.get();
        pc::serial_install(1, std::move(line));
        com_open(1);
        term_state().command_display = 0;
        settings().flow = flow ? FLOW_ON : FLOW_OFF;
        remote->remote_send(stream);
        // The limit ends a run that never settles. An empty poll alone does not end it: the remote
        // must have nothing pending and the keyboard queue must be empty, or the last bytes could
        // be missing from the comparison.
        for (int i = 0; i < 1000000; i++) {
            int r = pieces ? term_poll_piece() : term_poll(0);
            if (r == -1 && remote->pending() == 0 && kbd_queue().count == 0) break;
        }
        Outcome o;
        o.screen = host.screen_text();
        for (int r = 1; r <= 25; r++)
            for (int c = 1; c <= 80; c++) o.attrs += static_cast<char>(host.attr(r, c));
        // XON and XOFF follow how full the ring was, which the two ways of reading differ in;
        // the answers must be the same, in the same order.
        for (char b : remote->sent)
            if (b != XON && b != XOFF) o.sent += b;
        size_t last_xoff = remote->sent.rfind(static_cast<char>(XOFF));
        size_t last_xon = remote->sent.rfind(static_cast<char>(XON));
        // Only the last of each counts: XOFF, XON, XOFF still owes one, and so does an XOFF with
        // no XON at all.
        o.owes_xon = last_xoff != std::string::npos && (last_xon == std::string::npos || last_xon < last_xoff);
        o.row = pc::video().cursor_row;
        o.col = pc::video().cursor_col;
        return o;
    };
    for (unsigned seed = 1; seed <= 6; seed++) {
        SCOPED_TRACE(seed);
        std::string stream = busy_host_stream(seed);
        // Even seeds run with flow control on and odd ones with it off, so each setting gets three
        // streams.
        bool flow = seed % 2 == 0;
        Outcome one = run(stream, false, flow);
        Outcome whole = run(stream, true, flow);
        EXPECT_EQ(whole.screen, one.screen);
        EXPECT_EQ(whole.attrs, one.attrs);
        EXPECT_EQ(whole.sent, one.sent);
        // The run ends with everything read, so an XOFF without a later XON would leave a real
        // host stopped for good.
        EXPECT_FALSE(whole.owes_xon);
        EXPECT_EQ(whole.row, one.row);
        EXPECT_EQ(whole.col, one.col);
    }
}
