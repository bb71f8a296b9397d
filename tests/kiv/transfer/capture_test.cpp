// Capture: the text get with its end marker, Log with its Ctrl-Z rule, Stop, and what
// Quit and DOS do to a capture file; the text send's pacing on the virtual clock.
#include "tests/kiv/transfer/transfer_fixture.h"
#include "tests/kiv/transfer/xmodem_double.h"

#include "kiv/app/dos_command.h"
#include "kiv/app/quit_command.h"
#include "kiv/command/commands.h"
#include "kiv/core/messages.h"
#include "pc/keyboard.h"

#include <cstdlib>

using namespace transfer_test;

namespace {

class Capture : public CommandModeTest {
protected:
    void SetUp() override {
        CommandModeTest::SetUp();
        transfer_file() = TransferFile{};
        capture_state() = CaptureState{};
    }
    void TearDown() override {
        if (transfer_file().file) std::fclose(transfer_file().file);
        transfer_file() = TransferFile{};
        CommandModeTest::TearDown();
    }

    // The remote sends `text`; the main loop shows it (and captures it).
    void receive(const std::string& text) {
        remote->remote_send(text);
        run_passes();
    }

    // A text get into `name` with the marker `eof`, started as the Get command starts it.
    void start_text_get(const std::string& name, const std::optional<std::string>& eof) {
        settings().protocol = PROTOCOL_TEXT;
        settings().get_eof = eof;
        transfer().local_name = name;
        ASSERT_TRUE(open_transfer_file("wb"));
        text_get_start();
    }

    void start_log(const std::string& name) {
        keys(name + "\r");
        cmd_enter();
        EXPECT_EQ(log_command(5), 1);
        cmd_leave();
    }

    int stop(const std::string& typed) {
        keys(typed);
        cmd_enter();
        int result = stop_command(11);
        std::string message = row(1);
        cmd_leave();
        last_message = message;
        return result;
    }

    std::string last_message;
    ScratchDir scratch;
};

TEST_F(Capture, TextGetStopsAtItsMarkerWhichIsOverwrittenFromItsFirstCharacter) {
    struct Case {
        const char* marker;
        const char* received;
        const char* file;   // "" while the get still runs
    } cases[] = {
        {"END", "text\r\nthe eND and more", "text\r\nthe \x1aND"},
        {"end", "abcEnD", "abc\x1anD"},
        // A character that breaks a partial match is tried again only as the first one.
        {"AAB", "xAAAB", ""},
        {"AAB", "xAAxAAB", "xAAx\x1a" "AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.received);
        start_text_get("cap.txt", std::string(c.marker));
        receive(c.received);
        if (*c.file) {
            EXPECT_EQ(transfer().state, TRANSFER_NONE);
            EXPECT_EQ(scratch.read("cap.txt"), c.file);
        } else {
            EXPECT_EQ(transfer().state, TRANSFER_GETTING);
            capture_end();
        }
    }
    // The setting keeps the upper-case form.
    EXPECT_EQ(settings().get_eof, "AAB");
    settings().get_eof = "end";
    start_text_get("cap.txt", std::string("end"));
    EXPECT_EQ(settings().get_eof, "END");
    capture_end();
}

TEST_F(Capture, TextGetWithoutMarkerRunsUntilStopGetAndKeepsEveryByte) {
    for (const std::optional<std::string>& eof : {std::optional<std::string>(), std::optional<std::string>("")}) {
        start_text_get("cap.txt", eof);
        receive("all of it END");
        EXPECT_EQ(transfer().state, TRANSFER_GETTING);
        // A get stopped before any marker came keeps what it got, with Ctrl-Z after it.
        EXPECT_EQ(stop("g\r"), -1);
        EXPECT_EQ(transfer().state, TRANSFER_NONE);
        EXPECT_EQ(scratch.read("cap.txt"), "all of it END\x1a");
    }
    settings().get_eof = "MARK";
    start_text_get("cap.txt", std::string("MARK"));
    receive("nothing yet: MAR");
    EXPECT_EQ(stop("g\r"), -1);
    EXPECT_EQ(scratch.read("cap.txt"), "nothing yet: MAR\x1a");
}

TEST_F(Capture, LogContinuesAFileInPlaceOfItsCtrlZ) {
    struct Case {
        const char* before;
        const char* after;
    } cases[] = {
        {"", "new\x1a"},
        {"old\x1a", "oldnew\x1a"},
        {"old", "oldnew\x1a"},
        {"\x1a", "new\x1a"},
        {"old\x1a\x1a", "old\x1anew\x1a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        scratch.write("log.txt", c.before);
        start_log("log.txt");
        EXPECT_EQ(transfer().state, TRANSFER_LOGGING);
        EXPECT_EQ(transfer().remote_name, "");
        receive("new");
        EXPECT_EQ(stop("l\r"), -1);
        EXPECT_EQ(scratch.read("log.txt"), c.after);
    }
}

TEST_F(Capture, LogTimeStampsEachLineWithItsFirstCharactersArrival) {
    settings().log_time = LOG_TIME_ON;
    start_log("log.txt");
    receive("one\r\nt");
    host.clock.advance_ms(1250);
    receive("wo\r\n");
    host.clock.advance_ms(61007);
    receive("three\r\r\n\n");
    EXPECT_EQ(stop("l\r"), -1);
    EXPECT_EQ(scratch.read("log.txt"),
              "1987-06-15 09:00:00.000 one\r\n"
              "1987-06-15 09:00:00.000 two\r\n"
              "1987-06-15 09:01:02.257 three\r\r\n"
              "1987-06-15 09:01:02.257 \n\x1a");

    // A file received as text keeps the bytes it was sent.
    start_text_get("got.txt", std::nullopt);
    receive("a\r\nb\r\n");
    EXPECT_EQ(stop("g\r"), -1);
    EXPECT_EQ(scratch.read("got.txt"), "a\r\nb\r\n\x1a");
}

TEST_F(Capture, StopNamesWhatIsNotRunning) {
    struct Case {
        const char* typed;
        const char* message;
    } cases[] = {
        {"l\r", "?? No Log to cancel."},
        {"g\r", "?? No Get to cancel."},
        {"se\r", "?? No Send to cancel."},
        {"\r", "?? No script to cancel."},
        {"sc\r", "?? No script to cancel."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(stop(c.typed), 1);
        EXPECT_EQ(last_message, c.message);
    }
    // Stop Get while logging stops nothing.
    start_log("log.txt");
    EXPECT_EQ(stop("g\r"), 1);
    EXPECT_EQ(last_message, "?? No Get to cancel.");
    EXPECT_EQ(transfer().state, TRANSFER_LOGGING);
    keys("\x1b");
    cmd_enter();
    EXPECT_EQ(stop_command(11), 1);
    cmd_leave();
    EXPECT_EQ(transfer().state, TRANSFER_LOGGING);
}

TEST_F(Capture, StopScriptUsesTheInterpretersHook) {
    static int stopped;
    stopped = 0;
    stop_hooks().script_stop = [] { stopped++; };
    term_state().script_depth = 1;
    EXPECT_EQ(stop("\r"), -1);
    EXPECT_EQ(stopped, 1);
    term_state().script_depth = 0;
    stop_hooks() = StopHooks{};
}

TEST_F(Capture, BusyTransfersRefuseAnotherOne) {
    start_log("log.txt");
    for (auto handler : {get_command, send_command, log_command}) {
        cmd_enter();
        EXPECT_EQ(handler(0), 1);
        EXPECT_EQ(row(1), "?? Busy logging a file.");
        cmd_leave();
    }
}

TEST_F(Capture, QuitWhileLoggingWarnsThenClosesTheFileWhole) {
    start_log("log.txt");
    receive("kept");
    keys("\r");
    cmd_enter();
    EXPECT_EQ(quit_command(7), 1);
    EXPECT_EQ(row(1), "Warning: A GET, SEND, or LOG is in progress.");
    EXPECT_EQ(transfer().state, TRANSFER_LOGGING);
    keys("y\r");
    EXPECT_THROW(quit_command(7), pc::ProgramExit);
    EXPECT_EQ(transfer_file().file, nullptr);
    EXPECT_EQ(scratch.read("log.txt"), "kept\x1a");
}

TEST_F(Capture, DosWritesTheCaptureOutBeforeTheCommandRuns) {
    start_log("log.txt");
    receive("so far");
    setenv("COMSPEC", "/bin/sh", 1);
    keys("cp log.txt seen.txt\r");
    cmd_enter();
    dos_command(1);
    cmd_leave();
    unsetenv("COMSPEC");
    EXPECT_EQ(scratch.read("seen.txt"), "so far");
    EXPECT_EQ(transfer().state, TRANSFER_LOGGING);
}

TEST_F(Capture, TextSendPacesLinesByTheEchoedLineFeedOrSendDelay) {
    struct Case {
        int send_delay;
        std::optional<std::string> send_nl;
        const char* echo;      // what the remote answers to each line
        int64_t line_wait_ms;  // how long each line waits
        const char* sent;
    } cases[] = {
        {0, std::nullopt, "", 3000, "one\rtwo\rEOF\r"},
        {5, std::string("\n"), "", 500, "one\ntwo\nEOF\r"},
        {0, std::string(""), "\r\n", 0, "one\rtwo\rEOF\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.send_delay);
        settings().send_delay = c.send_delay;
        settings().send_nl = c.send_nl;
        settings().send_eof = "EOF";
        scratch.write("send.txt", "one\r\n\xf4wo\x01\n");
        auto owned = std::make_unique<ScriptedLine>();
        ScriptedLine* line = owned.get();
        serial_driver().line.reset();
        pc::serial_install(1, std::move(owned));
        com_open(1);
        std::string echo = c.echo;
        line->answer = [&](uint8_t b) { return b == '\r' || b == '\n' ? echo : std::string(); };
        std::FILE* file = std::fopen("send.txt", "rb");
        transfer_set_state(TRANSFER_SENDING);
        int64_t start = host.clock.monotonic_ms();
        text_send(file);
        std::fclose(file);
        int64_t took = host.clock.monotonic_ms() - start;
        for (int i = 0; i < 10; i++) term_poll(0);   // the last CR goes out from the main loop
        // two's bit 7 is cleared, its trailing control character dropped.
        EXPECT_EQ(line->sent, c.sent);
        if (c.line_wait_ms > 0) {
            // 3 s of quiet first, then each of the two lines waits.
            EXPECT_GE(took, 3000 + 2 * c.line_wait_ms);
            EXPECT_LT(took, 3000 + 2 * c.line_wait_ms + 1000);
        }
    }
}

}  // namespace

namespace {

// The 126-character rule splits a line; a line it splits at its very end is sent once.
TEST_F(Capture, TextSendSendsALineOfFullLengthOnce) {
    const std::string full(126, 'f');
    struct Case {
        std::string file;
        std::string sent;
    } cases[] = {
        {full + "\nend\n", full + "\rend\rEOF\r"},
        {full + "\r\nend\r\n", full + "\rend\rEOF\r"},
        {full.substr(1) + "\r\nend\r\n", full.substr(1) + "\rend\rEOF\r"},
        {full, full + "\rEOF\r"},
        {full + "gh\n", full + "\rgh\rEOF\r"},
    };
    settings().send_delay = 0;
    settings().send_nl = std::string("");
    settings().send_eof = "EOF";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.size());
        scratch.write("send.txt", c.file);
        auto owned = std::make_unique<ScriptedLine>();
        ScriptedLine* line = owned.get();
        serial_driver().line.reset();
        pc::serial_install(1, std::move(owned));
        com_open(1);
        line->answer = [](uint8_t b) { return b == '\r' ? std::string("\r\n") : std::string(); };
        std::FILE* file = std::fopen("send.txt", "rb");
        transfer_set_state(TRANSFER_SENDING);
        text_send(file);
        std::fclose(file);
        for (int i = 0; i < 10; i++) term_poll(0);
        EXPECT_EQ(line->sent, c.sent);
    }
}

TEST_F(Capture, StopSendFromCommandModeEndsATextSendAfterItsLineWithSendEof) {
    auto owned = std::make_unique<ScriptedLine>();
    ScriptedLine* line = owned.get();
    serial_driver().line.reset();
    pc::serial_install(1, std::move(owned));
    com_open(1);
    settings().send_eof = "BYE";
    scratch.write("send.txt", "one\ntwo\nthree\n");
    term_state().command_display = 0;
    // Home typed while the first line waits for its echo (after 3 s of quiet): it is read
    // when that wait ends, behind the second line; then Stop Send.
    line->at(host.clock.monotonic_ms() + 3500, [&] {
        host.console.push_word(pc::key_word(pc::scan::HOME, 0));
        keys("st se\r");
    });
    std::FILE* file = std::fopen("send.txt", "rb");
    transfer_set_state(TRANSFER_SENDING);
    text_send(file);
    std::fclose(file);
    for (int i = 0; i < 10; i++) term_poll(0);
    EXPECT_EQ(transfer().state, TRANSFER_NONE);
    EXPECT_EQ(line->sent, "one\rtwo\rBYE\r");
}

}  // namespace
