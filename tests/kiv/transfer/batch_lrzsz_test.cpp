// The batch protocols against lrzsz on a real pseudo-terminal, ZModem with sz and rz,
// YModem with sb and rb: every file byte for byte, with its size and time.
#include "tests/kiv/transfer/transfer_fixture.h"

#include "kiv/transfer/ymodem.h"
#include "kiv/transfer/zmodem.h"
#include "tests/support/peers.h"
#include "tests/support/tmux_session.h"

#include <sys/stat.h>

#include <set>

using namespace transfer_test;

namespace {

class ZModemLrzsz : public PtyTransfer {
protected:
    void SetUp() override {
        PtyTransfer::SetUp();
        fs::create_directory(scratch.path / "far");
        batch_hooks() = BatchHooks{};
    }

    // Writes the far side's files, runs `sender` among them, and receives.
    bool receive(const std::string& sender, const std::function<void(RelayLine&)>& damage = {}) {
        RelayLine* line = open_exec("cd far && " + sender);
        if (damage) damage(*line);
        transfer_set_state(TRANSFER_GETTING);
        bool whole = ymodem ? ymodem_receive() : zmodem_receive();
        transfer_set_state(TRANSFER_NONE);
        run_until([] { return serial_driver().hung_up; }, 30);
        return whole;
    }

    bool send(const std::string& receiver, const std::vector<std::string>& names,
              const std::function<void(RelayLine&)>& damage = {}) {
        RelayLine* line = open_exec("cd far && " + receiver);
        if (damage) damage(*line);
        std::vector<SendItem> items;
        for (const std::string& n : names) items.push_back({std::fopen((scratch.path / n).c_str(), "rb"), n});
        transfer_set_state(TRANSFER_SENDING);
        bool whole = ymodem ? ymodem_send(items) : zmodem_send(items);
        transfer_set_state(TRANSFER_NONE);
        for (SendItem& i : items) std::fclose(i.file);
        run_until([] { return serial_driver().hung_up; }, 30);
        return whole;
    }

    bool ymodem = false;
};

const size_t FILE_SIZES[] = {0, 1, 1023, 1024, 1025, 1 << 20};

TEST_F(ZModemLrzsz, FilesFromSzArriveExactlyWithTheirTime) {
    for (size_t size : FILE_SIZES) {
        SCOPED_TRACE(size);
        std::string data = random_bytes(size, static_cast<unsigned>(size) + 3);
        write_file(scratch.path / "far" / "src file.bin", data);
        fs::last_write_time(scratch.path / "far" / "src file.bin", fs::file_time_type::clock::now() - std::chrono::hours(50));
        fs::remove(scratch.path / "src file.bin");
        ASSERT_TRUE(receive("exec sz -q 'src file.bin'")) << host.screen_text();
        EXPECT_TRUE(read_file(scratch.path / "src file.bin") == data);
        EXPECT_FALSE(fs::exists(scratch.path / "src file.bin.part"));
        EXPECT_NE(row_with("-- Get src file.bin completed."), "") << host.screen_text();
        struct stat far {}, here {};
        stat((scratch.path / "far" / "src file.bin").c_str(), &far);
        stat((scratch.path / "src file.bin").c_str(), &here);
        EXPECT_EQ(far.st_mtime, here.st_mtime);
    }
}

TEST_F(ZModemLrzsz, ABatchFromSzArrivesFileByFile) {
    std::vector<std::string> names = {"a.bin", "b.bin", "c.bin"};
    for (size_t i = 0; i < names.size(); i++) write_file(scratch.path / "far" / names[i], random_bytes(3000 * i + 5, 40 + i));
    ASSERT_TRUE(receive("exec sz -q a.bin b.bin c.bin")) << host.screen_text();
    for (const std::string& n : names) {
        EXPECT_TRUE(read_file(scratch.path / n) == read_file(scratch.path / "far" / n)) << n;
        EXPECT_NE(row_with("-- Get " + n + " completed."), "") << host.screen_text();
    }
}

TEST_F(ZModemLrzsz, FilesToRzArriveExactly) {
    for (size_t size : FILE_SIZES) {
        SCOPED_TRACE(size);
        std::string data = random_bytes(size, static_cast<unsigned>(size) + 9);
        write_file(scratch.path / "src file.bin", data);
        fs::remove(scratch.path / "far" / "src file.bin");
        ASSERT_TRUE(send("exec rz -q", {"src file.bin"})) << host.screen_text();
        EXPECT_TRUE(read_file(scratch.path / "far" / "src file.bin") == data);
        EXPECT_NE(row_with("-- Send src file.bin completed."), "") << host.screen_text();
    }
}

TEST_F(ZModemLrzsz, AFileOfferThatArrivesDamagedIsMadeAgainWhenRzAsksAgain) {
    // rz answers an offer it could not read with ZRINIT, and then waits ten seconds before
    // it says so again (fifteen times): the offer goes again at its first ZRINIT.
    std::string data = random_bytes(5000, 31);
    write_file(scratch.path / "offer.bin", data);
    int offers = 0;
    RelayLine* relay = nullptr;
    ASSERT_TRUE(send("exec rz -q", {"offer.bin"}, [&](RelayLine& line) {
        relay = &line;
        line.on_write = [&](uint8_t b, pc::SerialLine& real) {
            // The frame type of the first two ZFILE headers (binary, type 4) is changed.
            const std::string& sent = relay->sent;
            size_t n = sent.size();
            bool offer = b == 4 && n >= 4 && sent[n - 4] == '*' && sent[n - 3] == 0x18 &&
                         (sent[n - 2] == 'A' || sent[n - 2] == 'C');
            if (offer) offers++;
            return real.write(offer && offers <= 2 ? static_cast<uint8_t>(b ^ 0x10) : b);
        };
    })) << host.screen_text();
    EXPECT_GE(offers, 3);
    EXPECT_TRUE(read_file(scratch.path / "far" / "offer.bin") == data);
    EXPECT_NE(row_with("-- Send offer.bin completed."), "") << host.screen_text();
}

TEST_F(ZModemLrzsz, SubpacketsShortenOnALineThatDamagesEveryLongOne) {
    // Every 700th byte sent is changed: no subpacket of 1024 bytes ever arrives whole,
    // and the receiver asks again from where it is, time after time. Shorter subpackets
    // get through between the damaged bytes, and the file arrives.
    std::string data = random_bytes(24000, 33);
    write_file(scratch.path / "long.bin", data);
    long passed = 0;
    ASSERT_TRUE(send("exec rz -q", {"long.bin"}, [&](RelayLine& line) {
        line.on_write = [&](uint8_t b, pc::SerialLine& real) {
            return real.write(++passed % 700 == 0 ? static_cast<uint8_t>(b ^ 0x01) : b);
        };
    })) << host.screen_text();
    EXPECT_TRUE(read_file(scratch.path / "far" / "long.bin") == data);
    EXPECT_NE(row_with("-- Send long.bin completed."), "") << host.screen_text();
}

TEST_F(ZModemLrzsz, ASendThatMakesNoHeadwayEndsWithItsReasonAndRzEnds) {
    // From the first ZRPOS on, every 60th byte is changed: nothing gets through, however
    // short. The send ends after errors in a row, and rz, told to stop, ends with it.
    write_file(scratch.path / "stuck.bin", random_bytes(20000, 35));
    long passed = 0;
    bool damaging = false;
    EXPECT_FALSE(send("rz -q; echo RZ-ENDED", {"stuck.bin"}, [&](RelayLine& line) {
        line.on_read = [&](uint8_t* buf, int n, int) {
            if (std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n)).find("B09") != std::string::npos) damaging = true;
            return n;
        };
        line.on_write = [&](uint8_t b, pc::SerialLine& real) {
            return real.write(damaging && ++passed % 60 == 0 ? static_cast<uint8_t>(b ^ 0x01) : b);
        };
    }));
    EXPECT_NE(row_with("-- Send stuck.bin FAILED: Too many errors."), "") << host.screen_text();
    EXPECT_TRUE(screen_has("RZ-ENDED")) << host.screen_text();
}

class YModemLrzsz : public ZModemLrzsz {
protected:
    void SetUp() override {
        ZModemLrzsz::SetUp();
        ymodem = true;
    }
};

TEST_F(YModemLrzsz, FilesFromSbArriveCutToTheirSize) {
    for (size_t size : FILE_SIZES) {
        SCOPED_TRACE(size);
        std::string data = random_bytes(size, static_cast<unsigned>(size) + 21);
        write_file(scratch.path / "far" / "src file.bin", data);
        fs::last_write_time(scratch.path / "far" / "src file.bin", fs::file_time_type::clock::now() - std::chrono::hours(50));
        fs::remove(scratch.path / "src file.bin");
        ASSERT_TRUE(receive("exec sb -q 'src file.bin'")) << host.screen_text();
        EXPECT_TRUE(read_file(scratch.path / "src file.bin") == data);
        EXPECT_NE(row_with("-- Get src file.bin completed."), "") << host.screen_text();
        struct stat far {}, here {};
        stat((scratch.path / "far" / "src file.bin").c_str(), &far);
        stat((scratch.path / "src file.bin").c_str(), &here);
        EXPECT_EQ(far.st_mtime, here.st_mtime);
    }
}

TEST_F(YModemLrzsz, ThreeFilesFromSbArriveEachUnderItsName) {
    std::vector<std::string> names = {"a.bin", "b.bin", "c.bin"};
    for (size_t i = 0; i < names.size(); i++) write_file(scratch.path / "far" / names[i], random_bytes(3000 * i + 5, 50 + i));
    ASSERT_TRUE(receive("exec sb -q a.bin b.bin c.bin")) << host.screen_text();
    for (const std::string& n : names) {
        EXPECT_TRUE(read_file(scratch.path / n) == read_file(scratch.path / "far" / n)) << n;
        EXPECT_NE(row_with("-- Get " + n + " completed."), "") << host.screen_text();
    }
}

TEST_F(YModemLrzsz, EotsThatDamageMadeInsideAFileDoNotEndIt) {
    // The first sending of data blocks 1 and 3 starts with an EOT in place of its SOH or STX,
    // as a damaged byte makes it. Each is asked for again, the block comes again, and the
    // file arrives whole: two such EOTs far apart are not the sender's end.
    std::string data = random_bytes(4096, 74);
    write_file(scratch.path / "far" / "four.bin", data);
    std::set<int> changed;
    bool whole = receive("exec sb -q four.bin", [&](RelayLine& line) {
        line.on_read = [&](uint8_t* buf, int n, int) {
            for (int i = 0; i + 2 < n; i++) {
                int number = buf[i + 1];
                if ((buf[i] == 0x01 || buf[i] == 0x02) && (number == 1 || number == 3) &&
                    buf[i + 2] == (0xFF ^ number) && changed.insert(number).second)
                    buf[i] = 0x04;
            }
            return n;
        };
    });
    ASSERT_EQ(changed.size(), 2u) << host.screen_text();
    EXPECT_TRUE(whole) << host.screen_text();
    EXPECT_TRUE(read_file(scratch.path / "four.bin") == data);
    EXPECT_NE(row_with("-- Get four.bin completed."), "") << host.screen_text();
}

TEST_F(YModemLrzsz, FilesToRbArriveExactly) {
    std::vector<std::string> names = {"one.bin", "two.bin", "three.bin"};
    for (size_t i = 0; i < names.size(); i++) write_file(scratch.path / names[i], random_bytes(i == 2 ? 70000 : 1025 * i, 60 + i));
    ASSERT_TRUE(send("exec rb -q", names)) << host.screen_text();
    for (const std::string& n : names) {
        EXPECT_TRUE(read_file(scratch.path / "far" / n) == read_file(scratch.path / n)) << n;
        EXPECT_NE(row_with("-- Send " + n + " completed."), "") << host.screen_text();
    }
}

// The frames a sender put on the line, in order: "0" for block 0, the block's number,
// "EOT", and "?" for a byte that starts none of them.
std::string frames_sent(const std::string& sent) {
    std::string frames;
    for (size_t at = 0; at < sent.size();) {
        uint8_t c = static_cast<uint8_t>(sent[at]);
        size_t length = c == 0x01 ? 133 : c == 0x02 ? 1029 : 1;
        std::string frame = c == 0x04 ? "EOT" : "?";
        if (length > 1 && at + 2 < sent.size()) frame = std::to_string(static_cast<uint8_t>(sent[at + 1]));
        frames += (frames.empty() ? "" : " ") + frame;
        at += length;
    }
    return frames;
}

TEST_F(YModemLrzsz, TheBatchEndsWhenRbTakesItsLastBlockThoughItsAckIsLost) {
    // rb ends as it acknowledges the empty block 0; when that ACK is lost, what answers
    // from then on is not rb, and the block is not sent again.
    write_file(scratch.path / "one.bin", random_bytes(1025, 71));
    RelayLine* relay = nullptr;
    ASSERT_TRUE(send("exec rb -q", {"one.bin"}, [&](RelayLine& line) {
        relay = &line;
        line.on_read = [&](uint8_t* buf, int n, int) {
            // The ACKs that come once the block 0 after the EOT has gone are lost.
            std::string frames = frames_sent(relay->sent);
            bool end_sent = frames.size() >= 5 && frames.compare(frames.size() - 5, 5, "EOT 0") == 0;
            int kept = 0;
            for (int i = 0; i < n; i++)
                if (!(end_sent && buf[i] == 0x06)) buf[kept++] = buf[i];
            return kept;
        };
    })) << host.screen_text();
    EXPECT_TRUE(read_file(scratch.path / "far" / "one.bin") == read_file(scratch.path / "one.bin"));
    EXPECT_NE(row_with("-- Send one.bin completed."), "") << host.screen_text();
    EXPECT_EQ(frames_sent(relay->sent), "0 1 2 EOT 0");
}

TEST_F(YModemLrzsz, ABlock0ThatNeverArrivesWholeEndsTheSendWithItsReason) {
    // Every block 0 kiv sends has a byte changed: rb asks again and again. The send ends
    // with its reason, and rb ends too: too many errors, or "Cancelled" only when rb gave
    // up first and said so with its Ctrl-Xs (which of the two runs out of tries first
    // depends on how fast each side is).
    write_file(scratch.path / "zero.bin", random_bytes(3000, 72));
    long in_frame = -1;
    bool rb_cancelled_first = false;
    uint8_t last_heard = 0;
    EXPECT_FALSE(send("exec rb -q", {"zero.bin"}, [&](RelayLine& line) {
        line.on_write = [&](uint8_t b, pc::SerialLine& real) {
            if (in_frame < 0 && b == 0x01) in_frame = 0;
            bool change = in_frame >= 0 && ++in_frame == 10;
            if (in_frame >= 133) in_frame = -1;
            return real.write(change ? static_cast<uint8_t>(b ^ 0x20) : b);
        };
        line.on_read = [&, relay = &line](uint8_t* buf, int n, int) {
            bool kiv_cancelled = relay->sent.find('\x18') != std::string::npos;
            for (int i = 0; i < n; i++) {
                if (buf[i] == 0x18 && last_heard == 0x18 && !kiv_cancelled) rb_cancelled_first = true;
                last_heard = buf[i];
            }
            return n;
        };
    }));
    bool errors = row_with("-- Send zero.bin FAILED: Too many errors.") != "";
    bool cancelled = row_with("-- Send zero.bin FAILED: Cancelled.") != "";
    EXPECT_TRUE(errors || (cancelled && rb_cancelled_first)) << host.screen_text();
    EXPECT_TRUE(serial_driver().hung_up) << host.screen_text();
}

TEST_F(YModemLrzsz, BlocksAfterOneThatWentAgainAre128BytesLong) {
    // The second data block arrives damaged the first time. It goes again as it was
    // (rb knows a repeated block by its number), and the 2 KB after it go in 128-byte
    // blocks, which a damaged line lets through more often; the file arrives whole.
    std::string data = random_bytes(4096, 73);
    write_file(scratch.path / "four.bin", data);
    RelayLine* relay = nullptr;
    const size_t damaged_at = 133 + 1029 + 100;   // inside the first sending of block 2
    ASSERT_TRUE(send("exec rb -q", {"four.bin"}, [&](RelayLine& line) {
        relay = &line;
        line.on_write = [&](uint8_t b, pc::SerialLine& real) {
            return real.write(relay->sent.size() == damaged_at + 1 ? static_cast<uint8_t>(b ^ 0x04) : b);
        };
    })) << host.screen_text();
    EXPECT_TRUE(read_file(scratch.path / "far" / "four.bin") == data);
    EXPECT_EQ(frames_sent(relay->sent), "0 1 2 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 EOT 0");
}

TEST_F(YModemLrzsz, EachFrameGoesOnceToAnRbWhoseFlushesLag) {
    // rb throws its input away right after each C and each ACK. With each of its terminal
    // calls held back a tenth of a second, whatever is sent as soon as an answer is heard
    // is thrown away: the first block 0, the data, and the empty block 0 after the EOT.
    REQUIRE_PEER("strace", "strace");
    write_file(scratch.path / "one.bin", random_bytes(1025, 70));
    ASSERT_TRUE(send("exec strace -o /dev/null -e trace=ioctl -e inject=ioctl:delay_enter=100000 rb -q", {"one.bin"}))
        << host.screen_text();
    EXPECT_TRUE(read_file(scratch.path / "far" / "one.bin") == read_file(scratch.path / "one.bin"));
    EXPECT_NE(row_with("-- Send one.bin completed."), "") << host.screen_text();
    const std::string& sent = static_cast<RelayLine*>(serial_driver().line.get())->sent;
    EXPECT_EQ(frames_sent(sent), "0 1 2 EOT 0");
}

}  // namespace
