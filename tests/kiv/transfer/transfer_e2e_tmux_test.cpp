// Get and Send of the real kiv binary in a real terminal (tmux), with lrzsz run by a
// shell on the far end of the line.
#include "tests/support/tmux_session.h"
#include "tests/kiv/transfer/transfer_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using test_support::shell_quote;
using test_support::TmuxSession;
using namespace transfer_test;

namespace {

class TransferInTmux : public ::testing::Test {
protected:
    void SetUp() override {
        const char* bin = std::getenv("KIV_BIN");
        if (!bin || !*bin) GTEST_SKIP() << "KIV_BIN is not set";
        char pattern[] = "/tmp/kiv_xfer_e2e_XXXXXX";
        dir = mkdtemp(pattern);
        session = std::make_unique<TmuxSession>("PS1='$ ' sh", dir.string());
        session->send("KIV_COM1=" + shell_quote("exec:PS1='" + prompt + "' exec " + remote_shell) + " " + shell_quote(bin), true);
        session->send("Enter");
        ASSERT_TRUE(session->wait_for("You are in terminal mode", 30)) << session->capture();
    }
    void TearDown() override {
        session.reset();
        if (!dir.empty()) fs::remove_all(dir);
    }

    void type(const std::string& text) { session->send(text, true); }
    void key(const std::string& name) { session->send(name); }
    // Types a whole command: Home, the words and answers, each followed by its key.
    void command(std::initializer_list<std::pair<std::string, std::string>> steps) {
        key("Home");
        ASSERT_TRUE(session->wait_for("<Kiv>:", 30)) << session->capture();
        for (const auto& [text, then] : steps) {
            if (!text.empty()) type(text);
            key(then);
        }
    }

    std::string remote_shell = "sh", prompt = "$ ";
    fs::path dir;
    std::unique_ptr<TmuxSession> session;
};

// dash on the far end, which edits no line of its own: what reaches it is its command.
class CancelInTmux : public TransferInTmux {
protected:
    void SetUp() override {
        remote_shell = "dash";
        prompt = "% ";
        TransferInTmux::SetUp();
    }
};

TEST_F(TransferInTmux, GetFromSxAndSendToRxShowTheirResultLines) {
    std::string data = random_bytes(20000, 4);
    write_file(dir / "remote.bin", data);
    command({{"set getc", "Space"}, {"sx $", "Enter"}, {"set sendc", "Space"}, {"rx $", "Enter"},
             {"get", "Space"}, {"local.bin", "Enter"}});
    ASSERT_TRUE(session->wait_for("<Kiv>: Get local file local.bin from \"", 30)) << session->capture();
    type("remote.bin");
    key("Enter");
    ASSERT_TRUE(session->wait_for("-- Get local.bin completed.", 60)) << session->capture();
    EXPECT_TRUE(read_file(dir / "local.bin") == padded(data));
    EXPECT_NE(session->capture().find("Give your local XMODEM receive command now."), std::string::npos);

    command({{"sen", "Space"}, {"", "Enter"}, {"back.bin", "Enter"}});
    // Six seconds on an idle machine; generous for a loaded one.
    ASSERT_TRUE(session->wait_for("-- Send local.bin completed.", 120)) << session->capture();
    EXPECT_TRUE(read_file(dir / "back.bin") == padded(data));
}

TEST_F(CancelInTmux, EscDuringAGetStopsTheSenderAndGivesTheShellBackClean) {
    // A sender on a slow line: its bytes come one by one, it reads the answers one byte at
    // a time and stops at two Ctrl-X, leaving the rest to the shell.
    std::string sender = test_support::built_program("SLOW_SENDER_BIN", "slow_sender");
    command({{"set getc", "Space"}, {sender + " $", "Enter"}, {"get", "Space"}, {"part.bin", "Enter"}, {"1000", "Enter"}});
    ASSERT_TRUE(session->wait_for("sector 3:", 60)) << session->capture();
    key("Escape");
    ASSERT_TRUE(session->wait_for("-- Get part.bin FAILED: Cancelled.", 60)) << session->capture();
    // The shell's prompt follows the result line, with no key pressed.
    EXPECT_TRUE(session->wait_for("cancelled by the receiver\n%", 30)) << session->capture();
    // No Ctrl-X is left in front of the next command.
    type("echo LINE-$((6*7))");
    key("Enter");
    EXPECT_TRUE(session->wait_for("\nLINE-42", 30)) << session->capture();
}

TEST_F(TransferInTmux, SzAtTheRemoteShellStartsAReceiveByItself) {
    std::string data = random_bytes(300000, 8);
    fs::create_directory(dir / "far");
    write_file(dir / "far" / "sent file.bin", data);
    type("cd far && sz 'sent file.bin'");
    key("Enter");
    ASSERT_TRUE(session->wait_for("-- Get sent file.bin completed.", 60)) << session->capture();
    EXPECT_TRUE(read_file(dir / "sent file.bin") == data);
    // The header that started it is not on the screen, and the shell's prompt follows
    // (after what sz says as it ends).
    type("echo LINE-$((6*7))");
    key("Enter");
    ASSERT_TRUE(session->wait_for("\n$ echo LINE-$((6*7))\nLINE-42", 30)) << session->capture();
    EXPECT_EQ(session->capture().find("B00"), std::string::npos) << session->capture();
    // Stars that start no transfer are shown as they come.
    type("echo '**'B00x");
    key("Enter");
    EXPECT_TRUE(session->wait_for("\n**B00x\n", 30)) << session->capture();
}

TEST_F(TransferInTmux, EscEndsAReceiveThatStartedByItself) {
    fs::create_directory(dir / "far");
    // sz through a pipe that lets 512 bytes through every 5 ms (some 20 seconds for the
    // file): the receive is still running when Esc comes, however fast kiv takes it.
    write_file(dir / "far" / "big.bin", random_bytes(2000000, 9));
    write_file(dir / "far" / "pace.py",
               "import os, time\n"
               "while True:\n"
               "    b = os.read(0, 512)\n"
               "    if not b:\n"
               "        break\n"
               "    os.write(1, b)\n"
               "    time.sleep(0.005)\n");
    type("cd far && sz -l 1024 big.bin | python3 pace.py");
    key("Enter");
    ASSERT_TRUE(session->wait_for("-- Getting sector", 60)) << session->capture();
    key("Escape");
    ASSERT_TRUE(session->wait_for("-- Get big.bin FAILED: Cancelled.", 60)) << session->capture();
    EXPECT_TRUE(fs::exists(dir / "big.bin.part") || !fs::exists(dir / "big.bin"));
    EXPECT_FALSE(fs::exists(dir / "big.bin"));
    type("echo LINE-$((6*7))");
    key("Enter");
    EXPECT_TRUE(session->wait_for("\nLINE-42", 30)) << session->capture();
}

}  // namespace
