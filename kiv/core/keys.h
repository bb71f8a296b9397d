// The reading of keystrokes into the transmit queue and the user's key definitions.
#pragma once

#include "kiv/core/key_names.h"

#include <cstdint>
#include <memory>
#include <string>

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

// The BIOS keystroke test (0 when none waits) and read (waits).
uint16_t kbd_peek();
uint16_t kbd_read();
// The key code of a BIOS key word.
uint8_t key_code_of(uint16_t word);
// Reads one keystroke and queues what it sends.
void kbd_handle_key();
// The next byte for a prompt; while the queue is empty, reads a keystroke (waiting).
uint8_t kbd_next();

// The user's definition of the key, or null.
const char* key_definition(uint8_t code);
// The key's definition, else the emulated terminal's sequence for it, else null.
const char* key_lookup(uint8_t code);
void key_define(uint8_t code, const std::string& string);
