// Charset UTF-8: what a UTF-8 host sends, cell by cell on the screen, and keys beyond
// ASCII going to it as UTF-8.
#include "tests/kiv/core/core_fixture.h"

#include "kiv/core/utf8_text.h"
#include "pc/keyboard.h"

#include <string>
#include <vector>

class Utf8HostTest : public KivCore {
protected:
    // What row 1 shows after the host sent the pieces, each read on its own.
    std::string shown(const std::vector<std::string>& pieces, int charset = CHARSET_UTF8) {
        settings().charset = charset;
        emu_erase_screen();
        emu_goto(1, 1);
        for (const std::string& piece : pieces) {
            remote->remote_send(piece);
            run_passes();
        }
        return host.row_trimmed(1);
    }
};

TEST_F(Utf8HostTest, HostBytesAndTheCellsTheyShowAs) {
    const struct {
        std::vector<std::string> host;
        std::string cells;   // CP437
    } cases[] = {
        // tree and systemctl status
        {{"\xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80 etc"}, "\xC3\xC4\xC4 etc"},
        {{"\xE2\x94\x82   \xE2\x94\x94\xE2\x94\x80\xE2\x94\x80 x"}, "\xB3   \xC0\xC4\xC4 x"},
        {{"\xE2\x97\x8F ssh.service - OpenBSD"}, "\x07 ssh.service - OpenBSD"},
        {{"\xE2\x97\x8B idle \xE2\x86\x92 up \xE2\x86\x90"}, "\x09 idle \x1A up \x1B"},
        {{"\xE2\x94\x94\xE2\x94\x80" "123 /usr/sbin/sshd"}, "\xC0\xC4" "123 /usr/sbin/sshd"},
        {{"\xE2\x95\xAD\xE2\x94\x81\xE2\x95\xAE\xE2\x95\xB0\xE2\x94\x83\xE2\x95\xAF"}, "\xDA\xC4\xBF\xC0\xB3\xD9"},
        {{"\xE2\x96\x88\xE2\x96\x91 50%"}, "\xDB\xB0 50%"},
        // letters: CP437's own, a base letter, Greek, and what it lacks
        {{"caf\xC3\xA9 \xC3\xA3o \xCE\xB1\xCE\xB2 \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x94"}, "caf\x82 ao \xE0\xE1 \"q\" -"},
        {{"\xE4\xB8\xAD|\xF0\x9F\x98\x80|"}, "?|?|"},
        // a character split between reads
        {{"a\xE2\x94", "\x9C" "b"}, "a\xC3" "b"},
        {{"\xF0\x9F", "\x98", "\x80" "c"}, "?c"},
        // malformed: one ? for each byte that is not part of a character, and the byte
        // that broke a sequence off taken afresh
        {{"\x80" "a\xBF"}, "?a?"},
        {{"\xC3" "A"}, "?A"},
        {{"\xE2\x94" "A"}, "??A"},
        {{"\xC0\x80\xC1\xBF"}, "????"},            // overlong
        {{"\xE0\x80\x80"}, "???"},                 // overlong three-byte form
        {{"\xED\xA0\x80"}, "???"},                 // a surrogate
        {{"\xF4\x90\x80\x80"}, "????"},            // past U+10FFFF
        {{"\xF5\xFE\xFF"}, "???"},
        {{"\xE2\xE2\x94\x80"}, "?\xC4"},            // a new lead byte starts afresh
        {{"\xE2\x94\x1B[7mX\x1B[m"}, "??X"},        // an escape sequence is not held up
        {{"\xE2\x1B]0;t\xC3\xADtulo\x07Y"}, "?Y"},   // nor is a control string, which keeps its text
    };
    for (const auto& c : cases) {
        SetUp();
        std::string got = shown(c.host);
        std::string bytes;
        for (const std::string& p : c.host) bytes += p;
        EXPECT_EQ(got, c.cells) << testing::PrintToString(bytes);
        EXPECT_FALSE(utf8_pending(term_state().utf8_received));
        TearDown();
    }
}

TEST_F(Utf8HostTest, CharsetPcMasksAsBefore) {
    EXPECT_EQ(shown({"caf\xC3\xA9 \xE2\x94\x80"}, CHARSET_PC), "cafC) b");
}

TEST_F(Utf8HostTest, MalformedBytesAtTheEndOfAPieceAreHeldOnlyUntilTheNextByte) {
    settings().charset = CHARSET_UTF8;
    remote->remote_send("x\xE2\x94");
    run_passes();
    EXPECT_EQ(host.row_trimmed(1), "x");
    remote->remote_send("\r\n");
    run_passes();
    EXPECT_EQ(host.row_trimmed(1), "x??");
}

TEST_F(Utf8HostTest, ThePcTerminalTypeShowsTheSameCharacters) {
    term_set_type(TERM_PC);
    EXPECT_EQ(shown({"\xE2\x97\x8F \xE2\x94\x94\xE2\x94\x80 \xC3\xA9\x80"}), "\xF9 \xC0\xC4 \x82?");
}

TEST_F(Utf8HostTest, KeysBeyondAsciiGoOutAsUtf8) {
    settings().charset = CHARSET_UTF8;
    // é, then the degree sign, whose second UTF-8 byte is the code of Alt-B, then ├.
    for (uint8_t cp437 : {0x82, 0xF8, 0xC3}) host.console.push_word(pc::key_word(0, cp437));
    host.console.type("a");
    run_passes();
    EXPECT_EQ(remote->sent, "\xC3\xA9\xC2\xB0\xE2\x94\x9C" "a");
    EXPECT_EQ(remote->breaks_, 0);

    // Half duplex shows them as typed.
    remote->sent.clear();
    settings().duplex = DUPLEX_HALF;
    host.console.push_word(pc::key_word(0, 0x82));
    run_passes();
    EXPECT_EQ(remote->sent, "\xC3\xA9");
    EXPECT_NE(host.row_trimmed(1).find("\x82"), std::string::npos) << host.row_trimmed(1);
}

TEST(Utf8Text, NearestCharactersAndEncoding) {
    const struct {
        uint32_t code_point;
        uint8_t cp437;
    } cases[] = {
        {0x2022, 0x07}, {0x25CF, 0x07}, {0x2192, 0x1A}, {0x2500, 0xC4}, {0x2501, 0xC4}, {0x256D, 0xDA},
        {0x00E9, 0x82}, {0x00C3, 'A'},  {0x00D7, 'x'},  {0x03B1, 0xE0}, {0x2302, 0x7F}, {0x00A0, 0xFF},
        {0x4E2D, '?'},  {0x1F600, '?'}, {0x2019, '\''},
    };
    for (const auto& c : cases) EXPECT_EQ(cp437_nearest(c.code_point), c.cp437) << std::hex << c.code_point;
    for (uint32_t u : {0x41u, 0xE9u, 0x2500u, 0x1F600u}) {
        Utf8Decoder d;
        uint32_t out[UTF8_FEED_MAX];
        int n = 0;
        for (char b : utf8_encode(u)) n = utf8_feed(d, static_cast<uint8_t>(b), out);
        ASSERT_EQ(n, 1);
        EXPECT_EQ(out[0], u);
    }
}
