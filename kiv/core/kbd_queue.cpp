/*
 * Keeps bytes in a ring with a second ring of flags beside it, moved by the same indexes. Taking a
 * byte leaves its flags in last_typed and last_raw until the next one is taken, so a caller that
 * may put it back reads them first.
 */
#include "kiv/core/kbd_queue.h"

#include "kiv/core/messages.h"

namespace {

constexpr uint8_t TYPED = 1, RAW = 2;

uint8_t flags(bool typed_text, bool raw) { return static_cast<uint8_t>((typed_text ? TYPED : 0) | (raw ? RAW : 0)); }

}  // namespace

bool ByteQueue::put(uint8_t byte, bool typed_text, bool raw) {
    // A full ring refuses the byte before anything changes, so unread bytes are not overwritten.
    if (count == capacity) return false;
    buffer[static_cast<size_t>(put_index)] = byte;
    typed[static_cast<size_t>(put_index)] = flags(typed_text, raw);
    put_index = (put_index + 1) % capacity;
    count++;
    return true;
}

bool ByteQueue::get(uint8_t& byte) {
    if (count == 0) return false;
    byte = buffer[static_cast<size_t>(get_index)];
    last_typed = (typed[static_cast<size_t>(get_index)] & TYPED) != 0;
    last_raw = (typed[static_cast<size_t>(get_index)] & RAW) != 0;
    get_index = (get_index + 1) % capacity;
    count--;
    return true;
}

bool ByteQueue::unget(uint8_t byte, bool typed_text, bool raw) {
    if (count == capacity) return false;
    // Steps back with a wrap, from 0 to 255 in a ring of 256, so the next get takes this byte
    // first.
    get_index = get_index == 0 ? capacity - 1 : get_index - 1;
    buffer[static_cast<size_t>(get_index)] = byte;
    typed[static_cast<size_t>(get_index)] = flags(typed_text, raw);
    count++;
    return true;
}

ByteQueue& kbd_queue() {
    static ByteQueue q(KBD_QUEUE_SIZE);
    return q;
}

void kbd_queue_put(uint8_t byte, bool typed_text, bool raw) {
    if (!kbd_queue().put(byte, typed_text, raw)) show_message(0, "?? Keyboard buffer full");
}
