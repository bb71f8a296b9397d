#include "kiv/transfer/auto_start.h"

#include "kiv/core/emulator.h"
#include "kiv/core/messages.h"
#include "kiv/core/status_line.h"
#include "kiv/core/transfer_state.h"
#include "kiv/transfer/zmodem.h"
#include "pc/machine.h"

#include <cstring>
#include <string>

namespace {

constexpr size_t START_LENGTH = sizeof ZRQINIT_START - 1;

struct AutoStart {
    std::string held;        // the start of ZRQINIT_START seen so far
    int64_t held_at_ms = 0;
};

AutoStart& auto_start() {
    static AutoStart a;
    return a;
}

// Shows the held characters, as they would have been shown had they not been held.
void release() {
    std::string held;
    held.swap(auto_start().held);
    for (char c : held) display_rx_char(static_cast<uint8_t>(c));
}

void receive_now() {
    auto_start().held.clear();
    emu_defer_scrolls(false);
    transfer_set_state(TRANSFER_GETTING);
    zmodem_receive();
    transfer_set_state(TRANSFER_NONE);
}

bool take(uint8_t c) {
    AutoStart& a = auto_start();
    if (transfer().state != TRANSFER_NONE) {
        release();
        return false;
    }
    a.held += static_cast<char>(c);
    // The longest end of what is held that still starts the header stays held; what
    // comes before it is shown.
    size_t keep = a.held.size();
    while (keep > 0 && std::memcmp(a.held.data() + a.held.size() - keep, ZRQINIT_START, keep) != 0) keep--;
    size_t shown = a.held.size() - keep;
    std::string before = a.held.substr(0, shown);
    a.held.erase(0, shown);
    bool took_c = keep > 0;
    // The character itself is shown by the caller when nothing holds it.
    if (!took_c && !before.empty()) before.pop_back();
    for (char b : before) display_rx_char(static_cast<uint8_t>(b));
    if (a.held.size() == START_LENGTH) {
        receive_now();
        return true;
    }
    if (took_c) a.held_at_ms = pc::clock().monotonic_ms();
    return took_c;
}

bool holding() { return !auto_start().held.empty(); }

void release_due() {
    const AutoStart& a = auto_start();
    if (!a.held.empty() && pc::clock().monotonic_ms() - a.held_at_ms >= RX_WATCH_HOLD_MS) release();
}

}  // namespace

void auto_start_install() { transfer().watch = RxWatch{take, holding, release_due}; }
