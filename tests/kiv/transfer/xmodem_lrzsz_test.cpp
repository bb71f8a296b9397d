// XModem against lrzsz's sx and rx on a real pseudo-terminal.
#include "tests/kiv/transfer/transfer_fixture.h"

#include "tests/support/tmux_session.h"

#include <cstdio>

using namespace transfer_test;

namespace {

class XModemLrzsz : public PtyTransfer {
protected:
    // Receives what `sender` (run in the scratch folder) sends into the local file `local`.
    bool receive(const std::string& sender, const std::string& local) {
        open_exec(sender);
        // The sender has set its line up once it asks for the receiver.
        EXPECT_TRUE(run_until([&] { return screen_has("receive command now"); })) << host.screen_text();
        transfer().local_name = local;
        if (!open_receive_file()) return false;
        transfer_set_state(TRANSFER_GETTING);
        bool whole = xmodem_receive();
        close_transfer_file();
        return whole;
    }

    // Sends the local file `local` to `receiver`, and waits until the receiver has ended.
    bool send(const std::string& receiver, const std::string& local) {
        open_exec(receiver);
        transfer().local_name = local;
        std::FILE* file = std::fopen((scratch.path / local).c_str(), "rb");
        EXPECT_NE(file, nullptr);
        transfer_set_state(TRANSFER_SENDING);
        bool whole = xmodem_send(file);
        std::fclose(file);
        transfer_set_state(TRANSFER_NONE);
        run_until([] { return serial_driver().hung_up; }, 60);
        return whole;
    }
};

const size_t FILE_SIZES[] = {0, 1, 127, 128, 130, 128 * 256 + 1, 1 << 20};

TEST_F(XModemLrzsz, FilesFromSxArriveWholeInBlocksPaddedWithCtrlZ) {
    for (size_t size : FILE_SIZES) {
        SCOPED_TRACE(size);
        std::string data = random_bytes(size, static_cast<unsigned>(size));
        write_file(scratch.path / "src.bin", data);
        fs::remove(scratch.path / "got.bin");
        ASSERT_TRUE(receive("exec sx src.bin", "got.bin")) << host.screen_text();
        EXPECT_TRUE(read_file(scratch.path / "got.bin") == padded(data));
        EXPECT_FALSE(fs::exists(scratch.path / "got.bin.part"));
        EXPECT_NE(row_with("-- Get got.bin completed."), "") << host.screen_text();
    }
}

TEST_F(XModemLrzsz, FilesToRxArriveWholeAndBlock256IsNumberedZero) {
    // A megabyte goes to rx in the benchmark: rx purges its input after each ACK, and a
    // block that lands in that moment costs rx's time-out.
    for (size_t size : FILE_SIZES) {
        if (size == 1 << 20) continue;
        SCOPED_TRACE(size);
        std::string data = random_bytes(size, static_cast<unsigned>(size) + 1);
        write_file(scratch.path / "src.bin", data);
        fs::remove(scratch.path / "got.bin");
        ASSERT_TRUE(send("exec rx -q got.bin", "src.bin")) << host.screen_text();
        auto* line = static_cast<RelayLine*>(serial_driver().line.get());
        EXPECT_TRUE(read_file(scratch.path / "got.bin") == padded(data)) << read_file(scratch.path / "got.bin").size();
        EXPECT_NE(row_with("-- Send src.bin completed."), "") << host.screen_text();
        if (size == 128 * 256 + 1) {
            // The blocks as sent, a block sent again counted once: the 256th is numbered 0.
            const std::string& sent = line->sent;
            int block = 0, previous = -1;
            bool seen_256 = false;
            for (size_t at = 0; at + 132 <= sent.size() && sent[at] == '\x01'; at += 132) {
                int number = static_cast<uint8_t>(sent[at + 1]);
                if (number != previous) block++;
                previous = number;
                if (block == 256) {
                    seen_256 = true;
                    EXPECT_EQ(number, 0);
                    EXPECT_EQ(static_cast<uint8_t>(sent[at + 2]), 255);
                }
            }
            EXPECT_TRUE(seen_256);
            EXPECT_EQ(block, 257);
        }
    }
}

TEST_F(XModemLrzsz, EachBlockGoesOnceToAReceiverThatFlushesAfterItsAnswers) {
    // As rx does, but a moment after each answer, so that a block sent as soon as the ACK
    // is heard is thrown away every time.
    std::string receiver = test_support::built_program("FLUSHING_RECEIVER_BIN", "flushing_receiver");
    std::string data = random_bytes(128 * 5 + 7, 12);
    write_file(scratch.path / "src.bin", data);
    ASSERT_TRUE(send("exec " + test_support::shell_quote(receiver) + " got.bin", "src.bin")) << host.screen_text();
    EXPECT_TRUE(read_file(scratch.path / "got.bin") == padded(data));
    const std::string& sent = static_cast<RelayLine*>(serial_driver().line.get())->sent;
    std::string numbers;
    for (size_t at = 0; at + 132 <= sent.size() && sent[at] == '\x01'; at += 132) numbers += std::to_string(sent[at + 1]);
    EXPECT_EQ(numbers, "123456");
    EXPECT_EQ(sent.substr(6 * 132), "\x04");
}

}  // namespace
