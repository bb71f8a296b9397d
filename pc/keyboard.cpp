#include "pc/keyboard.h"

#include "pc/cp437.h"

#include <array>
#include <cstring>

namespace pc {

namespace {

// Scan codes of the US keyboard for the printable ASCII characters 32..126.
constexpr std::array<uint8_t, 95> PRINTABLE_SCAN = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,   //  !"#$%&'
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,   // ()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,   // 01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,   // 89:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,   // @ABCDEFG
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,   // HIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,   // PQRSTUVW
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,   // XYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,   // `abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,   // hijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,   // pqrstuvw
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,         // xyz{|}~
};

enum Mod { PLAIN, SHIFT, CTRL, ALT };

// A key of the cursor block or a function key, with the BIOS word it gives plain, with
// Shift, with Ctrl and with Alt (0: the PC keyboard has no such combination, and the
// plain word is given instead).
struct NamedKey {
    uint16_t word[4];
};

constexpr uint16_t w(uint8_t s) { return key_word(s, 0); }

constexpr NamedKey K_UP{{w(scan::UP), 0, 0, 0}};
constexpr NamedKey K_DOWN{{w(scan::DOWN), 0, 0, 0}};
constexpr NamedKey K_RIGHT{{w(scan::RIGHT), 0, w(scan::CTRL_RIGHT), 0}};
constexpr NamedKey K_LEFT{{w(scan::LEFT), 0, w(scan::CTRL_LEFT), 0}};
constexpr NamedKey K_HOME{{w(scan::HOME), 0, w(scan::CTRL_HOME), 0}};
constexpr NamedKey K_END{{w(scan::END), 0, w(scan::CTRL_END), 0}};
constexpr NamedKey K_PGUP{{w(scan::PGUP), 0, w(scan::CTRL_PGUP), 0}};
constexpr NamedKey K_PGDN{{w(scan::PGDN), 0, w(scan::CTRL_PGDN), 0}};
constexpr NamedKey K_INS{{w(scan::INS), 0, 0, 0}};
constexpr NamedKey K_DEL{{w(scan::DEL), 0, 0, 0}};

constexpr NamedKey function_key(int n) {   // n = 1..10
    return NamedKey{{w(static_cast<uint8_t>(scan::F1 + n - 1)),
                     w(static_cast<uint8_t>(scan::SHIFT_F1 + n - 1)),
                     w(static_cast<uint8_t>(scan::CTRL_F1 + n - 1)),
                     w(static_cast<uint8_t>(scan::ALT_F1 + n - 1))}};
}

// The keys of CSI ... final and SS3 final, by final byte.
struct FinalKey {
    char final;
    NamedKey key;
};
constexpr FinalKey LETTER_FINALS[] = {
    {'A', K_UP}, {'B', K_DOWN}, {'C', K_RIGHT}, {'D', K_LEFT}, {'H', K_HOME}, {'F', K_END},
    {'P', function_key(1)}, {'Q', function_key(2)}, {'R', function_key(3)},
    {'S', function_key(4)},
};

// The keys of CSI number ~ (VT220, xterm, rxvt, the Linux console, tmux).
struct TildeKey {
    int number;
    NamedKey key;
    Mod implied;   // rxvt and the console send some shifted function keys as own numbers
};
constexpr TildeKey TILDE_KEYS[] = {
    {1, K_HOME, PLAIN}, {2, K_INS, PLAIN}, {3, K_DEL, PLAIN}, {4, K_END, PLAIN},
    {5, K_PGUP, PLAIN}, {6, K_PGDN, PLAIN}, {7, K_HOME, PLAIN}, {8, K_END, PLAIN},
    {11, function_key(1), PLAIN}, {12, function_key(2), PLAIN}, {13, function_key(3), PLAIN},
    {14, function_key(4), PLAIN}, {15, function_key(5), PLAIN}, {17, function_key(6), PLAIN},
    {18, function_key(7), PLAIN}, {19, function_key(8), PLAIN}, {20, function_key(9), PLAIN},
    {21, function_key(10), PLAIN},
    {25, function_key(3), SHIFT}, {26, function_key(4), SHIFT}, {28, function_key(5), SHIFT},
    {29, function_key(6), SHIFT}, {31, function_key(7), SHIFT}, {32, function_key(8), SHIFT},
    {33, function_key(9), SHIFT}, {34, function_key(10), SHIFT},
};

// rxvt's shifted and controlled cursor keys: CSI a..d and SS3 a..d.
constexpr NamedKey RXVT_ARROWS[] = {K_UP, K_DOWN, K_RIGHT, K_LEFT};

uint16_t pick(const NamedKey& k, Mod m) {
    uint16_t word = k.word[m];
    return word ? word : k.word[PLAIN];
}

// xterm's modifier parameter: 1 + (shift 1 | alt 2 | ctrl 4). Ctrl wins over Alt, Alt over
// Shift, as only one of them can reach the PC's key word.
Mod xterm_mod(int param) {
    int bits = param - 1;
    if (bits <= 0) return PLAIN;
    if (bits & 4) return CTRL;
    if (bits & 2) return ALT;
    return SHIFT;
}

uint16_t ascii_word(uint8_t b) {
    switch (b) {
    case 0x0D: return key_word(scan::ENTER, 0x0D);
    case 0x08: case 0x7F: return key_word(scan::BACKSPACE, 0x08);
    case 0x09: return key_word(scan::TAB, 0x09);
    case 0x1B: return key_word(scan::ESC, 0x1B);
    case 0x00: return key_word(0x03, 0x00);
    case 0x1C: return key_word(0x2B, 0x1C);
    case 0x1D: return key_word(0x1B, 0x1D);
    case 0x1E: return key_word(0x07, 0x1E);
    case 0x1F: return key_word(0x0C, 0x1F);
    default: break;
    }
    if (b < 0x20) return key_word(letter_scan(static_cast<char>('a' + b - 1)), b);
    if (b < 0x7F) return key_word(PRINTABLE_SCAN[b - 0x20], b);
    return key_word(0, b);
}

// The key word of Alt held with an ASCII character (from ESC + character or from a meta
// key that sets the eighth bit), 0 where the PC keyboard gives nothing.
uint16_t alt_word(uint8_t c);

}  // namespace

uint8_t letter_scan(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return 0;
    return PRINTABLE_SCAN[letter - 0x20];
}

namespace {

uint16_t alt_word(uint8_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return key_word(letter_scan(static_cast<char>(c)), 0);
    if (c >= '1' && c <= '9') return key_word(static_cast<uint8_t>(0x78 + c - '1'), 0);
    if (c == '0') return key_word(0x81, 0);
    return 0;
}

// ESC followed by a character that starts no sequence: the key it gives (0 for none) and
// the bytes it takes.
struct EscCharacter {
    uint16_t word;
    size_t used;
};

EscCharacter esc_character(uint8_t c) {
    // The Alt key held with the character.
    if (uint16_t alt = alt_word(c)) return {alt, 2};
    // The Linux console sends Shift-Tab as ESC Tab (its terminfo kcbt).
    if (c == '\t') return {key_word(scan::TAB, 0), 2};
    // ESC ESC: an Esc, then whatever the second one begins.
    if (c == 0x1B) return {ascii_word(0x1B), 1};
    // Alt with punctuation: the PC gives nothing useful.
    if (c >= 0x20 && c < 0x7F) return {0, 2};
    // ESC then a control byte or a non-ASCII byte: the Esc key, then that byte.
    return {ascii_word(0x1B), 1};
}

// A CSI or SS3 sequence as far as the key tables need it.
struct KeySequence {
    uint8_t introducer = 0;          // '[' or 'O'
    int params[4] = {0, 0, 0, 0};    // each at most 9999
    int count = 0;                   // the parameters given
    bool private_marker = false;     // < = > ?: a reply or a mouse report
    uint8_t final = 0;
};

// A sequence longer than this is dropped whole, up to its final byte.
constexpr size_t LONGEST_SEQUENCE = 32;

enum class Scanned { INCOMPLETE, TOO_LONG, AT_FINAL };

// Reads the parameters that follow the introducer in `s`. AT_FINAL leaves `at` on the byte
// after them (the final byte, or an intermediate one); TOO_LONG on the first byte not taken.
Scanned scan_parameters(const std::string& s, KeySequence& seq, size_t& at) {
    size_t i = 2;
    int nparams = 0;
    bool has_digits = false;
    while (i < s.size()) {
        auto b = static_cast<uint8_t>(s[i]);
        if (b >= '0' && b <= '9') {
            if (nparams < 4) seq.params[nparams] = seq.params[nparams] * 10 + (b - '0');
            if (seq.params[nparams < 4 ? nparams : 3] > 9999) seq.params[nparams < 4 ? nparams : 3] = 9999;
            has_digits = true;
        } else if (b == ';' || b == ':') {
            if (nparams < 4) nparams++;
        } else if (b == '<' || b == '=' || b == '>' || b == '?') {
            seq.private_marker = true;
        } else {
            break;
        }
        i++;
        if (i > LONGEST_SEQUENCE) {
            at = i;
            return Scanned::TOO_LONG;
        }
    }
    if (i >= s.size()) return Scanned::INCOMPLETE;
    at = i;
    seq.count = (has_digits || nparams) ? nparams + 1 : nparams;
    seq.final = static_cast<uint8_t>(s[i]);
    return Scanned::AT_FINAL;
}

// rxvt ends some keys with $ ^ @, which stand in the intermediate range.
bool is_rxvt_final(uint8_t b) { return b == '$' || b == '^' || b == '@'; }

bool is_intermediate(uint8_t b) { return b < 0x40 && !is_rxvt_final(b); }

// After an intermediate byte: false until the real final byte (40h..7Eh) has come, then
// `used` takes the sequence up to it; one that runs past the longest is cut there.
bool skip_to_final(const std::string& s, size_t from, size_t& used) {
    for (size_t j = from; j < s.size(); j++) {
        auto b = static_cast<uint8_t>(s[j]);
        if ((b >= 0x40 && b <= 0x7E) || j - 2 > LONGEST_SEQUENCE) {
            used = j + 1;
            return true;
        }
    }
    return false;
}

// CSI number ~, and rxvt's ^ (Ctrl), $ (Shift) and @ (Ctrl Shift, taken as Ctrl).
uint16_t tilde_key(const KeySequence& seq) {
    Mod mod = seq.count >= 2 ? xterm_mod(seq.params[1]) : PLAIN;
    if (seq.final == '^' || seq.final == '@') mod = CTRL;
    if (seq.final == '$') mod = SHIFT;
    for (const TildeKey& t : TILDE_KEYS)
        if (t.number == seq.params[0]) return pick(t.key, t.implied != PLAIN ? t.implied : mod);
    return 0;   // F11, F12 and the rest
}

// The cursor keys and F1..F4 by their final letter.
uint16_t letter_key(const KeySequence& seq) {
    // xterm sends modified SS3 keys as ESC O 5 P; CSI 1 ; 5 P is the same key.
    Mod mod = PLAIN;
    if (seq.count >= 2) mod = xterm_mod(seq.params[1]);
    else if (seq.introducer == 'O' && seq.count == 1) mod = xterm_mod(seq.params[0]);
    for (const FinalKey& f : LETTER_FINALS)
        if (f.final == seq.final) return pick(f.key, mod);
    return 0;
}

// The key word of a complete sequence; 0 when it is no key, and it is dropped whole.
uint16_t sequence_key(const KeySequence& seq) {
    if (seq.private_marker) return 0;
    if (seq.final == '~' || is_rxvt_final(seq.final)) return tilde_key(seq);
    if (seq.final == 'Z' && seq.introducer == '[') return key_word(scan::TAB, 0);   // Shift-Tab
    if (seq.final >= 'a' && seq.final <= 'd')
        return pick(RXVT_ARROWS[seq.final - 'a'], seq.introducer == 'O' ? CTRL : SHIFT);
    return letter_key(seq);
}

}  // namespace

void KeyDecoder::feed(uint8_t byte) {
    held_.push_back(static_cast<char>(byte));
    decode();
}

void KeyDecoder::clear() {
    held_.clear();
    discarding_ = false;
    keys_.clear();
}

uint16_t KeyDecoder::take_key() {
    uint16_t k = keys_.front();
    keys_.pop_front();
    return k;
}

void KeyDecoder::flush_pending() {
    // A sequence too long to hold ends at the pause too, like any that never finished.
    discarding_ = false;
    if (held_.empty()) return;
    auto b = static_cast<uint8_t>(held_[0]);
    if (b == 0x1B) {
        if (held_.size() == 1) {
            push(ascii_word(0x1B));
        } else if (held_.size() == 2 && held_[1] == 'O') {
            push(key_word(letter_scan('O'), 0));   // Alt-O, not the start of SS3
        }
        // Anything longer is a sequence that never finished: dropped whole.
    } else if (b >= 0x80 && held_.size() == 1) {
        push_meta(b);   // a lead byte that nothing followed: the meta key
    }
    // An unfinished UTF-8 character is dropped.
    held_.clear();
}

void KeyDecoder::decode() {
    while (!held_.empty()) {
        size_t used = 0;
        if (discarding_) {
            auto b = static_cast<uint8_t>(held_[0]);
            if (b < 0x20) {
                discarding_ = false;
                continue;
            }
            if (b >= 0x40 && b <= 0x7E) discarding_ = false;
            held_.erase(0, 1);
            continue;
        }
        if (static_cast<uint8_t>(held_[0]) == 0x1B) {
            if (!decode_escape(used)) return;   // need more bytes
        } else {
            decode_utf8_or_byte(used);
            if (used == 0) return;
        }
        held_.erase(0, used);
    }
}

// Decodes the escape sequence at the front of held_. Returns false while it is still
// incomplete; otherwise sets `used` to the bytes it took (pushing a key or not).
bool KeyDecoder::decode_escape(size_t& used) {
    if (held_.size() < 2) return false;
    auto c1 = static_cast<uint8_t>(held_[1]);
    if (c1 != '[' && c1 != 'O') {
        const EscCharacter e = esc_character(c1);
        if (e.word) push(e.word);
        used = e.used;
        return true;
    }
    if (c1 == '[' && held_.size() >= 3 && held_[2] == '[') return decode_console_function_key(used);
    return decode_key_sequence(used);
}

// Linux console F1..F5: ESC [ [ A..E.
bool KeyDecoder::decode_console_function_key(size_t& used) {
    if (held_.size() < 4) return false;
    char f = held_[3];
    if (f >= 'A' && f <= 'E') push(pick(function_key(f - 'A' + 1), PLAIN));
    used = 4;
    return true;
}

// CSI or SS3: parameters, intermediates, then a final byte.
bool KeyDecoder::decode_key_sequence(size_t& used) {
    KeySequence seq;
    seq.introducer = static_cast<uint8_t>(held_[1]);
    size_t at = 0;
    const Scanned scanned = scan_parameters(held_, seq, at);
    if (scanned == Scanned::INCOMPLETE) return false;
    if (scanned == Scanned::TOO_LONG) {
        used = at;
        discarding_ = true;
        return true;
    }
    if (seq.final < 0x20 || seq.final == 0x7F) {
        // A control byte cannot end a sequence: give up on it and decode the byte.
        used = at;
        return true;
    }
    if (is_intermediate(seq.final)) return skip_to_final(held_, at, used);
    used = at + 1;
    if (uint16_t key = sequence_key(seq)) push(key);
    return true;
}

// A terminal whose meta key sets the eighth bit (xterm with eightBitInput in a non-UTF-8
// locale, the Linux console in metabit mode) sends Alt-x as the one byte 80h | 'x'. Such
// a byte is told from UTF-8 by what follows it: no continuation byte, or none in time.
void KeyDecoder::push_meta(uint8_t b) {
    if (uint16_t alt = alt_word(static_cast<uint8_t>(b & 0x7F))) push(alt);
    else if ((b & 0x7F) == '\t') push(key_word(scan::TAB, 0));   // Meta-Tab, as ESC Tab
}

void KeyDecoder::decode_utf8_or_byte(size_t& used) {
    auto b = static_cast<uint8_t>(held_[0]);
    if (b < 0x80) {
        push(ascii_word(b));
        used = 1;
        return;
    }
    size_t len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || b == 0xC0 || b == 0xC1 || b > 0xF4) {
        // Not the lead byte of any UTF-8 character: a meta key, or a stray byte.
        push_meta(b);
        used = 1;
        return;
    }
    if (held_.size() >= 2 && (static_cast<uint8_t>(held_[1]) & 0xC0) != 0x80) {
        push_meta(b);
        used = 1;
        return;
    }
    if (held_.size() < len) return;   // wait for the rest
    uint32_t cp = b & (0x7F >> len);
    for (size_t i = 1; i < len; i++) {
        auto c = static_cast<uint8_t>(held_[i]);
        if ((c & 0xC0) != 0x80) {   // broken: drop the lead byte, read on from here
            used = i;
            return;
        }
        cp = cp << 6 | (c & 0x3F);
    }
    used = len;
    int code = cp437_from_unicode(cp);
    if (code >= 128) push(key_word(0, static_cast<uint8_t>(code)));
}

}  // namespace pc
