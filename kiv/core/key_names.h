// Key codes and the key-name notation (^X, #nnn, #[Home], #[f1], #[Alt-X], ##, ^^).
#pragma once

#include <cstdint>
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

// Whether `text` begins with `prefix`, letters compared without regard to case (key names,
// command and setting names).
bool starts_ignoring_case(std::string_view text, std::string_view prefix);

// The notation decoded in place; the result is never longer.
void key_decode(std::string& text);
// The notation of one byte, from a constant table.
const char* key_name(uint8_t byte);
// Appends the notation of each byte of `text` while the piece is shorter than the room
// left, taking each piece's length off the room; stops at the first that does not fit.
void key_text(std::string& output, const std::string& text, int room);
