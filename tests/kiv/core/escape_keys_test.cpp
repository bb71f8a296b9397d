// The sequences the cursor and keypad keys send, by terminal type and keyboard modes.
#include "tests/kiv/core/emu_fixture.h"

namespace {

struct KeyCase {
    int type;
    bool keypad, cursor_keys;
    uint8_t code;
    const char* sent;   // null: the key has no terminal sequence
};

const KeyCase KEY_CASES[] = {
    // Normal cursor keys whatever the cursor-key mode while the keypad is numeric.
    {TERM_VT100, false, false, 200, "\x1b[A"},
    {TERM_VT100, false, true, 200, "\x1b[A"},
    {TERM_VT100, false, true, 208, "\x1b[B"},
    {TERM_VT100, false, false, 205, "\x1b[C"},
    {TERM_VT100, false, false, 203, "\x1b[D"},
    {TERM_VT52, false, true, 200, "\x1b" "A"},
    {TERM_VT52, false, false, 203, "\x1b" "D"},
    // Application cursor keys need both modes.
    {TERM_VT100, true, true, 200, "\x1bOA"},
    {TERM_VT100, true, true, 203, "\x1bOD"},
    {TERM_VT100, true, false, 200, "\x1b[A"},
    {TERM_VT52, true, true, 200, "\x1b" "A"},
    // The keypad: function keys for digits, PgUp, PgDn, Del, Ins, Shift-F1..F4 for PF.
    {TERM_VT100, true, false, 196, "\x1bOp"},
    {TERM_VT100, true, false, 187, "\x1bOq"},
    {TERM_VT100, true, false, 195, "\x1bOy"},
    {TERM_VT100, true, false, 201, "\x1bOm"},
    {TERM_VT100, true, false, 209, "\x1bOl"},
    {TERM_VT100, true, false, 211, "\x1bOn"},
    {TERM_VT100, true, false, 210, "\x1bOM"},
    {TERM_VT100, true, false, 212, "\x1bOP"},
    {TERM_VT100, true, false, 215, "\x1bOS"},
    {TERM_VT52, true, false, 196, "\x1b?p"},
    {TERM_VT52, true, false, 191, "\x1b?u"},
    {TERM_VT52, true, false, 210, "\x1b?M"},
    {TERM_VT52, true, false, 213, "\x1bQ"},
    // No sequence: the keypad is numeric, the key is in no table, or no emulation runs.
    {TERM_VT100, false, false, 187, nullptr},
    {TERM_VT100, false, false, 212, nullptr},
    {TERM_VT100, true, true, 216, nullptr},
    {TERM_VT100, true, true, 199, nullptr},
    {TERM_VT100, true, true, 'a', nullptr},
    {TERM_PC, true, true, 200, nullptr},
    {TERM_DEBUG, false, false, 200, nullptr},
};

TEST_F(EmuTest, KeySequencesByTypeAndMode) {
    for (const KeyCase& k : KEY_CASES) {
        start(k.type);
        escape().keypad_mode = k.keypad;
        escape().cursor_key_mode = k.cursor_keys;
        const char* sent = vt_key_sequence(k.code);
        std::string where = "type " + std::to_string(k.type) + " keypad " + std::to_string(k.keypad) +
                            " cursor " + std::to_string(k.cursor_keys) + " code " + std::to_string(k.code);
        if (!k.sent)
            EXPECT_EQ(sent, nullptr) << where;
        else
            EXPECT_STREQ(sent, k.sent) << where;
    }
}

// The host sets the modes with the sequences that name them.
TEST_F(EmuTest, HostSetsTheKeyModes) {
    feed("\x1b[?1h\x1b=");
    EXPECT_STREQ(vt_key_sequence(200), "\x1bOA");
    feed("\x1b>");
    EXPECT_STREQ(vt_key_sequence(200), "\x1b[A");
    feed("\x1b=\x1b[?1l");
    EXPECT_STREQ(vt_key_sequence(200), "\x1b[A");
    EXPECT_STREQ(vt_key_sequence(187), "\x1bOq");
}

}  // namespace
