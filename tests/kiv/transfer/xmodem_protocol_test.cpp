// XModem's rules against a far end played in memory on the virtual clock: retries,
// repeated blocks, time-outs, Esc at every wait, and what a failed file leaves behind.
#include "tests/kiv/transfer/transfer_fixture.h"
#include "tests/kiv/transfer/xmodem_double.h"

using namespace transfer_test;

namespace {

// Each test runs the program's real `xmodem_receive` or `xmodem_send` against a model of the other
// end and checks bytes, files and the result line. The fixture installs a `ScriptedLine` as the
// open port; every byte the program writes goes to the model's `on_byte`, and the reply is queued
// for the program's next read. A test bends the exchange through the model's hooks (`transmit`,
// `hears_ack`, `reply`, `reply_eot`), set before `receive_from` or `send_to` runs the transfer to
// its end. Line, screen, keyboard and scratch folder are shared by all the cases of one test, so
// loops clear what they count.
class XModemProtocol : public CommandModeTest {
protected:
    void SetUp() override {
        CommandModeTest::SetUp();
        transfer_file() = TransferFile{};
        auto line = std::make_unique<ScriptedLine>();
        // The plain pointer is taken before the move gives the line to the serial driver. The
        // tests only borrow it, so it holds good only while the driver keeps this line.
        remote_line = line.get();
        serial_driver().line.reset();
        pc::serial_install(1, std::move(line));
        com_open(1);
        transfer().local_name = "got.bin";
        term_state().command_display = 0;
    }
    // Closes a file that a test opened itself and left open, as the write-failure test may. The
    // state is then reset so that no closed handle stays behind in the shared `TransferFile`.
    void TearDown() override {
        if (transfer_file().file) std::fclose(transfer_file().file);
        transfer_file() = TransferFile{};
        CommandModeTest::TearDown();
    }

    // The whole receive as a Get performs it: open the local file, transfer, close. A test reads
    // `got.bin` or `got.bin.part` only after this returns, since the close comes last.
    bool receive_from(SenderModel& sender) {
        // The model answers inside the program's own write, so a reply waits on the line before
        // any virtual time passes. The lambda keeps a reference to `sender` and stays installed
        // after the return: a later transfer must install its own model before the program writes
        // again.
        remote_line->answer = [&](uint8_t b) { return sender.on_byte(b); };
        EXPECT_TRUE(open_receive_file());
        transfer_set_state(TRANSFER_GETTING);
        bool whole = xmodem_receive();
        close_transfer_file();
        return whole;
    }

    // Writes `data` to `src.bin` and sends it to `receiver`. Set `receiver.crc` beforehand: it
    // decides both the opening request and the frame length the model collects. With `nak_first`
    // false nothing asks for the file, and the test must schedule the request or let the send
    // fail.
    bool send_to(ReceiverModel& receiver, const std::string& data, bool nak_first = true, bool one_k = false) {
        scratch.write("src.bin", data);
        remote_line->answer = [&](uint8_t b) { return receiver.on_byte(b); };
        // The request is queued before the send starts, so the program finds it waiting at its
        // first reads.
        if (nak_first) remote_line->remote_send(receiver.crc ? "C" : "\x15");
        transfer().local_name = "src.bin";
        std::FILE* file = std::fopen("src.bin", "rb");
        transfer_set_state(TRANSFER_SENDING);
        bool whole = xmodem_send(file, one_k);
        std::fclose(file);
        transfer_set_state(TRANSFER_NONE);
        return whole;
    }

    // The newest result line on the screen.
    std::string result_row() {
        // Rows count from 1, and the search goes from the bottom up, so the lowest match wins. The
        // text must start in the first column: the progress line, which begins with a space before
        // its dashes, is not taken for a result. An empty string means no result is shown.
        for (int r = 25; r >= 1; r--)
            if (row(r).rfind("-- ", 0) == 0) return row(r);
        return "";
    }

    // Counts a byte value in all that was sent since `sent` was last cleared, block contents
    // included. When the program sends a file, the count means control bytes only if that value
    // does not occur in the data, the block numbers or the checksums.
    int count_sent(uint8_t b) const {
        int n = 0;
        for (char c : remote_line->sent) n += static_cast<uint8_t>(c) == b;
        return n;
    }

    // `send_to` writes through this folder and then opens `src.bin` by its bare name, so the
    // folder must also be the working directory.
    ScratchDir scratch;
    ScriptedLine* remote_line = nullptr;
};

// Cuts a frame at `keep` bytes.
std::string cut(const std::string& frame, size_t keep) { return frame.substr(0, keep); }

// Only the first transmission of block 2 is damaged, so a good block lies on either side of the
// fault. The 257 bytes make three blocks, the last one a single `C` and 127 bytes of padding. In a
// 132-byte frame, index 2 is the complement and index 131 the checksum. The noise holds a false
// STX, but the `j` and `u` after it (0x6A and 0x75) do not add up to 255 as a number and its
// complement must.
TEST_F(XModemProtocol, ReceiverRecoversFromEachKindOfBadBlock) {
    struct Case {
        const char* what;
        // What the sender puts on the line for block 2's first transmission.
        std::function<std::string(const std::string& frame)> first_try;
        int errors;   // shown at the end
    } cases[] = {
        {"a bad checksum", [](std::string f) { f[131] = static_cast<char>(f[131] + 1); return f; }, 1},
        {"a bad complement", [](std::string f) { f[2] = 0; return f; }, 1},
        {"a byte lost", [](std::string f) { return f.erase(50, 1); }, 1},
        {"a block out of order", [](const std::string&) { return xmodem_frame(3, std::string(128, 'x')); }, 1},
        {"noise before the block", [](const std::string& f) { return "\x7f\x02junk" + f; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string data = std::string(128, 'A') + std::string(128, 'B') + "C";
        SenderModel sender{data};
        // `n` counts the transmissions of one block from 0, so the repeat that the receiver asks
        // for goes out intact.
        sender.transmit = [&](int block, int n, const std::string& f) {
            return block == 2 && n == 0 ? c.first_try(f) : f;
        };
        EXPECT_TRUE(receive_from(sender));
        EXPECT_TRUE(sender.eot_acked);
        EXPECT_EQ(scratch.read("got.bin"), padded(data));
        EXPECT_EQ(result_row(), "-- Get got.bin completed.");
        EXPECT_EQ(count_sent(CAN), 0);
    }
}

// The sender model settles its block size when it hears the `C`, and the file ends on a whole
// block of that size. For 1500 bytes that is 12 blocks of 128 (1536) or 2 of 1024 (2048). A sender
// that knows only the checksum stays silent on each `C` and starts at the NAK.
TEST_F(XModemProtocol, GetAsksForCrcBlocksOfEitherSizeAndFallsBackToTheChecksumAfterThreeAsks) {
    struct Case {
        const char* what;
        bool knows_crc;
        int block_size;
        size_t file_size;   // what arrives: whole blocks of the size the sender used
    } cases[] = {
        {"CRC, 128-byte blocks", true, 128, 1536},
        {"CRC, 1024-byte blocks", true, 1024, 2048},
        {"checksum only", false, 128, 1536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        remote_line->sent.clear();
        remote_line->writes.clear();
        std::string data = random_bytes(1500, 7);
        SenderModel sender{data, c.knows_crc, c.block_size};
        EXPECT_TRUE(receive_from(sender));
        std::string got = scratch.read("got.bin");
        EXPECT_EQ(got.size(), c.file_size);
        EXPECT_EQ(got.substr(0, data.size()), data);
        EXPECT_EQ(got.substr(data.size()), std::string(c.file_size - data.size(), '\x1a'));
        EXPECT_EQ(result_row(), "-- Get got.bin completed.");
        std::string asks;
        std::vector<int64_t> at;
        // With the ACKs left out, only the requests remain, since no block is damaged here. Times
        // are counted from the first byte written, which is the first request.
        for (auto [byte, when] : remote_line->writes) {
            if (byte != ACK) asks += static_cast<char>(byte);
            if (byte != ACK) at.push_back(when - remote_line->writes[0].second);
        }
        if (c.knows_crc) {
            EXPECT_EQ(asks, "C");
        } else {
            // Three seconds for each ask, then the plain exchange.
            EXPECT_EQ(asks, "CCC\x15");
            EXPECT_EQ(at, (std::vector<int64_t>{0, 3000, 6000, 9000}));
        }
    }
}

// Bytes 10 and 11 of the frame are both data: `BB` becomes `CA`, one up and one down, so the 8-bit
// sum is unchanged and only the CRC shows the damage. The opening request is a `C`, which leaves
// the refusal of block 2 as the one NAK.
TEST_F(XModemProtocol, ACrcBlockWhoseChecksumWouldStillMatchIsRefused) {
    std::string data = std::string(128, 'A') + std::string(128, 'B');
    SenderModel sender{data, true};
    sender.transmit = [&](int block, int n, const std::string& f) {
        if (block != 2 || n != 0) return f;
        std::string damaged = f;
        damaged[10] = static_cast<char>(damaged[10] + 1);   // the same sum, another text
        damaged[11] = static_cast<char>(damaged[11] - 1);
        return damaged;
    };
    EXPECT_TRUE(receive_from(sender));
    EXPECT_EQ(scratch.read("got.bin"), data);
    EXPECT_EQ(count_sent(NAK), 1);
}

TEST_F(XModemProtocol, ABlockRepeatedAfterItsAckWasLostIsAcknowledgedAgainAndWrittenOnce) {
    std::string data = std::string(128, 'A') + std::string(128, 'B');
    SenderModel sender{data};
    int heard = 0;
    // The first ACK of block 1 goes unheard (`heard` is 0), so the sender offers block 1 again
    // while the receiver expects block 2. The second is heard. Writing the repeat as well would
    // give 384 bytes instead of 256.
    sender.hears_ack = [&](int block) { return block != 1 || heard++ > 0; };
    EXPECT_TRUE(receive_from(sender));
    EXPECT_EQ(scratch.read("got.bin"), data);
    EXPECT_EQ(count_sent(ACK), 4);   // block 1 twice, block 2, EOT
}

TEST_F(XModemProtocol, ReceiverWithoutSenderNaksElevenTimesThenGivesUpAndKeepsNothing) {
    scratch.write("got.bin", "the old file");
    SenderModel silent{"x"};
    // The sender hears each request but puts nothing on the line. Since no byte ever arrives, the
    // receiver has nobody to cancel, and the test expects no CAN at the end.
    silent.transmit = [](int, int, const std::string&) { return std::string(); };
    EXPECT_FALSE(receive_from(silent));
    std::vector<int64_t> naks;
    for (auto [byte, at] : remote_line->writes)
        if (byte == NAK) naks.push_back(at);
    ASSERT_EQ(naks.size(), 11u);
    // 5 s for the first block, then 10 s, each followed by a second of silence.
    EXPECT_EQ(naks[1] - naks[0], 6000);
    // Nine gaps of 11 s after the first of 6 s put 105 s of virtual time between the first NAK and
    // the last.
    for (size_t i = 2; i < naks.size(); i++) EXPECT_EQ(naks[i] - naks[i - 1], 11000);
    EXPECT_EQ(result_row(), "-- Get got.bin FAILED: Too many errors.");
    EXPECT_EQ(count_sent(CAN), 0);
    EXPECT_EQ(scratch.read("got.bin"), "the old file");
    EXPECT_FALSE(fs::exists(scratch.path / "got.bin.part"));
}

TEST_F(XModemProtocol, FailedReceiveKeepsWhatCameUnderAPartialNameAndSaysSo) {
    scratch.write("got.bin", "the old file");
    SenderModel sender{std::string(300, 'z')};
    // Block 3 is cut short at every transmission, not just the first, so no retry can succeed.
    // Blocks 1 and 2 were taken, which gives the 256 bytes kept of the 300.
    sender.transmit = [](int block, int, const std::string& f) { return block == 3 ? cut(f, 100) : f; };
    EXPECT_FALSE(receive_from(sender));
    EXPECT_EQ(result_row(), "-- Get got.bin FAILED: Too many errors. 256 bytes kept in got.bin.part.");
    EXPECT_EQ(scratch.read("got.bin.part"), std::string(256, 'z'));
    EXPECT_EQ(scratch.read("got.bin"), "the old file");
    // The sender is told to stop, so that its retries do not hold the line.
    EXPECT_EQ(count_sent(CAN), CANCEL_COUNT);
}

TEST_F(XModemProtocol, AReceivedFileGoesThroughASymbolicLinkToItsTarget) {
    fs::create_directory(scratch.path / "files");
    scratch.write("files/real.bin", "old");
    fs::create_symlink(scratch.path / "files" / "real.bin", scratch.path / "got.bin");
    SenderModel sender{std::string(128, 'L')};
    EXPECT_TRUE(receive_from(sender));
    // Renaming a finished partial file onto `got.bin` itself would replace the link with a plain
    // file and leave the target old. The link must survive, the target must hold the new data, and
    // no partial file may stay beside the target.
    EXPECT_TRUE(fs::is_symlink(scratch.path / "got.bin"));
    EXPECT_EQ(scratch.read("files/real.bin"), std::string(128, 'L'));
    EXPECT_FALSE(fs::exists(scratch.path / "files" / "real.bin.part"));
}

// The `transmit` hook runs inside the program's write of its answer, so it sees the screen as it
// was before the program redraws for that answer. That is why each line in `seen` lags one step
// behind the block being offered.
TEST_F(XModemProtocol, TheProgressLineIsDrawnAtMostEvery100msUnlessSomethingWentWrong) {
    SenderModel sender{std::string(128 * 5, 'p'), true};
    std::vector<std::string> seen;   // the progress line as each transmission starts
    sender.transmit = [&](int block, int n, const std::string& f) {
        for (int r = 1; r <= 25; r++)
            if (row(r).find("sector") != std::string::npos) seen.push_back(row(r));
        // The clock moves while the ACK of block 2 is being written, so the redraw after that ACK
        // is due and shows sector 2. It is first seen when block 4 is offered, as `seen[3]`.
        if (block == 3) host.clock.advance_ms(150);
        // Block 5's first try is refused: the error shows at once.
        return block == 5 && n == 0 ? cut(f, 10) : f;
    };
    EXPECT_TRUE(receive_from(sender));
    // Each offer follows the answer to the block before, and the line is drawn after it.
    ASSERT_EQ(seen.size(), 7u);   // blocks 1-5, block 5 again, the EOT
    const std::string tail = ".  Press [Esc] to cancel.";
    EXPECT_EQ(seen[0], " -- Getting sector 0: 0 tries, 0 errors" + tail);
    EXPECT_EQ(seen[2], seen[0]);   // blocks 1 and 2 came within 100 ms: not drawn
    EXPECT_EQ(seen[3], " -- Getting sector 2: 0 tries, 0 errors" + tail);   // 150 ms later
    EXPECT_EQ(seen[5], seen[3]);   // blocks 3 and 4 within 100 ms of that
    EXPECT_EQ(seen[6], " -- Getting sector 4: 1 tries, 1 errors" + tail);   // the error at once
}

// Without its SOH, block 2 begins with its number, 2, which has the value of STX. The next bytes,
// 253 and 4, do not add up to 255, so this cannot pass as a header, and the receiver has to get
// past 128 data bytes that each look like an EOT.
TEST_F(XModemProtocol, EotInsideABlockWhoseStartWasLostDoesNotEndTheFile) {
    std::string data(256, '\x04');
    SenderModel sender{data};
    // Block 2's SOH is lost: what follows is full of EOT bytes that must not end the file.
    sender.transmit = [](int block, int n, const std::string& f) { return block == 2 && n == 0 ? f.substr(1) : f; };
    EXPECT_TRUE(receive_from(sender));
    EXPECT_EQ(scratch.read("got.bin"), data);
}

TEST_F(XModemProtocol, AnEotWhoseBlockFollowsAMomentLaterDoesNotEndTheFile) {
    // Block 2 loses its first three bytes on the line, and its first data byte reads as an
    // EOT; the rest of the block comes a few milliseconds after it, when the ring is empty.
    std::string data(256, '\x04');
    SenderModel sender{data};
    ScriptedLine* line = remote_line;
    sender.transmit = [line](int block, int n, const std::string& f) {
        if (block != 2 || n != 0) return f;
        // Of the 132 bytes, three are lost, the fourth (0x04) goes out at once and the other 128
        // follow 5 ms later. A receiver that believed an EOT as soon as the line was empty would
        // end the file after block 1.
        line->send_at(pc::clock().monotonic_ms() + 5, f.substr(4));
        return f.substr(3, 1);
    };
    EXPECT_TRUE(receive_from(sender));
    EXPECT_EQ(scratch.read("got.bin"), data);
}

// Each case stops the frame just before the part named: 1 byte is the SOH alone, 2 add the number,
// 70 end inside the data, and 131 lack only the checksum. In the last case 5 and 5 do not add up
// to 255, so the header is bad and the receiver waits for the line to fall quiet. No block is
// complete, so no partial file may remain.
TEST_F(XModemProtocol, EscCancelsAtEveryWaitOfTheReceiver) {
    std::string frame = xmodem_frame(1, std::string(128, 'q'));
    struct Case {
        const char* wait;
        std::string before_esc;   // what the sender sends before it falls silent
    } cases[] = {
        // Nothing came: no sender to tell about the cancel (a shell would echo it).
        {"the block start", ""},
        {"the block number", frame.substr(0, 1)},
        {"the complement", frame.substr(0, 2)},
        {"a data byte", frame.substr(0, 70)},
        {"the checksum", frame.substr(0, 131)},
        {"the silence after a bad block", frame.substr(0, 1) + "\x05\x05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        remote_line->sent.clear();
        SenderModel sender{std::string(128, 'q')};
        // Esc is pressed while the program writes the request that brings the first transmission,
        // so the key is waiting by the time the partial frame is read. Later requests get no
        // answer.
        sender.transmit = [&](int, int n, const std::string&) {
            if (n == 0) {
                host.console.push_word(0x011B);   // Esc
                return c.before_esc;
            }
            return std::string();
        };
        EXPECT_FALSE(receive_from(sender));
        EXPECT_EQ(result_row(), "-- Get got.bin FAILED: Cancelled.");
        EXPECT_EQ(count_sent(CAN), c.before_esc.empty() ? 0 : CANCEL_COUNT);
        EXPECT_EQ(host.console.keys_left(), 0u);
        EXPECT_FALSE(fs::exists(scratch.path / "got.bin.part"));
        host.console.type("");
    }
}

TEST_F(XModemProtocol, EscEndsAGetWhoseBlocksStreamWithoutAPause) {
    // Each answer brings the next block at once: the timed read never waits, and so never
    // looks at the keyboard itself. Esc typed before the first block must still end the
    // Get within a block or two, keeping what was acknowledged.
    for (int size : {128, 1024}) {
        SCOPED_TRACE(size);
        remote_line->sent.clear();
        SenderModel sender{std::string(static_cast<size_t>(size) * 40, 's')};
        sender.knows_crc = true;
        sender.block_size = size;
        host.console.push_word(0x011B);   // Esc
        EXPECT_FALSE(receive_from(sender));
        EXPECT_EQ(result_row().rfind("-- Get got.bin FAILED: Cancelled.", 0), 0u) << result_row();
        int acked = count_sent(ACK);
        EXPECT_GE(acked, 1);
        EXPECT_LE(acked, 2);
        // What is kept must match what was acknowledged: two ACKs of 1024-byte blocks mean 2048
        // bytes in the partial file.
        EXPECT_EQ(scratch.read("got.bin.part").size(), static_cast<size_t>(acked * size));
        EXPECT_EQ(count_sent(CAN), CANCEL_COUNT);
        EXPECT_EQ(host.console.keys_left(), 0u);
        // Removed so that the next block size cannot be judged by this round's file.
        fs::remove(scratch.path / "got.bin.part");
    }
}

TEST_F(XModemProtocol, ReceiveWriteFailureEndsWithItsReason) {
    SenderModel sender{std::string(200, 'w')};
    remote_line->answer = [&](uint8_t b) { return sender.on_byte(b); };
    // On Linux every write to `/dev/full` fails for want of space. The file is put in place by
    // hand because `receive_from` would open `got.bin` instead.
    transfer_file().file = std::fopen("/dev/full", "wb");
    ASSERT_NE(transfer_file().file, nullptr);
    // Without a buffer the failure shows at the write of the first block. With one, the block
    // could seem stored and be acknowledged before the error came to light.
    std::setvbuf(transfer_file().file, nullptr, _IONBF, 0);
    transfer_set_state(TRANSFER_GETTING);
    EXPECT_FALSE(xmodem_receive());
    EXPECT_EQ(result_row(), "-- Get got.bin FAILED: Error writing local file.");
    // An ACK would tell the sender that the block is stored, so none may go out for a block that
    // could not be written.
    EXPECT_EQ(count_sent(ACK), 0);
}

TEST_F(XModemProtocol, SenderPadsTheLastBlockAndSendsOnlyEotForAnEmptyFile) {
    struct Case {
        size_t size;
        int blocks;
    } cases[] = {{0, 0}, {1, 1}, {127, 1}, {128, 1}, {130, 2}, {128 * 256 + 1, 257}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        remote_line->sent.clear();
        std::string data = random_bytes(c.size, 3);
        ReceiverModel receiver;
        EXPECT_TRUE(send_to(receiver, data));
        ASSERT_EQ(static_cast<int>(receiver.frames.size()), c.blocks);
        std::string got;
        for (size_t i = 0; i < receiver.frames.size(); i++) {
            const std::string& f = receiver.frames[i];
            // Rebuilding the frame from its position and its data checks start byte, number,
            // complement and checksum at once. For 32769 bytes there are 257 blocks: the 256th is
            // numbered 0 and the 257th is 1 again.
            EXPECT_EQ(f, xmodem_frame(static_cast<int>(i + 1), f.substr(3, 128)));
            got += f.substr(3, 128);
        }
        EXPECT_EQ(got, padded(data));
        EXPECT_EQ(receiver.eots, 1);
        if (c.size == 0) {
            EXPECT_EQ(remote_line->sent, "\x04");
        }
        EXPECT_EQ(result_row(), "-- Send src.bin completed.");
    }
}

TEST_F(XModemProtocol, SenderRepeatsRefusedBlocksAndStopsAtTheTenthRefusal) {
    struct Case {
        const char* what;
        int refusals;        // of block 2
        const char* answer;  // what the receiver says instead of ACK
        bool whole;
    } cases[] = {
        {"two NAKs", 2, "\x15", true},
        {"noise", 3, "?", true},
        {"silence", 1, "", true},
        {"ten NAKs", 10, "\x15", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        remote_line->sent.clear();
        ReceiverModel receiver;
        int block2 = 0;
        receiver.reply = [&](const std::string& f) {
            // The count rises only for block 2, because the number is tested first. An empty
            // answer leaves the sender to its time-out, which has to lead to a repeat just as a
            // NAK does.
            if (f[1] == 2 && block2++ < c.refusals) return std::string(c.answer);
            return std::string(1, static_cast<char>(ACK));
        };
        EXPECT_EQ(send_to(receiver, std::string(300, 's')), c.whole);
        int block2_sent = 0;
        for (const std::string& f : receiver.frames) block2_sent += f[1] == 2;
        // A block refused twice goes out three times. With ten refusals the tenth transmission is
        // the last, and no eleventh follows.
        EXPECT_EQ(block2_sent, c.whole ? c.refusals + 1 : 10);
        if (c.whole) {
            EXPECT_EQ(receiver.frames.size(), static_cast<size_t>(3 + c.refusals));
        } else {
            // A block never taken ends the send at once: no later block, no EOT.
            EXPECT_EQ(receiver.frames.back()[1], 2);
            EXPECT_EQ(receiver.eots, 0);
            EXPECT_EQ(result_row(), "-- Send src.bin FAILED: Too many errors.");
        }
    }
}

// The 2500 bytes fill 20 blocks of 128. With 1K blocks, two take 2048 bytes and the remaining 452
// go in four short blocks rather than one padded to 1024. Either way 2560 bytes arrive, so the
// same `padded(data)` fits both cases.
TEST_F(XModemProtocol, SenderAnswersCWithCrcBlocksAndXModem1KWith1024ByteBlocks) {
    struct Case {
        const char* what;
        bool one_k;
        std::vector<size_t> sizes;   // of the blocks' data, in order
    } cases[] = {
        {"XModem", false, std::vector<size_t>(20, 128)},
        {"XModem-1K", true, {1024, 1024, 128, 128, 128, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReceiverModel receiver;
        receiver.crc = true;
        std::string data = random_bytes(2500, 3);
        ASSERT_TRUE(send_to(receiver, data, true, c.one_k));
        std::vector<size_t> sizes;
        std::string got;
        for (const std::string& f : receiver.frames) {
            // Five bytes of each frame are not data: start byte, number, complement and the two
            // CRC bytes, of which the high one comes first.
            size_t n = f.size() - 5;
            sizes.push_back(n);
            std::string body = f.substr(3, n);
            uint16_t check = crc16(reinterpret_cast<const uint8_t*>(body.data()), n);
            EXPECT_EQ(static_cast<uint8_t>(f[3 + n]), check >> 8);
            EXPECT_EQ(static_cast<uint8_t>(f[4 + n]), check & 0xFF);
            got += body;
        }
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(got, padded(data));
        EXPECT_EQ(result_row(), "-- Send src.bin completed.");
    }
}

TEST_F(XModemProtocol, SenderWaitsEightTimeOutsForANakIgnoringOtherRequests) {
    ReceiverModel receiver;
    remote_line->send_at(pc::clock().monotonic_ms() + 1000, "?");
    EXPECT_FALSE(send_to(receiver, "abc", false));
    EXPECT_EQ(result_row(), "-- Send src.bin FAILED: No NAK from remote.");
    EXPECT_TRUE(receiver.frames.empty());
    EXPECT_EQ(count_sent(CAN), 0);

    // A NAK after some time-outs starts the transfer.
    remote_line->sent.clear();
    // The failed send above has used up virtual time, so the NAK is set relative to the present
    // moment and not to the start of the test.
    remote_line->send_at(pc::clock().monotonic_ms() + 35000, "\x15");
    EXPECT_TRUE(send_to(receiver, "abc", false));
    EXPECT_EQ(receiver.frames.size(), 1u);
}

// The file is complete once its blocks are acknowledged, so every case counts as a success, even
// when a shell prompt answers in place of an ACK. A second EOT there would be typed into the
// shell.
TEST_F(XModemProtocol, EotIsRepeatedOnNakAndNotSentToWhateverAnswersAfterTheReceiverEnded) {
    struct Case {
        const char* what;
        std::vector<std::string> answers;   // to each EOT
        int eots;
    } cases[] = {
        {"ACK", {"\x06"}, 1},
        {"NAK, then ACK", {"\x15", "\x06"}, 2},
        {"a time-out, then ACK", {"", "\x06"}, 2},
        {"the remote shell's prompt", {"$ "}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReceiverModel receiver;
        // EOTs are counted from 1 and the answers from 0. Each list must hold an answer for every
        // EOT its case brings about.
        receiver.reply_eot = [&](int n) { return c.answers[static_cast<size_t>(n - 1)]; };
        EXPECT_TRUE(send_to(receiver, "data"));
        EXPECT_EQ(receiver.eots, c.eots);
    }
}

TEST_F(XModemProtocol, EscCancelsAtEveryWaitOfTheSender) {
    struct Case {
        const char* wait;
        bool nak_first;
        int frames_answered;   // frames ACKed before the receiver falls silent
    } cases[] = {
        {"the NAK", false, 0},
        {"the ACK of a block", true, 1},
        {"the ACK of the EOT", true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        remote_line->sent.clear();
        ReceiverModel receiver;
        int answered = 0;
        // Called only when an answer is due, so the key arrives just as the sender starts to wait
        // for a reply that will not come.
        auto silence_then_esc = [&] {
            host.console.push_word(0x011B);
            return std::string();
        };
        receiver.reply = [&](const std::string&) {
            // The 300 bytes make three blocks. With 1 answered, block 2 meets the silence; with 3,
            // all blocks are taken and the EOT meets it.
            return answered++ < c.frames_answered ? std::string(1, static_cast<char>(ACK)) : silence_then_esc();
        };
        receiver.reply_eot = [&](int) { return silence_then_esc(); };
        // Once the line has been quiet long enough for the sender to wait for its NAK.
        if (!c.nak_first) remote_line->at(pc::clock().monotonic_ms() + 3000, [&] { host.console.push_word(0x011B); });
        EXPECT_FALSE(send_to(receiver, std::string(300, 'e'), c.nak_first));
        EXPECT_EQ(result_row(), "-- Send src.bin FAILED: Cancelled.");
        // The CANs go only to a receiver that has made itself known by its NAK. Cancelled before
        // that, the send leaves the line untouched.
        EXPECT_EQ(count_sent(CAN), c.nak_first ? CANCEL_COUNT : 0);
        EXPECT_EQ(host.console.keys_left(), 0u);
    }
}

}  // namespace
