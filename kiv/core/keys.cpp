#include "kiv/core/keys.h"

#include "kiv/core/kbd_queue.h"
#include "kiv/core/kiv_settings.h"
#include "kiv/core/send_text.h"
#include "kiv/core/term_state.h"
#include "kiv/core/messages.h"
#include "kiv/core/escape.h"
#include "pc/machine.h"
#include "pc/cp437.h"

#include <new>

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

uint8_t kbd_next() {
    uint8_t byte = 0;
    while (!kbd_queue().get(byte)) {
        TermState& t = term_state();
        if (t.command_display == 0 && t.redraw_command_line) {
            // A prompt left waiting for the user (say by a script) must be seen.
            t.command_display = 1;
            t.redraw_command_line();
            t.command_display = 0;
        }
        kbd_handle_key();
    }
    return byte;
}
