#include "kiv/script/waits.h"

#include "kiv/core/console_io.h"
#include "kiv/core/emulator.h"
#include "kiv/core/main_loop.h"
#include "kiv/core/serial_driver.h"
#include "kiv/script/run_state.h"
#include "kiv/script/tokens.h"
#include "kiv/script/values.h"
#include "pc/machine.h"

#include <cstdio>

namespace {

constexpr int WAIT_FOR_DEFAULT = 32767;   // tenths: WAIT FOR without a count
constexpr int64_t TENTH_MS = 100;

int64_t now_ms() { return pc::clock().monotonic_ms(); }

// One pass of the main loop; when it found nothing to do, sleeps on the line and the
// keyboard until something arrives or `deadline` comes. So a wait costs no CPU while the
// line is idle, and a character is seen the moment it arrives.
int poll_until(int64_t deadline, int wanted) {
    int r = term_poll(wanted);
    if (r != -1 || script_stop_requested()) return r;
    int64_t left = deadline - now_ms();
    if (left <= 0) return r;
    if (!term_can_transmit()) term_idle(static_cast<int>(left));
    else if (!com_tx_ready()) term_idle(1);
    return r;
}

void wait_ms(int64_t length) {
    int64_t deadline = now_ms() + length;
    while (!script_stop_requested() && now_ms() < deadline) poll_until(deadline, 0);
}

bool wait_until(const ScriptNode* until) {
    int t = number_value(until->arg);
    trace_print(" UNTIL %02d:%02d", t / 100, t % 100);
    if (t / 100 > 23 || t % 100 > 59) {
        runtime_error("Invalid time: %d.", t);
        return false;
    }
    int target = t / 100 * 60 + t % 100;
    int shown = -1;
    for (;;) {
        pc::TimeOfDay now = pc::clock().time_of_day();
        int minute = now.hour * 60 + now.minute;
        if (minute >= target || script_stop_requested()) break;
        if (minute != shown) {
            show_in_window("\r");
            char text[80];
            std::snprintf(text, sizeof text, "Time is %02d:%02d Waiting until %02d:%02d.", now.hour, now.minute,
                          t / 100, t % 100);
            show_in_window(text);
            // The PC and Debug terminals write through the console's cursor, the VT ones
            // through the emulation's.
            if (term_type() == TERM_VT100 || term_type() == TERM_VT52)
                emu_erase(emu().row, emu().screen_column + 1, emu().row, EMU_COLS);
            else
                con_blank_rest_of_row();
            shown = minute;
        }
        wait_ms(TENTH_MS);
    }
    show_in_window("\r\n");
    end_trace_line();
    return true;
}

bool wait_for(const ScriptNode* for_node) {
    const ScriptNode* count = for_node->next;
    int tenths = count ? number_value(count) : 0;
    if (count && tenths != 0) trace_print(" %d", tenths);
    trace_print(" FOR %s", value_text(for_node->arg).c_str());
    if (tenths <= 0) tenths = WAIT_FOR_DEFAULT;
    std::string pattern = upper_case(defined_string_value(for_node->arg));
    if (pattern.empty()) return true;
    int64_t deadline = now_ms() + tenths * TENTH_MS;
    for (;;) {
        if (rx_match(pattern.c_str())) return true;
        if (script_stop_requested() || now_ms() >= deadline) return false;
        poll_until(deadline, -1);
    }
}

}  // namespace

bool run_wait(const ScriptNode* n) {
    trace_print(" --");
    trace_print(" WAIT");
    const ScriptNode* x = n->arg;
    if (!x) return false;
    if (x->op == TOK_UNTIL) return wait_until(x);
    if (x->op == TOK_FOR) return wait_for(x);
    int tenths = number_value(x);
    trace_print(" %d", tenths);
    wait_ms(tenths * TENTH_MS);
    return true;
}

void run_timeout(const ScriptNode* n) {
    trace_keyword(n, n->arg);
    int64_t quiet = (static_cast<int64_t>(number_value(n->arg)) + 1) * TENTH_MS;
    int64_t last = now_ms();
    while (!script_stop_requested() && now_ms() - last < quiet) {
        if (poll_until(last + quiet, -1) == 1) last = now_ms();
    }
}
