// Get, Send and Log as the user runs them: commands typed in command mode, the remote a
// shell on a pseudo-terminal that runs sx, rx or cat, and a relay that damages the line.
#include "tests/kiv/transfer/transfer_fixture.h"

#include "kiv/core/kbd_queue.h"
#include "pc/keyboard.h"

#include <random>

using namespace transfer_test;

namespace {

constexpr uint16_t ESC_KEY = 0x011B;

class TransferSession : public PtyTransfer {
protected:
    // A shell of its own, its prompt "$ ", in the scratch folder.
    RelayLine* open_shell() {
        RelayLine* line = open_exec("PS1='$ ' exec sh");
        EXPECT_TRUE(run_until([&] { return screen_has("$"); })) << host.screen_text();
        return line;
    }

    // Runs a command handler as command mode runs it, with `typed` as its answers.
    int run_command(int (*handler)(int), const std::string& typed) {
        keys(typed);
        cmd_enter();
        int result = handler(0);
        message = row(1);
        cmd_leave();
        return result;
    }

    // The shell waits at its prompt: the cursor's row holds the prompt alone. (lrzsz
    // flushes its input as it ends: a line typed before the prompt may be lost.)
    bool at_prompt() {
        return run_until([&] {
            int where = vid_where();
            return (where & 0xFF) == 2 && row((where >> 8) + 1) == "$";
        });
    }

    // Types a line to the shell once it waits at its prompt, and waits until `expect` shows.
    bool shell(const std::string& line, const std::string& expect) {
        if (!at_prompt()) return false;
        send_string((line + "\r").c_str());
        return run_until([&] { return screen_has(expect); });
    }

    std::string message;   // line 1 as the command left it
};

TEST_F(TransferSession, GetAndSendTypeTheTemplatesToTheShellAndAskBeforeOverwriting) {
    std::string data = random_bytes(5000, 11);
    scratch.write("src.bin", data);
    scratch.write("copy.bin", "old copy");
    settings().get_command = "sx $";
    settings().send_command = "rx $";
    open_shell();

    // Enter at the question keeps the file and ends the command.
    EXPECT_EQ(run_command(get_command, "copy.bin\rsrc.bin\r\r"), 1);
    EXPECT_EQ(scratch.read("copy.bin"), "old copy");
    EXPECT_EQ(message, "Warning: copy.bin already exists.");

    EXPECT_EQ(run_command(get_command, "copy.bin\rsrc.bin\ry\r"), -1);
    EXPECT_EQ(transfer().state, TRANSFER_NONE);
    EXPECT_TRUE(scratch.read("copy.bin") == padded(data));
    EXPECT_NE(row_with("-- Get copy.bin completed."), "") << host.screen_text();
    // The names typed stay the defaults of the next command.
    EXPECT_EQ(transfer().local_name, "copy.bin");
    EXPECT_EQ(transfer().remote_name, "src.bin");

    ASSERT_TRUE(at_prompt()) << host.screen_text();
    EXPECT_EQ(run_command(send_command, "copy.bin\rback.bin\r"), -1);
    EXPECT_NE(row_with("-- Send copy.bin completed."), "") << host.screen_text();
    ASSERT_TRUE(shell("cmp copy.bin back.bin && echo SAME", "SAME")) << host.screen_text();
}

TEST_F(TransferSession, TheShellsPromptAfterASendWhoseLastAckWasLostStaysOnTheScreen) {
    // rx flushes its terminal as it ends, and its ACK of the EOT may go with it: what
    // answers the EOT then is the shell's prompt.
    scratch.write("src.bin", random_bytes(300, 13));
    settings().send_command = "rx $";
    RelayLine* line = open_shell();
    line->on_read = [line](uint8_t* buf, int n, int) {
        if (line->sent.empty() || line->sent.back() != '\x04') return n;
        return static_cast<int>(std::remove(buf, buf + n, uint8_t{6}) - buf);
    };
    EXPECT_EQ(run_command(send_command, "src.bin\rback.bin\r"), -1);
    EXPECT_NE(row_with("-- Send src.bin completed."), "") << host.screen_text();
    EXPECT_TRUE(at_prompt()) << host.screen_text();
}

TEST_F(TransferSession, TextGetCapturesWhatTheHostTypesUntilTheMarker) {
    scratch.write("text.txt", "first line\nsecond line\nthe End\nnot this\n");
    settings().protocol = PROTOCOL_TEXT;
    settings().get_command = "cat $; sleep 1";
    settings().get_eof = "end";
    open_shell();
    EXPECT_EQ(run_command(get_command, "cap.txt\rtext.txt\r"), -1);
    EXPECT_EQ(transfer().state, TRANSFER_GETTING);
    EXPECT_TRUE(run_until([] { return transfer().state == TRANSFER_NONE; }));
    EXPECT_EQ(scratch.read("cap.txt"), "first line\r\nsecond line\r\nthe \x1and");
}

TEST_F(TransferSession, TextSendTypesTheFileToTheHost) {
    scratch.write("lines.txt", "alpha\nbeta\n");
    settings().protocol = PROTOCOL_TEXT;
    settings().send_command = "cat > $";
    settings().send_eof = "\x04";
    open_shell();
    EXPECT_EQ(run_command(send_command, "lines.txt\rgot.txt\r"), -1);
    ASSERT_TRUE(shell("cat got.txt; echo DONE", "DONE"));
    EXPECT_EQ(scratch.read("got.txt"), "alpha\nbeta\n");
}

TEST_F(TransferSession, EscStopsAGetAndTheShellIsThereAfterwards) {
    scratch.write("big.bin", random_bytes(200000, 5));
    settings().get_command = "sx $";
    RelayLine* line = open_shell();
    size_t seen = 0;
    line->on_read = [&](uint8_t*, int n, int) {
        if (seen < 20000 && (seen += static_cast<size_t>(n)) >= 20000) host.console.push_word(ESC_KEY);
        return n;
    };
    EXPECT_EQ(run_command(get_command, "part.bin\rbig.bin\r"), -1);
    std::string result = row_with("-- Get part.bin FAILED: Cancelled.");
    EXPECT_NE(result, "") << host.screen_text();
    EXPECT_NE(result.find("bytes kept in part.bin.part."), std::string::npos) << result;
    EXPECT_FALSE(fs::exists(scratch.path / "part.bin"));
    // The sender heard the cancel and gave the line back to the shell.
    EXPECT_TRUE(shell("echo LINE-$((6*7))", "LINE-42")) << host.screen_text();
}

// Damages what passes one way at a set rate.
struct Damage {
    const char* what;
    int kind;   // 0 a byte changed, 1 a byte lost, 2 a byte repeated
};
constexpr Damage DAMAGES[] = {{"changed", 0}, {"lost", 1}, {"repeated", 2}};
constexpr long DAMAGE_EVERY = 2500;   // bytes

// Damages every DAMAGE_EVERY-th byte that passes; `passed` counts them.
int damage(long& passed, int kind, uint8_t* buf, int n, int max) {
    for (int i = 0; i < n; i++) {
        if (++passed % DAMAGE_EVERY != 0) continue;
        if (kind == 0) {
            buf[i] ^= 0x5A;
        } else if (kind == 1) {
            std::copy(buf + i + 1, buf + n, buf + i);
            n--;
            i--;
        } else if (n < max) {
            std::copy_backward(buf + i, buf + n, buf + n + 1);
            n++;
            i++;
        }
    }
    return n;
}

TEST_F(TransferSession, ADamagedLineFromSxIsRetriedUntilTheFileIsWhole) {
    std::string data = random_bytes(4000, 9);
    scratch.write("src.bin", data);
    for (const Damage& d : DAMAGES) {
        SCOPED_TRACE(d.what);
        fs::remove(scratch.path / "got.bin");
        long passed = 0;
        RelayLine* line = open_exec("exec sx src.bin");
        ASSERT_TRUE(run_until([&] { return screen_has("receive command now"); }));
        line->on_read = [&](uint8_t* buf, int n, int max) { return damage(passed, d.kind, buf, n, max); };
        transfer().local_name = "got.bin";
        ASSERT_TRUE(open_receive_file());
        transfer_set_state(TRANSFER_GETTING);
        bool whole = xmodem_receive();
        close_transfer_file();
        if (whole) {
            EXPECT_TRUE(scratch.read("got.bin") == padded(data));
        } else {
            EXPECT_NE(row_with("FAILED: Too many errors."), "") << host.screen_text();
        }
        EXPECT_TRUE(whole) << host.screen_text();
    }
}

TEST_F(TransferSession, ChangedOrLostAnswersToSxAreAskedAgain) {
    std::string data = random_bytes(3000, 6);
    scratch.write("src.bin", data);
    // (An ACK heard twice can make any XModem sender skip a block: not a case to pin.)
    for (const Damage& d : {DAMAGES[0], DAMAGES[1]}) {
        SCOPED_TRACE(d.what);
        fs::remove(scratch.path / "got.bin");
        int answers = 0;
        // sx waits a second (-t 10) for an answer it did not understand or never got.
        RelayLine* line = open_exec("exec sx -t 10 src.bin");
        ASSERT_TRUE(run_until([&] { return screen_has("receive command now"); }));
        line->on_write = [&](uint8_t b, pc::SerialLine& real) {
            // The twentieth answer of the receiver is damaged.
            int copies = 1;
            if (++answers == 20) {
                if (d.kind == 0) b ^= 0x5A;
                if (d.kind == 1) copies = 0;
            }
            for (int i = 0; i < copies; i++) real.write(b);
            return true;
        };
        transfer().local_name = "got.bin";
        ASSERT_TRUE(open_receive_file());
        transfer_set_state(TRANSFER_GETTING);
        bool whole = xmodem_receive();
        close_transfer_file();
        EXPECT_TRUE(whole) << host.screen_text();
        EXPECT_TRUE(scratch.read("got.bin") == padded(data));
    }
}

TEST_F(TransferSession, ADamagedLineToRxIsRetriedUntilTheFileIsWhole) {
    std::string data = random_bytes(4000, 8);
    scratch.write("src.bin", data);
    for (const Damage& d : DAMAGES) {
        SCOPED_TRACE(d.what);
        fs::remove(scratch.path / "got.bin");
        long passed = 0;
        RelayLine* line = open_exec("exec rx -q got.bin");
        line->on_write = [&](uint8_t b, pc::SerialLine& real) {
            uint8_t buf[2] = {b, b};
            int n = damage(passed, d.kind, buf, 1, 2);
            for (int i = 0; i < n; i++) real.write(buf[i]);
            return true;
        };
        transfer().local_name = "src.bin";
        std::FILE* file = std::fopen((scratch.path / "src.bin").c_str(), "rb");
        transfer_set_state(TRANSFER_SENDING);
        bool whole = xmodem_send(file);
        std::fclose(file);
        transfer_set_state(TRANSFER_NONE);
        run_until([] { return serial_driver().hung_up; }, 60);
        EXPECT_TRUE(whole) << host.screen_text();
        EXPECT_TRUE(scratch.read("got.bin") == padded(data));
    }
}

TEST_F(TransferSession, ALogOfALongStreamHoldsEveryByteInOrder) {
    std::mt19937 random(3);
    std::string data;
    data.reserve(20u << 20);
    while (data.size() < (20u << 20)) data += random() % 64 == 0 ? '\n' : static_cast<char>(' ' + random() % 95);
    write_file(scratch.path / "stream.txt", data);
    open_exec("stty raw -echo; sleep 0.3; cat stream.txt; sleep 0.5");
    EXPECT_EQ(run_command(log_command, "log.txt\r"), 1);
    ASSERT_EQ(transfer().state, TRANSFER_LOGGING);
    run_until([] { return serial_driver().hung_up && serial_driver().count == 0; }, 120);
    capture_end();
    std::string log = read_file(scratch.path / "log.txt");
    ASSERT_EQ(log.size(), data.size() + 1);
    EXPECT_TRUE(log.compare(0, data.size(), data) == 0);
    EXPECT_EQ(log.back(), '\x1a');
}

}  // namespace
