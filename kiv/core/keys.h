// Key codes, the reading of keystrokes into the transmit queue, the user's key
// definitions, and the key-name notation (^X, #nnn, #[Home], #[f1], #[Alt-X], ##, ^^).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// One-byte key codes: the 7-bit ASCII value, or scan code + 128 for an extended key.
constexpr uint8_t KEY_F1 = 187, KEY_SHIFT_F1 = 212, KEY_CTRL_F1 = 222, KEY_ALT_F1 = 232;
constexpr uint8_t KEY_HOME = 199, KEY_UP = 200, KEY_PGUP = 201, KEY_LEFT = 203, KEY_RIGHT = 205;
constexpr uint8_t KEY_END = 207, KEY_DOWN = 208, KEY_PGDN = 209, KEY_INS = 210, KEY_DEL = 211;
constexpr uint8_t KEY_CTRL_LEFT = 243, KEY_CTRL_RIGHT = 244, KEY_CTRL_END = 245;
constexpr uint8_t KEY_CTRL_PGDN = 246, KEY_CTRL_HOME = 247;
constexpr uint8_t KEY_ALT_B = 176;
constexpr uint8_t KEY_ESC = 27, KEY_CTRL_Q = 17;
// A NUL inside a definition or a decoded string; sent as NUL once masked to 7 bits.
constexpr uint8_t STORED_NUL = 128;

struct KeyDefinition {
    std::unique_ptr<KeyDefinition> next;
    int key_code = 0;
    std::string string;
};

// The definitions, in order of definition; at most one per key code.
struct KeyDefinitions {
    std::unique_ptr<KeyDefinition> first;
};
KeyDefinitions& key_definitions();

// Whether `text` begins with `prefix`, letters compared without regard to case (key names,
// command and setting names).
bool starts_ignoring_case(std::string_view text, std::string_view prefix);

// The BIOS keystroke test (0 when none waits) and read (waits).
uint16_t kbd_peek();
uint16_t kbd_read();
// The key code of a BIOS key word.
uint8_t key_code_of(uint16_t word);
// Reads one keystroke and queues what it sends.
void kbd_handle_key();

// The user's definition of the key, or null.
const char* key_definition(uint8_t code);
// The key's definition, else the emulated terminal's sequence for it, else null.
const char* key_lookup(uint8_t code);
void key_define(uint8_t code, const std::string& string);
// The notation decoded in place; the result is never longer.
void key_decode(std::string& text);
// The notation of one byte (a static buffer that the next call overwrites).
const char* key_name(uint8_t byte);
// Appends the notation of each byte of `text` while the piece is shorter than the room
// left, taking each piece's length off the room; stops at the first that does not fit.
void key_text(std::string& output, const std::string& text, int room);
