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
        session->send("KIV_COM1=" + shell_quote("exec:PS1='$ ' exec sh") + " " + shell_quote(bin), true);
        session->send("Enter");
        ASSERT_TRUE(session->wait_for("You are in terminal mode")) << session->capture();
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
        ASSERT_TRUE(session->wait_for("<Kiv>:")) << session->capture();
        for (const auto& [text, then] : steps) {
            if (!text.empty()) type(text);
            key(then);
        }
    }

    fs::path dir;
    std::unique_ptr<TmuxSession> session;
};

TEST_F(TransferInTmux, GetFromSxAndSendToRxShowTheirResultLines) {
    std::string data = random_bytes(20000, 4);
    write_file(dir / "remote.bin", data);
    command({{"set getc", "Space"}, {"sx $", "Enter"}, {"set sendc", "Space"}, {"rx $", "Enter"},
             {"get", "Space"}, {"local.bin", "Enter"}});
    ASSERT_TRUE(session->wait_for("<Kiv>: Get local file local.bin from \"")) << session->capture();
    type("remote.bin");
    key("Enter");
    ASSERT_TRUE(session->wait_for("-- Get local.bin completed.")) << session->capture();
    EXPECT_TRUE(read_file(dir / "local.bin") == padded(data));
    EXPECT_NE(session->capture().find("Give your local XMODEM receive command now."), std::string::npos);

    command({{"sen", "Space"}, {"", "Enter"}, {"back.bin", "Enter"}});
    // Six seconds on an idle machine, more than thirty under a loaded suite (rx repeats a
    // request that went unanswered only after ten seconds).
    ASSERT_TRUE(session->wait_for("-- Send local.bin completed.", 120)) << session->capture();
    EXPECT_TRUE(read_file(dir / "back.bin") == padded(data));
}

}  // namespace
