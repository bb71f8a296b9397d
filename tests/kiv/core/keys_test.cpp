// Key codes, key definitions and the key-name notation.
#include "tests/kiv/core/core_fixture.h"

#include "pc/keyboard.h"

#include <string>

namespace {

// Checks the key notation in both directions, then the definitions that replace a key with a
// string. The first tests call the decoder and the naming functions directly, with no console or
// line. The later ones use the fixture: key words are pushed into a scripted console, the loop or
// the key handler runs, and the test reads what reached the remote or the keyboard queue.
// key_decode rewrites the string it is given, so this helper takes its own copy and returns the
// result.
std::string decoded(std::string text) {
    key_decode(text);
    return text;
}

}  // namespace

// An item that cannot be read stays in the text as written, so nothing typed is lost. A number
// above 255 wraps: 321 % 256 is 65, an "A". Extended keys decode to 128 plus the scan code: Home
// is 71, giving 199 (C7).
TEST(KeyDecode, ItemsOfTheNotation) {
    const struct {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"^[[H", "\x1b[H"},
        {"##5", "#5"},
        {"#[F11]", "#[F11]"},          // F11 is outside 1-10: the # stands, the rest as written
        {"#65", "A"},
        {"#13#10", "\r\n"},
        {"#321", std::string(1, static_cast<char>(321 % 256))},
        {"#1234", std::string(1, static_cast<char>(123)) + "4"},   // at most three digits
        {"^M^m", "\r\r"},
        {"^^", "^"},
        {"^@", std::string(1, static_cast<char>(STORED_NUL))},
        {"#0", std::string(1, static_cast<char>(STORED_NUL))},
        {"#[Home]", "\xC7"},
        {"#[home]", "\xC7"},
        {"#[^PgDn]", "\xF6"},
        {"#[Esc]", "\x1b"},
        {"#[f3]#[F3]", "\xBD\xBD"},
        {"#[^f1]", "\xDE"},
        {"#[Alt-f10]", "\xF1"},
        {"#[alt-f1]", "\xE8"},
        {"#[ALT-F1]", "\xE8"},
        {"#[^F1]", "\xDE"},
        {"#[Alt-x]#[ALT-X]#[alt-x]", "\xAD\xAD\xAD"},
        {"#[f0]", "#[f0]"},
        {"#[]", "#[]"},
        {"#[toolongname]", "#[toolongname]"},   // no "]" within 8 characters
        {"#x", "#x"},
        {"#", "#"},
        {"^", "^"},
        {"dial^M", "dial\r"},
    };
    for (const auto& c : cases) EXPECT_EQ(decoded(c.text), c.bytes) << c.text;
}

// Code 30 is named by number because "^^" already decodes to a plain caret.
TEST(KeyName, EveryKindOfByte) {
    const struct {
        int byte;
        const char* name;
    } cases[] = {
        {1, "^A"},           {13, "^M"},          {27, "^["},           {30, "#30"},
        {31, "^_"},          {127, "#127"},       {'#', "#"},           {'^', "^"},
        {'a', "a"},          {199, "#[Home]"},    {246, "#[^PgDn]"},    {187, "#[f1]"},
        {196, "#[f10]"},     {222, "#[^f1]"},     {232, "#[Alt-f1]"},   {241, "#[Alt-f10]"},
        {173, "#[Alt-X]"},   {176, "#[Alt-B]"},   {212, "#212"},        {128, "#128"},
        {255, "#255"},
    };
    for (const auto& c : cases) EXPECT_STREQ(key_name(static_cast<uint8_t>(c.byte)), c.name) << c.byte;
}

TEST(KeyName, DecodesBackToTheSameKey) {
    // Every extended key with a name comes back from its notation unchanged.
    for (int code = 128; code < 256; code++) {
        // Codes without a name of their own come back as a number, such as "#212", and are
        // skipped. Only the bracketed form is held to the round trip.
        std::string name = key_name(static_cast<uint8_t>(code));
        if (name.rfind("#[", 0) != 0) continue;
        EXPECT_EQ(decoded(name), std::string(1, static_cast<char>(code))) << name;
    }
}

// The first name is compared only after the second call, so a single buffer reused by every call
// would fail here.
TEST(KeyName, ANameStaysValidAfterLaterCalls) {
    // A caller may hold one name while it asks for the next (a definition's key and its text).
    const char* first = key_name(1);
    const char* second = key_name(KEY_HOME);
    EXPECT_STREQ(first, "^A");
    EXPECT_STREQ(second, "#[Home]");
}

// In "abc" with room 3, "a" leaves 2 and "b" leaves 1, and "c" needs less than 1. After a piece
// that does not fit nothing more is taken, even a shorter one: the "b" behind ^[ would have
// fitted.
TEST(KeyText, StopsAtTheFirstPieceThatDoesNotFit) {
    const struct {
        std::string text;
        int room;
        const char* out;
    } cases[] = {
        {"dial\r", 68, "dial^M"},
        {"abc", 3, "ab"},           // each piece must be shorter than the room left
        {"a\x1b" "b", 3, "a"},      // ^[ needs 2 of the 2 left
        {"\xC7x", 8, "#[Home]"},
        {"\xC7x", 7, ""},
        {"", 10, ""},
    };
    for (const auto& c : cases) {
        // The ">" shows that key_text appends to the string and keeps what was there.
        std::string out = ">";
        key_text(out, c.text, c.room);
        EXPECT_EQ(out, std::string(">") + c.out) << c.text << " room " << c.room;
    }
}

class KeyDefinitionsTest : public KivCore {
protected:
    // Writes the definitions in list order, so a test can check their order as well as their
    // contents. The list owns its nodes; the walk only borrows them.
    std::string list() {
        std::string s;
        for (KeyDefinition* d = key_definitions().first.get(); d; d = d->next.get())
            s += std::string(key_name(static_cast<uint8_t>(d->key_code))) + "=" + d->string + ";";
        return s;
    }
};

TEST_F(KeyDefinitionsTest, DefineReplacesAndRemoves) {
    key_define(KEY_F1, "dial\r");
    key_define(KEY_F1 + 1, "two");
    EXPECT_EQ(list(), "#[f1]=dial\r;#[f2]=two;");
    key_define(KEY_F1, "again");   // a redefinition goes to the end of the list
    EXPECT_EQ(list(), "#[f2]=two;#[f1]=again;");
    EXPECT_STREQ(key_lookup(KEY_F1), "again");
    // A key defined as its own code or as an empty string loses its definition, so both entries
    // go.
    key_define(KEY_F1, std::string(1, static_cast<char>(KEY_F1)));   // defined as itself
    key_define(KEY_F1 + 1, "");
    EXPECT_EQ(list(), "");
    EXPECT_EQ(key_lookup(KEY_F1), nullptr);
}

TEST_F(KeyDefinitionsTest, DefinedKeySendsItsStringInTerminalMode) {
    key_define(KEY_F1, "dial\r");
    host.console.push_word(pc::key_word(pc::scan::F1, 0));
    run_passes();
    EXPECT_EQ(remote->sent, "dial\r");
}

TEST_F(KeyDefinitionsTest, UndefinedExtendedKeyIsSentAsItsScanCode) {
    host.console.push_word(pc::key_word(pc::scan::F1, 0));
    host.console.push_word(pc::key_word(pc::scan::F1 + 9, 0));
    run_passes();
    EXPECT_EQ(remote->sent, ";D");   // 187 and 196 masked to 7 bits
}

// kbd_handle_key is called directly, without a loop pass, so the bytes stay in the queue where
// they can be read before anything is sent.
TEST_F(KeyDefinitionsTest, KeyboardModesAndQuoting) {
    key_define(KEY_F1, "a?\r");
    const struct {
        int mode;
        bool quoted;
        std::string queued;
    } cases[] = {
        {KBD_MODE_TERMINAL, false, "a?\r"},
        {KBD_MODE_COMMAND_LINE, false, "a\x11?\x11\r"},   // literal for the command line
        {KBD_MODE_RAW, false, "\xBB"},
        {KBD_MODE_TERMINAL, true, "\x11\xBB"},           // Ctrl-Q makes F1 its plain code
    };
    for (const auto& c : cases) {
        // The queue, the mode and the quote flag are set afresh, so that no case inherits bytes or
        // a pending Ctrl-Q from the one before.
        kbd_queue() = ByteQueue(KBD_QUEUE_SIZE);
        term_state().keyboard_mode = c.mode;
        term_state().quote_next = false;
        // Ctrl-Q is handled in a call of its own and queues 0x11; the F1 after it then adds its
        // code BB in place of the defined string.
        if (c.quoted) {
            host.console.push_word(pc::key_word(0x10, 0x11));   // Ctrl-Q
            kbd_handle_key();
        }
        host.console.push_word(pc::key_word(pc::scan::F1, 0));
        kbd_handle_key();
        std::string got;
        uint8_t b;
        while (kbd_queue().get(b)) got += static_cast<char>(b);
        EXPECT_EQ(got, c.queued) << "mode " << c.mode << " quoted " << c.quoted;
    }
}

TEST_F(KeyDefinitionsTest, HomeDefinedAsAStringStillReachesCommandModeQuoted) {
    int entered = 0;
    static int* counter;
    // The callback captures nothing, so it reaches the local count through a static pointer.
    counter = &entered;
    term_state().command_loop = [] { (*counter)++; };
    key_define(KEY_HOME, "hi");
    host.console.push_word(pc::key_word(pc::scan::HOME, 0));
    run_passes();
    EXPECT_EQ(remote->sent, "hi");
    EXPECT_EQ(entered, 0);
    // Quoting bypasses the definition: Ctrl-Q sends its 0x11, then Home acts as the command key,
    // and "hi" is not sent a second time.
    host.console.push_word(pc::key_word(0x10, 0x11));
    host.console.push_word(pc::key_word(pc::scan::HOME, 0));
    run_passes();
    EXPECT_EQ(remote->sent, "hi\x11");
    EXPECT_EQ(entered, 1);
}

TEST_F(KeyDefinitionsTest, CursorKeysSendTheTerminalSequence) {
    host.console.type_bytes("\x1b[A");
    run_passes();
    EXPECT_EQ(remote->sent, "\x1b[A");
}
