#include "kiv/core/kbd_queue.h"

#include "kiv/core/messages.h"

bool ByteQueue::put(uint8_t byte, bool typed_text) {
    if (count == capacity) return false;
    buffer[static_cast<size_t>(put_index)] = byte;
    typed[static_cast<size_t>(put_index)] = typed_text;
    put_index = (put_index + 1) % capacity;
    count++;
    return true;
}

bool ByteQueue::get(uint8_t& byte) {
    if (count == 0) return false;
    byte = buffer[static_cast<size_t>(get_index)];
    last_typed = typed[static_cast<size_t>(get_index)] != 0;
    get_index = (get_index + 1) % capacity;
    count--;
    return true;
}

bool ByteQueue::unget(uint8_t byte, bool typed_text) {
    if (count == capacity) return false;
    get_index = get_index == 0 ? capacity - 1 : get_index - 1;
    buffer[static_cast<size_t>(get_index)] = byte;
    typed[static_cast<size_t>(get_index)] = typed_text;
    count++;
    return true;
}

ByteQueue& kbd_queue() {
    static ByteQueue q(KBD_QUEUE_SIZE);
    return q;
}

void kbd_queue_put(uint8_t byte, bool typed_text) {
    if (!kbd_queue().put(byte, typed_text)) show_message(0, "?? Keyboard buffer full");
}
