/*
 * Translates between key-code bytes and their written notation, both ways from the same tables.
 * Decoding scans the text once from left to right and looks bracketed names up in code_of_name;
 * what it cannot read as notation stays as plain text. Writing goes through a table of all 256
 * notations that notation_of fills at compile time. Both directions take the first match, so the
 * order of the table entries decides which spelling is written.
 */
#include "kiv/core/key_names.h"

#include <array>
#include <cctype>
#include <cstring>

namespace {

struct NamedKey {
    const char* name;
    uint8_t code;
};
constexpr NamedKey named_keys[] = {
    {"Home", KEY_HOME}, {"Up", KEY_UP},       {"PgUp", KEY_PGUP},      {"Left", KEY_LEFT},
    {"Right", KEY_RIGHT}, {"End", KEY_END},   {"Down", KEY_DOWN},      {"PgDn", KEY_PGDN},
    {"Ins", KEY_INS},   {"Del", KEY_DEL},     {"^Left", KEY_CTRL_LEFT}, {"^Right", KEY_CTRL_RIGHT},
    {"^End", KEY_CTRL_END}, {"^PgDn", KEY_CTRL_PGDN}, {"^Home", KEY_CTRL_HOME}, {"Esc", KEY_ESC},
};

struct FunctionFamily {
    const char* prefix;
    uint8_t first;
};
// The first entry for a code gives the spelling written out, so "F" and "alt-f" serve reading
// only.
constexpr FunctionFamily function_families[] = {
    {"f", KEY_F1}, {"F", KEY_F1}, {"^f", KEY_CTRL_F1}, {"Alt-f", KEY_ALT_F1}, {"alt-f", KEY_ALT_F1},
};

// Alt-A .. Alt-Z: 128 + the scan code of the letter key.
constexpr uint8_t alt_letter_codes[26] = {158, 176, 174, 160, 146, 161, 162, 163, 151,
                                          164, 165, 166, 178, 177, 152, 153, 144, 147,
                                          159, 148, 150, 175, 145, 173, 149, 172};

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && starts_ignoring_case(a, b);
}

// The key code a #[name] gives, or -1.
int code_of_name(const std::string& name) {
    for (const NamedKey& k : named_keys)
        if (equal_ignoring_case(name, k.name)) return k.code;
    for (const FunctionFamily& f : function_families) {
        // The first letter must match exactly and the rest in either case: "F3" passes over "f"
        // and matches "F".
        if (name.empty() || name[0] != f.prefix[0] || !starts_ignoring_case(name, f.prefix)) continue;
        std::string rest = name.substr(std::strlen(f.prefix));
        // "Alt-f" alone leaves no digits here and goes on to the letter keys below. The limit of
        // two digits also keeps stoi within range.
        if (rest.empty() || rest.size() > 2) continue;
        bool digits = true;
        for (char c : rest) digits = digits && std::isdigit(static_cast<unsigned char>(c));
        if (!digits) continue;
        int n = std::stoi(rest);
        // "f10" gives 187 + 10 - 1 = 196; "f0" and "f11" match nothing and end as -1.
        if (n >= 1 && n <= 10) return f.first + n - 1;
    }
    // "alt-b" picks index 'B' - 'A' = 1, which is 176, the value of KEY_ALT_B.
    if (name.size() == 5 && starts_ignoring_case(name, "alt-") && std::isalpha(static_cast<unsigned char>(name[4])))
        return alt_letter_codes[std::toupper(static_cast<unsigned char>(name[4])) - 'A'];
    return -1;
}

}  // namespace

bool starts_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    // The casts to unsigned char matter: tolower is undefined for the negative values a plain char
    // can have.
    for (size_t i = 0; i < prefix.size(); i++)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

void key_decode(std::string& text) {
    std::string out;
    size_t i = 0;
    // A zero byte becomes STORED_NUL, since a real NUL would end the string early for whoever
    // reads it through c_str().
    auto store = [&out](int byte) { out += static_cast<char>(byte == 0 ? STORED_NUL : byte); };
    while (i < text.size()) {
        char c = text[i];
        if (c == '#' && i + 1 < text.size()) {
            char n = text[i + 1];
            if (n == '#') {
                store('#');
                i += 2;
                continue;
            }
            if (n == '[') {
                size_t close = text.find(']', i + 2);
                // Only a closed name of 1 to 8 characters is looked up. Otherwise, or when the
                // name is unknown, the '#' stands for itself and the scan resumes at the '['.
                if (close != std::string::npos && close - (i + 2) >= 1 && close - (i + 2) <= 8) {
                    int code = code_of_name(text.substr(i + 2, close - (i + 2)));
                    if (code >= 0) {
                        store(code);
                        i = close + 1;
                        continue;
                    }
                }
                store('#');
                i += 1;
                continue;
            }
            if (std::isdigit(static_cast<unsigned char>(n))) {
                int value = 0;
                size_t j = i + 1;
                // Takes three digits at most: "#0655" is 65 followed by the character '5'. Values
                // above 255 wrap, so "#300" gives 44.
                while (j < text.size() && j < i + 4 && std::isdigit(static_cast<unsigned char>(text[j])))
                    value = value * 10 + (text[j++] - '0');
                store(value % 256);
                i = j;
                continue;
            }
            store('#');
            i += 1;
            continue;
        }
        if (c == '^' && i + 1 < text.size()) {
            char n = text[i + 1];
            // The low five bits make the control code, the same for both cases: 'M' (77) and 'm'
            // (109) both give 13.
            store(n == '^' ? '^' : (static_cast<unsigned char>(n) & 31));
            i += 2;
            continue;
        }
        store(static_cast<unsigned char>(c));
        i += 1;
    }
    text = out;
}

namespace {

// "#[Alt-f10]" is the longest notation.
struct KeyNameText {
    // Ten characters fit with their NUL, which the zero fill supplies. The add methods check no
    // bounds, but a write past the array in the constant table would fail to compile.
    char text[12] = {};
    int length = 0;
    constexpr void add(char c) { text[length++] = c; }
    constexpr void add(const char* s) {
        while (*s) add(*s++);
    }
    constexpr void add_number(int n) {
        // The higher digits go first by recursion: 187 adds 18, which adds 1, so the text reads
        // "187".
        if (n >= 10) add_number(n / 10);
        add(static_cast<char>('0' + n % 10));
    }
};

constexpr KeyNameText notation_of(uint8_t byte) {
    KeyNameText n;
    if (byte < 128) {
        // Code 30 would come out as "^^", which key_decode reads as a plain '^', and 127 has no
        // letter form, so both are written as numbers.
        if (byte == 127 || byte == 30) {
            n.add('#');
            n.add_number(byte);
        } else if (byte < 32) {
            n.add('^');
            n.add(static_cast<char>(byte + 64));
        } else {
            n.add(static_cast<char>(byte));
        }
        return n;
    }
    // Esc is never found here: its code 27 is below 128 and has already been returned as "^[".
    for (const NamedKey& k : named_keys) {
        if (k.code == byte) {
            n.add("#[");
            n.add(k.name);
            n.add(']');
            return n;
        }
    }
    for (const FunctionFamily& f : function_families) {
        // Ten keys to a family: 234 lies in the one starting at 232 and gives "#[Alt-f3]".
        if (byte >= f.first && byte < f.first + 10) {
            n.add("#[");
            n.add(f.prefix);
            n.add_number(byte - f.first + 1);
            n.add(']');
            return n;
        }
    }
    for (int i = 0; i < 26; i++) {
        if (alt_letter_codes[i] == byte) {
            n.add("#[Alt-");
            n.add(static_cast<char>('A' + i));
            n.add(']');
            return n;
        }
    }
    // Codes without a name, such as 212, become "#212", which key_decode reads back to the same
    // byte.
    n.add('#');
    n.add_number(byte);
    return n;
}

// Every byte's notation, worked out once by the compiler: a name handed out stays valid.
constexpr std::array<KeyNameText, 256> key_names = [] {
    std::array<KeyNameText, 256> names{};
    for (int b = 0; b < 256; b++) names[static_cast<size_t>(b)] = notation_of(static_cast<uint8_t>(b));
    return names;
}();

}  // namespace

const char* key_name(uint8_t byte) { return key_names[byte].text; }

void key_text(std::string& output, const std::string& text, int room) {
    for (char c : text) {
        const char* piece = key_name(static_cast<uint8_t>(c));
        int length = static_cast<int>(std::strlen(piece));
        // The comparison leaves one place of the room unused, and a notation is never cut: with
        // room 10, "#[Home]" takes 7, and "#[Up]" with its 5 no longer fits in the 3 left.
        if (length >= room) return;
        output += piece;
        room -= length;
    }
}
