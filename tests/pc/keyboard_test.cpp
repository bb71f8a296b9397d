// Host key bytes to BIOS key words, for the sequences real terminals send.
#include "pc/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using pc::key_word;

namespace {

std::vector<uint16_t> decode(const std::string& bytes, bool then_pause = true) {
    pc::KeyDecoder d;
    for (char c : bytes) d.feed(static_cast<uint8_t>(c));
    if (then_pause) d.flush_pending();
    std::vector<uint16_t> keys;
    while (d.has_key()) keys.push_back(d.take_key());
    return keys;
}

struct Case {
    const char* terminal;
    const char* bytes;
    uint16_t word;
};

// F1-F10 plain, Shift, Ctrl, Alt; the cursor block with and without Ctrl; Shift-Tab;
// Alt-letters; as xterm, tmux (TERM=screen and tmux-256color), rxvt and the console send.
const Case CASES[] = {
    {"xterm", "\x1bOP", 0x3B00},           {"xterm", "\x1bOQ", 0x3C00},
    {"xterm", "\x1bOR", 0x3D00},           {"xterm", "\x1bOS", 0x3E00},
    {"xterm", "\x1b[15~", 0x3F00},         {"xterm", "\x1b[17~", 0x4000},
    {"xterm", "\x1b[18~", 0x4100},         {"xterm", "\x1b[19~", 0x4200},
    {"xterm", "\x1b[20~", 0x4300},         {"xterm", "\x1b[21~", 0x4400},
    {"xterm shift", "\x1b[1;2P", 0x5400},  {"xterm shift", "\x1b[21;2~", 0x5D00},
    {"xterm ctrl", "\x1b[1;5P", 0x5E00},   {"xterm ctrl", "\x1b[21;5~", 0x6700},
    {"xterm alt", "\x1b[1;3P", 0x6800},    {"xterm alt", "\x1b[15;3~", 0x6C00},
    {"xterm", "\x1b[A", 0x4800},           {"xterm", "\x1b[B", 0x5000},
    {"xterm", "\x1b[C", 0x4D00},           {"xterm", "\x1b[D", 0x4B00},
    {"xterm", "\x1b[H", 0x4700},           {"xterm", "\x1b[F", 0x4F00},
    {"xterm app", "\x1bOA", 0x4800},       {"xterm app", "\x1bOH", 0x4700},
    {"xterm", "\x1b[5~", 0x4900},          {"xterm", "\x1b[6~", 0x5100},
    {"xterm", "\x1b[2~", 0x5200},          {"xterm", "\x1b[3~", 0x5300},
    {"xterm ctrl", "\x1b[1;5D", 0x7300},   {"xterm ctrl", "\x1b[1;5C", 0x7400},
    {"xterm ctrl", "\x1b[1;5F", 0x7500},   {"xterm ctrl", "\x1b[1;5H", 0x7700},
    {"xterm ctrl", "\x1b[6;5~", 0x7600},   {"xterm ctrl", "\x1b[5;5~", 0x8400},
    {"xterm", "\x1b[Z", 0x0F00},
    {"screen", "\x1b[1~", 0x4700},         {"screen", "\x1b[4~", 0x4F00},
    {"tmux-256color", "\x1b[1;5D", 0x7300},
    {"rxvt", "\x1b[11~", 0x3B00},          {"rxvt", "\x1b[14~", 0x3E00},
    {"rxvt", "\x1b[7~", 0x4700},           {"rxvt", "\x1b[8~", 0x4F00},
    {"rxvt ctrl", "\x1b[11^", 0x5E00},     {"rxvt ctrl", "\x1b[7^", 0x7700},
    {"rxvt ctrl", "\x1b[8^", 0x7500},      {"rxvt ctrl", "\x1b[6^", 0x7600},
    {"rxvt ctrl", "\x1bOd", 0x7300},       {"rxvt ctrl", "\x1bOc", 0x7400},
    {"rxvt shift", "\x1b[25~", 0x5600},    {"rxvt shift", "\x1b[34~", 0x5D00},
    {"linux", "\x1b[[A", 0x3B00},          {"linux", "\x1b[[E", 0x3F00},
    {"alt", "\x1b" "a", 0x1E00},           {"alt", "\x1b" "z", 0x2C00},
    {"alt", "\x1b" "B", 0x3000},           {"alt", "\x1b" "x", 0x2D00},
    {"ascii", "\r", 0x1C0D},               {"ascii", "\x7f", 0x0E08},
    {"ascii", "\t", 0x0F09},               {"ascii", "\x1b", 0x011B},
    {"ascii", "a", 0x1E61},                {"ascii", "Q", 0x1051},
    {"ascii", "\x03", 0x2E03},             {"ascii", "1", 0x0231},
    {"cp437", "\xc3\xa9", 0x0082},         {"cp437", "\xe2\x96\x91", 0x00B0},
    // The editor's Alt keys as ESC + letter, in either case.
    {"alt", "\x1b" "c", 0x2E00},           {"alt", "\x1b" "d", 0x2000},
    {"alt", "\x1b" "s", 0x1F00},           {"alt", "\x1b" "t", 0x1400},
    {"alt", "\x1b" "X", 0x2D00},           {"alt", "\x1b" "5", 0x7C00},
    // A meta key that sets the eighth bit: 80h | letter, even where the byte could begin
    // a UTF-8 character and nothing follows it.
    {"meta", "\xe1", 0x1E00},              {"meta", "\xe3", 0x2E00},
    {"meta", "\xe4", 0x2000},              {"meta", "\xf3", 0x1F00},
    {"meta", "\xf4", 0x1400},              {"meta", "\xf8", 0x2D00},
    {"meta", "\xd8", 0x2D00},              {"meta", "\xc1", 0x1E00},
    // The Linux console's Shift-Tab, as ESC Tab and in metabit mode; rxvt's Ctrl-PgUp.
    {"linux", "\x1b\t", 0x0F00},          {"linux meta", "\x89", 0x0F00},
    {"rxvt ctrl", "\x1b[5^", 0x8400},
};

}  // namespace

TEST(KeyDecoder, TerminalSequencesGiveTheirBiosWords) {
    for (const Case& c : CASES) {
        std::vector<uint16_t> keys = decode(c.bytes);
        ASSERT_EQ(keys.size(), 1u) << c.terminal << " " << testing::PrintToString(std::string(c.bytes));
        EXPECT_EQ(keys[0], c.word) << c.terminal << " " << testing::PrintToString(std::string(c.bytes));
    }
}

TEST(KeyDecoder, LoneEscWaitsForThePause) {
    pc::KeyDecoder d;
    d.feed(0x1b);
    EXPECT_FALSE(d.has_key());
    d.flush_pending();
    ASSERT_TRUE(d.has_key());
    EXPECT_EQ(d.take_key(), 0x011B);
}

TEST(KeyDecoder, SequenceSplitAcrossReadsIsOneKey) {
    pc::KeyDecoder d;
    for (char c : std::string("\x1b[1;5")) d.feed(static_cast<uint8_t>(c));
    EXPECT_FALSE(d.has_key());
    d.feed('D');
    ASSERT_TRUE(d.has_key());
    EXPECT_EQ(d.take_key(), 0x7300);
    EXPECT_FALSE(d.has_key());
}

TEST(KeyDecoder, UnknownSequencesAreDroppedWhole) {
    // F11, F12, a focus report and a mouse report leave nothing behind, and the key that
    // follows each of them still arrives.
    for (const char* bytes : {"\x1b[23~x", "\x1b[24;5~x", "\x1b[Ix", "\x1b[<0;10;5Mx", "\x1b[99Xx"}) {
        std::vector<uint16_t> keys = decode(bytes);
        ASSERT_EQ(keys.size(), 1u) << testing::PrintToString(std::string(bytes));
        EXPECT_EQ(keys[0], key_word(0x2D, 'x'));
    }
}

TEST(KeyDecoder, MetaByteThenAnotherKeyIsTwoKeys) {
    // A possible UTF-8 lead byte followed by no continuation byte is the meta key; a real
    // UTF-8 character is still the character.
    EXPECT_EQ(decode("\xe3x"), (std::vector<uint16_t>{0x2E00, key_word(0x2D, 'x')}));
    EXPECT_EQ(decode("\xf3\x1b[A"), (std::vector<uint16_t>{0x1F00, 0x4800}));
    EXPECT_EQ(decode("\xf8\xc3\xa9"), (std::vector<uint16_t>{0x2D00, 0x0082}));
    EXPECT_EQ(decode("\xe4", false), (std::vector<uint16_t>{}));   // still waiting for its rest
}

TEST(KeyDecoder, EscThenEscIsTwoEscKeys) {
    EXPECT_EQ(decode("\x1b\x1b"), (std::vector<uint16_t>{0x011B, 0x011B}));
}

TEST(KeyDecoder, TypedTextKeepsItsOrder) {
    std::vector<uint16_t> keys = decode("ab\x1b[Ac");
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0] & 0xFF, 'a');
    EXPECT_EQ(keys[1] & 0xFF, 'b');
    EXPECT_EQ(keys[2], 0x4800);
    EXPECT_EQ(keys[3] & 0xFF, 'c');
}

TEST(KeyDecoder, AbsurdlyLongSequenceIsDropped) {
    std::string bytes = "\x1b[" + std::string(200, '1') + "~q";
    std::vector<uint16_t> keys = decode(bytes);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0] & 0xFF, 'q');
}

TEST(KeyDecoder, APauseEndsEvenAnAbsurdlyLongSequence) {
    // A sequence cut off by a pause is dropped as far as it came; the keys typed after
    // the pause are keys, also when the sequence was too long to be held.
    for (size_t length : {size_t(5), size_t(40)}) {
        pc::KeyDecoder d;
        for (char c : "\x1b[" + std::string(length, '1')) d.feed(static_cast<uint8_t>(c));
        d.flush_pending();
        for (char c : std::string("1a")) d.feed(static_cast<uint8_t>(c));
        d.flush_pending();
        std::vector<uint16_t> keys;
        while (d.has_key()) keys.push_back(d.take_key());
        EXPECT_EQ(keys, (std::vector<uint16_t>{key_word(0x02, '1'), key_word(0x1E, 'a')})) << length;
    }
}
