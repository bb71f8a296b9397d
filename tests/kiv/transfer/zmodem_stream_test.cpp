// ZModem against a far end played in memory on the virtual clock. Receive: the bytes on
// the line as senders put them (every kind of escape, flow-control bytes between and
// inside escapes, subpackets of the largest size), arriving a few at a time or all at
// once; a damaged subpacket that must not reach the file; and what a receive that fails
// keeps, to the byte. Send: every byte kiv puts on the line, and the stream begun again
// where a receiver asks in the middle of it.
#include "tests/kiv/transfer/transfer_fixture.h"
#include "tests/kiv/transfer/xmodem_double.h"

#include "kiv/transfer/crc.h"
#include "kiv/transfer/zmodem.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace transfer_test;

namespace {

constexpr uint8_t ZDLE = 24, XON = 17, XOFF = 19;
constexpr uint8_t ZRINIT = 1, ZACK = 3, ZFILE = 4, ZFIN = 8, ZRPOS = 9, ZDATA = 10, ZEOF = 11;
constexpr uint8_t ZCRCE = 'h', ZCRCG = 'i', ZCRCW = 'k';

// One side of a ZModem line, written out in advance: the receiver reads it in order,
// whatever it answers. Its escapes are those kiv's sender makes (a CR after '@' too).
struct ZStream {
    bool escape_controls = false;   // every control character escaped, not only those that must be
    bool rubs = false;              // 0x7F and 0xFF sent as ZRUB0 and ZRUB1
    int xon_every = 0;              // an XON or XOFF after every n-th byte of the binary parts
    std::string out;

    void hex_header(uint8_t type, uint32_t pos) {
        uint8_t b[5] = {type, static_cast<uint8_t>(pos), static_cast<uint8_t>(pos >> 8), static_cast<uint8_t>(pos >> 16),
                        static_cast<uint8_t>(pos >> 24)};
        uint16_t crc = crc16(b, 5);
        out += "**\x18" "B";
        for (uint8_t c : b) hex(c);
        hex(static_cast<uint8_t>(crc >> 8));
        hex(static_cast<uint8_t>(crc));
        out += "\r\x8a";
        if (type != ZFIN && type != ZACK) out += static_cast<char>(XON);
    }

    void binary_header(uint8_t type, uint32_t pos) {
        uint8_t b[5] = {type, static_cast<uint8_t>(pos), static_cast<uint8_t>(pos >> 8), static_cast<uint8_t>(pos >> 16),
                        static_cast<uint8_t>(pos >> 24)};
        out += "*\x18" "C";
        last_ = 0;
        for (uint8_t c : b) escaped(c);
        uint32_t crc = crc32_final(crc32_run(b, 5));
        for (int i = 0; i < 4; i++) escaped(static_cast<uint8_t>(crc >> (8 * i)));
    }

    // A data subpacket; `damaged`, one of its bytes changed after its check was made.
    void subpacket(const std::string& data, uint8_t end, bool damaged = false) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
        uint32_t crc = crc32_final(crc32_update(crc32_run(bytes, data.size()), end));
        last_ = 0;
        for (size_t i = 0; i < data.size(); i++) escaped(static_cast<uint8_t>(bytes[i] ^ (damaged && i == data.size() / 2 ? 4 : 0)));
        put(ZDLE);
        put(end);
        for (int i = 0; i < 4; i++) escaped(static_cast<uint8_t>(crc >> (8 * i)));
    }

    void offer(const std::string& name, size_t size) {
        binary_header(ZFILE, 0);
        std::string info = name + '\0' + std::to_string(size) + " 0 100644 0 1 " + std::to_string(size) + '\0';
        subpacket(info, ZCRCW);
    }

    // `data` from `from` on in subpackets of `piece`, the last ending the frame.
    void stream(const std::string& data, size_t from, size_t piece) {
        binary_header(ZDATA, static_cast<uint32_t>(from));
        for (size_t at = from; at < data.size(); at += piece)
            subpacket(data.substr(at, piece), at + piece >= data.size() ? ZCRCE : ZCRCG);
    }

    void end_session(size_t size) {
        hex_header(ZEOF, static_cast<uint32_t>(size));
        hex_header(ZFIN, 0);
        out += "OO";
    }

private:
    void hex(uint8_t c) {
        out += "0123456789abcdef"[c >> 4];
        out += "0123456789abcdef"[c & 15];
    }
    void put(uint8_t c) {
        out += static_cast<char>(c);
        if (xon_every > 0 && ++since_noise_ % xon_every == 0) out += static_cast<char>(since_noise_ % 2 ? XON : XOFF | 0x80);
    }
    void escaped(uint8_t c) {
        uint8_t low = c & 0x7F;
        if (rubs && (c == 0x7F || c == 0xFF)) {
            put(ZDLE);
            put(c == 0x7F ? 'l' : 'm');
        } else if (low == ZDLE || low == 0x10 || low == XON || low == XOFF || (low == '\r' && (last_ & 0x7F) == '@') ||
                   (escape_controls && low < 0x20)) {
            put(ZDLE);
            put(c ^= 0x40);
        } else {
            put(c);
        }
        last_ = c;
    }
    int since_noise_ = 0;
    uint8_t last_ = 0;   // the last byte of a header or subpacket put on the line
};

class ZModemReceive : public CommandModeTest {
protected:
    void SetUp() override {
        CommandModeTest::SetUp();
        transfer_file() = TransferFile{};
        batch_hooks() = BatchHooks{};
        auto line = std::make_unique<ScriptedLine>();
        remote_line = line.get();
        serial_driver().line.reset();
        pc::serial_install(1, std::move(line));
        com_open(1);
        term_state().command_display = 0;
    }
    void TearDown() override {
        if (transfer_file().file) std::fclose(transfer_file().file);
        transfer_file() = TransferFile{};
        CommandModeTest::TearDown();
    }

    bool receive(const std::string& line_bytes) {
        remote_line->remote_send(line_bytes);
        transfer_set_state(TRANSFER_GETTING);
        bool whole = zmodem_receive();
        transfer_set_state(TRANSFER_NONE);
        return whole;
    }

    // The newest result line on the screen.
    std::string result_row() {
        for (int r = 25; r >= 1; r--)
            if (row(r).rfind("-- ", 0) == 0 && row(r).find(" sector ") == std::string::npos) return row(r);
        return "";
    }

    ScratchDir scratch;
    ScriptedLine* remote_line = nullptr;
};

TEST_F(ZModemReceive, EveryWayTheBytesMayComeGivesTheSenderFile) {
    struct Case {
        const char* what;
        size_t size, piece;
        int read_max;   // bytes a read brings at most (0: all)
        bool escape_controls, rubs;
        int xon_every;
    };
    const Case cases[] = {
        {"all at once", 20000, 1024, 0, false, false, 0},
        {"a byte a read", 5000, 1024, 1, false, false, 0},
        {"two bytes a read, every escape split somewhere", 20000, 1000, 2, true, true, 0},
        {"three a read, flow control between and inside escapes", 20000, 1000, 3, true, true, 7},
        {"largest subpackets, their ends just past a full buffer", 3 * 8192 + 5, 8192, 0, true, true, 0},
        {"largest subpackets trickling in", 3 * 8192, 8192, 5, false, true, 11},
        {"more than the receiver gathers before it writes", 700000, 8192, 0, false, false, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = "got" + std::to_string(n) + ".bin";
        std::string data = random_bytes(c.size, static_cast<unsigned>(++n));
        ZStream s;
        s.escape_controls = c.escape_controls;
        s.rubs = c.rubs;
        s.xon_every = c.xon_every;
        s.offer(name, data.size());
        s.stream(data, 0, c.piece);
        s.end_session(data.size());
        remote_line->read_max = c.read_max;
        EXPECT_TRUE(receive(s.out)) << host.screen_text();
        EXPECT_TRUE(scratch.read(name) == data);
        EXPECT_EQ(result_row(), "-- Get " + name + " completed.");
        EXPECT_FALSE(fs::exists(scratch.path / (name + ".part")));
    }
}

TEST_F(ZModemReceive, ADamagedSubpacketIsAskedForAgainAndNeverReachesTheFile) {
    std::string data = random_bytes(5000, 21);
    for (int read_max : {0, 3}) {
        SCOPED_TRACE(read_max);
        std::string name = "got" + std::to_string(read_max) + ".bin";
        ZStream s;
        s.offer(name, data.size());
        s.binary_header(ZDATA, 0);
        s.subpacket(data.substr(0, 1000), ZCRCG);
        s.subpacket(data.substr(1000, 1000), ZCRCG, true);
        // The sender heard the ZRPOS and starts again where the damage was.
        s.stream(data, 1000, 1000);
        s.end_session(data.size());
        remote_line->sent.clear();
        remote_line->read_max = read_max;
        EXPECT_TRUE(receive(s.out)) << host.screen_text();
        EXPECT_TRUE(scratch.read(name) == data);
        EXPECT_EQ(result_row(), "-- Get " + name + " completed.");
        // ZRPOS (9) at 1000 (e8 03 00 00).
        EXPECT_NE(remote_line->sent.find("**\x18" "B09e8030000"), std::string::npos);
    }
}

TEST_F(ZModemReceive, ACancelledReceiveKeepsExactlyTheWholeSubpacketsAndSaysHowMany) {
    // More than the receiver gathers before it writes, so that part was written and part
    // held when the cancel came.
    std::string data = random_bytes(400000, 31);
    const size_t whole = 290 * 1024;
    ZStream s;
    s.offer("got.bin", data.size());
    s.binary_header(ZDATA, 0);
    for (size_t at = 0; at < whole; at += 1024) s.subpacket(data.substr(at, 1024), ZCRCG);
    // Half a subpacket, then the cancel (five ZDLE) that sz sends when it is interrupted.
    s.out += std::string(100, 'A');
    s.out += std::string(5, static_cast<char>(ZDLE));
    EXPECT_FALSE(receive(s.out));
    EXPECT_EQ(result_row(), "-- Get got.bin FAILED: Cancelled. " + std::to_string(whole) + " bytes kept in got.bin.part.");
    EXPECT_TRUE(scratch.read("got.bin.part") == data.substr(0, whole));
    EXPECT_FALSE(fs::exists(scratch.path / "got.bin"));
}

TEST_F(ZModemReceive, AFileThatCannotBeWrittenFailsWhetherTheWriteFailsMidwayOrAtTheEnd) {
    // Smaller than what the receiver gathers (the write comes after the sender's ZEOF),
    // and larger (a write in the middle of the stream).
    for (size_t size : {size_t{5000}, size_t{400000}}) {
        SCOPED_TRACE(size);
        std::string name = "got" + std::to_string(size) + ".bin";
        ASSERT_EQ(symlink("/dev/full", (scratch.path / (name + ".part")).c_str()), 0);
        std::string data = random_bytes(size, 41);
        ZStream s;
        s.offer(name, data.size());
        s.stream(data, 0, 1024);
        s.end_session(data.size());
        EXPECT_FALSE(receive(s.out));
        EXPECT_EQ(result_row(), "-- Get " + name + " FAILED: Error writing local file.");
        EXPECT_FALSE(fs::exists(scratch.path / name));
    }
}

// A file with every escape and many an '@' before a CR (either parity), beside ones
// at the ends of subpackets, where a subpacket's own escapes start afresh.
std::string file_to_send(size_t size) {
    std::string data = random_bytes(size, 51);
    for (size_t at = 0; at + 3 < size; at += 97) data.replace(at, 2, at % 2 ? "@\r" : "\xc0\x8d");
    for (size_t at = 1023; at + 1 < size; at += 1024) data.replace(at, 2, "@\r");
    return data;
}

class ZModemSend : public ZModemReceive {
protected:
    // Sends `name` to a receiver that answers as each step ends on the line: ZRPOS 0 to
    // the offer, ZRINIT to the ZEOF, ZFIN to the ZFIN; `also` may answer more.
    bool send(const std::string& name, size_t size, std::function<std::string()> also = {}) {
        ZStream init, offer, eof, fin_sent, rpos, end, fin;
        init.hex_header(ZRINIT, 0x23000000u);   // full duplex, overlapped writes, CRC-32
        offer.binary_header(ZFILE, 0x01000000u);
        offer.subpacket(file_info(name, size), ZCRCW);
        eof.binary_header(ZEOF, static_cast<uint32_t>(size));
        fin_sent.hex_header(ZFIN, 0);
        rpos.hex_header(ZRPOS, 0);
        end.hex_header(ZRINIT, 0x23000000u);
        fin.hex_header(ZFIN, 0);
        remote_line->remote_send(init.out);
        auto ends_with = [this](const std::string& tail) {
            const std::string& sent = remote_line->sent;
            return sent.size() >= tail.size() && sent.compare(sent.size() - tail.size(), tail.size(), tail) == 0;
        };
        remote_line->answer = [=, this](uint8_t) {
            if (ends_with(offer.out)) return rpos.out;
            if (ends_with(eof.out)) return end.out;
            if (ends_with(fin_sent.out)) return fin.out;
            return also ? also() : std::string();
        };
        std::FILE* file = std::fopen(name.c_str(), "rb");
        transfer().local_name = name;
        transfer_set_state(TRANSFER_SENDING);
        bool whole = zmodem_send({SendItem{file, name}});
        transfer_set_state(TRANSFER_NONE);
        std::fclose(file);
        return whole;
    }

    // What the receiver is told of the file in ZFILE's subpacket.
    static std::string file_info(const std::string& name, size_t size) {
        struct stat st {};
        stat(name.c_str(), &st);
        char line[96];
        std::snprintf(line, sizeof line, "%zu %lo 100644 0 1 %zu", size, static_cast<unsigned long>(st.st_mtime), size);
        return name + '\0' + line + '\0';
    }
};

TEST_F(ZModemSend, EveryByteOnTheLineIsTheProtocolsOwn) {
    std::string data = file_to_send(50037);
    scratch.write("out.bin", data);
    ZStream expected;
    expected.binary_header(ZFILE, 0x01000000u);   // ZCBIN: binary
    expected.subpacket(file_info("out.bin", data.size()), ZCRCW);
    expected.stream(data, 0, 1024);
    expected.binary_header(ZEOF, static_cast<uint32_t>(data.size()));
    expected.hex_header(ZFIN, 0);
    expected.out += "OO";
    EXPECT_TRUE(send("out.bin", data.size()));
    EXPECT_EQ(result_row(), "-- Send out.bin completed.");
    EXPECT_TRUE(remote_line->sent == expected.out) << "sent " << remote_line->sent.size() << " bytes, expected " << expected.out.size();
}

TEST_F(ZModemSend, AReceiverThatAsksInTheMiddleGetsTheStreamAgainFromWhereItAsks) {
    std::string data = file_to_send(80000);
    scratch.write("out.bin", data);
    ZStream ask;
    ask.hex_header(ZRPOS, 5120);
    // The ask comes while the stream is well under way, as a receiver's would.
    ZStream restart;
    restart.binary_header(ZDATA, 5120);
    ZStream eof;
    eof.binary_header(ZEOF, static_cast<uint32_t>(data.size()));
    EXPECT_TRUE(send("out.bin", data.size(), [&] { return remote_line->sent.size() == 40000 ? ask.out : std::string(); }));
    EXPECT_EQ(result_row(), "-- Send out.bin completed.");
    // The stream begins again at 5120, after the ask, and ends at the file's end.
    const std::string& sent = remote_line->sent;
    size_t again = sent.find(restart.out, 40000);
    ASSERT_NE(again, std::string::npos);
    EXPECT_NE(sent.find(eof.out, again), std::string::npos);
}

}  // namespace
