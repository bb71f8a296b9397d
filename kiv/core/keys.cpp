#include "kiv/core/keys.h"

#include "kiv/core/kbd_queue.h"
#include "kiv/core/kiv_settings.h"
#include "kiv/core/term_state.h"
#include "kiv/core/messages.h"
#include "kiv/core/escape.h"
#include "pc/machine.h"
#include "pc/terminal_host.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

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
        if (name.empty() || name[0] != f.prefix[0] || !starts_ignoring_case(name, f.prefix)) continue;
        std::string rest = name.substr(std::strlen(f.prefix));
        if (rest.empty() || rest.size() > 2) continue;
        bool digits = true;
        for (char c : rest) digits = digits && std::isdigit(static_cast<unsigned char>(c));
        if (!digits) continue;
        int n = std::stoi(rest);
        if (n >= 1 && n <= 10) return f.first + n - 1;
    }
    if (name.size() == 5 && starts_ignoring_case(name, "alt-") && std::isalpha(static_cast<unsigned char>(name[4])))
        return alt_letter_codes[std::toupper(static_cast<unsigned char>(name[4])) - 'A'];
    return -1;
}

}  // namespace

bool starts_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); i++)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

KeyDefinitions& key_definitions() {
    static KeyDefinitions d;
    return d;
}

uint16_t kbd_peek() {
    // The console tells only whether a key waits, not its word; callers only test it.
    return pc::console().key_waiting() ? 1 : 0;
}

uint16_t kbd_read() { return pc::console().key_read(); }

uint8_t key_code_of(uint16_t word) {
    uint8_t code = static_cast<uint8_t>(word & 0x7F);
    if (code == 0) code = static_cast<uint8_t>((word >> 8) + 128);
    return code;
}

void kbd_handle_key() {
    TermState& t = term_state();
    uint16_t word = kbd_read();
    // A character beyond ASCII goes to a UTF-8 host as its UTF-8 bytes.
    if (settings().charset == CHARSET_UTF8 && t.keyboard_mode == KBD_MODE_TERMINAL && (word & 0xFF) >= 0x80) {
        for (const char* s = pc::cp437_utf8(static_cast<uint8_t>(word & 0xFF)); *s; s++)
            kbd_queue_put(static_cast<uint8_t>(*s), false, true);
        t.quote_next = false;
        return;
    }
    uint8_t code = key_code_of(word);
    if (code == KEY_HOME || code == KEY_ALT_B) t.output_held = false;
    // At a prompt only the user's own definitions are typed in: the sequence the emulated
    // terminal would send for a cursor key means nothing there.
    const char* s = t.keyboard_mode == KBD_MODE_COMMAND_LINE ? key_definition(code) : key_lookup(code);
    if (s && !t.quote_next && t.keyboard_mode == KBD_MODE_COMMAND_LINE)
        send_string_quoted(s);
    else if (s && !t.quote_next && t.keyboard_mode == KBD_MODE_TERMINAL)
        send_string(s);
    else
        kbd_queue_put(code, t.keyboard_mode == KBD_MODE_TERMINAL && code < 128);
    t.quote_next = code == KEY_CTRL_Q;
}

const char* key_definition(uint8_t code) {
    for (KeyDefinition* d = key_definitions().first.get(); d; d = d->next.get())
        if (d->key_code == code) return d->string.c_str();
    return nullptr;
}

const char* key_lookup(uint8_t code) {
    const char* s = key_definition(code);
    return s ? s : vt_key_sequence(code);
}

void key_define(uint8_t code, const std::string& string) {
    std::unique_ptr<KeyDefinition>* link = &key_definitions().first;
    while (*link && (*link)->key_code != code) link = &(*link)->next;
    if (*link) *link = std::move((*link)->next);
    if (string.empty() || (string.size() == 1 && static_cast<uint8_t>(string[0]) == code)) return;
    auto node = std::unique_ptr<KeyDefinition>(new (std::nothrow) KeyDefinition);
    if (!node) {
        show_message(0, "?? Out of memory.");
        return;
    }
    node->key_code = code;
    node->string = string;
    link = &key_definitions().first;
    while (*link) link = &(*link)->next;
    *link = std::move(node);
}

void key_decode(std::string& text) {
    std::string out;
    size_t i = 0;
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
            store(n == '^' ? '^' : (static_cast<unsigned char>(n) & 31));
            i += 2;
            continue;
        }
        store(static_cast<unsigned char>(c));
        i += 1;
    }
    text = out;
}

const char* key_name(uint8_t byte) {
    static char buf[16];
    if (byte < 128) {
        if (byte == 127 || byte == 30)
            std::snprintf(buf, sizeof buf, "#%1d", byte);
        else if (byte < 32)
            std::snprintf(buf, sizeof buf, "^%c", byte + 64);
        else
            std::snprintf(buf, sizeof buf, "%c", byte);
        return buf;
    }
    for (const NamedKey& k : named_keys) {
        if (k.code == byte) {
            std::snprintf(buf, sizeof buf, "#[%s]", k.name);
            return buf;
        }
    }
    for (const FunctionFamily& f : function_families) {
        if (byte >= f.first && byte < f.first + 10) {
            std::snprintf(buf, sizeof buf, "#[%s%d]", f.prefix, byte - f.first + 1);
            return buf;
        }
    }
    for (int i = 0; i < 26; i++) {
        if (alt_letter_codes[i] == byte) {
            std::snprintf(buf, sizeof buf, "#[Alt-%c]", 'A' + i);
            return buf;
        }
    }
    std::snprintf(buf, sizeof buf, "#%d", byte);
    return buf;
}

void key_text(std::string& output, const std::string& text, int room) {
    for (char c : text) {
        const char* piece = key_name(static_cast<uint8_t>(c));
        int length = static_cast<int>(std::strlen(piece));
        if (length >= room) return;
        output += piece;
        room -= length;
    }
}
