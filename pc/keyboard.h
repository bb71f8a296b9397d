// Host key input turned into BIOS key words (scan code high byte, ASCII low byte),
// exactly as the PC keyboard gives them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace pc {

// Scan codes of the PC keyboard that the programs act on.
namespace scan {
constexpr uint8_t ESC = 0x01, BACKSPACE = 0x0E, TAB = 0x0F, ENTER = 0x1C, SPACE = 0x39;
constexpr uint8_t F1 = 0x3B;          // F1..F10 are 3Bh..44h
constexpr uint8_t SHIFT_F1 = 0x54;    // 54h..5Dh
constexpr uint8_t CTRL_F1 = 0x5E;     // 5Eh..67h
constexpr uint8_t ALT_F1 = 0x68;      // 68h..71h
constexpr uint8_t HOME = 0x47, UP = 0x48, PGUP = 0x49, LEFT = 0x4B, RIGHT = 0x4D;
constexpr uint8_t END = 0x4F, DOWN = 0x50, PGDN = 0x51, INS = 0x52, DEL = 0x53;
constexpr uint8_t CTRL_LEFT = 0x73, CTRL_RIGHT = 0x74, CTRL_END = 0x75, CTRL_PGDN = 0x76;
constexpr uint8_t CTRL_HOME = 0x77, CTRL_PGUP = 0x84;
}  // namespace scan

constexpr uint16_t key_word(uint8_t scan_code, uint8_t ascii) {
    return static_cast<uint16_t>(scan_code << 8 | ascii);
}

// The scan code of the letter key A..Z (either case), 0 for anything else.
uint8_t letter_scan(char letter);

// Turns the bytes a terminal sends into key words. Feed bytes as they arrive; a lone Esc
// becomes the Esc key only when `flush_pending` says no more bytes followed in time.
// Sequences it does not know are dropped whole.
class KeyDecoder {
public:
    void feed(uint8_t byte);
    // Called when about 30 ms passed with no new byte: what is held is decided.
    void flush_pending();
    bool has_pending() const { return !held_.empty(); }
    bool has_key() const { return !keys_.empty(); }
    uint16_t take_key();
    void clear();

private:
    void decode();
    bool decode_escape(size_t& used);
    bool decode_console_function_key(size_t& used);
    bool decode_key_sequence(size_t& used);
    void decode_utf8_or_byte(size_t& used);
    void push_meta(uint8_t byte);
    void push(uint16_t word) { keys_.push_back(word); }

    std::string held_;             // bytes not yet decided
    bool discarding_ = false;      // inside an overlong sequence, until its final byte
    std::deque<uint16_t> keys_;
};

}  // namespace pc
