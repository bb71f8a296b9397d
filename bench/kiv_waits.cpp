// The real length of kiv's timed waits on a pseudo-terminal line, idle and streaming, and
// the CPU they use. Prints the figures; the target is the stated length within 10%.
#include "kiv/core/kbd_queue.h"
#include "bench/kiv_bench_line.h"
#include "kiv/core/kiv_settings.h"
#include "kiv/core/main_loop.h"
#include "kiv/core/serial_driver.h"
#include "pc/clock.h"
#include "pc/headless_host.h"
#include "pc/machine.h"
#include "pc/serial.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/resource.h>

namespace {

// Runs the wait once between two readings of the steady clock and of the CPU time. The percentage
// is the signed error: 1050 ms for a stated 1000 prints +5.0%. stated_ms is the divisor, so it
// must not be zero.
void measure(const char* what, double stated_ms, const std::function<void()>& wait) {
    double cpu = cpu_seconds();
    auto start = std::chrono::steady_clock::now();
    wait();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    double used = (cpu_seconds() - cpu) * 1000;
    std::printf("%-44s stated %6.0f ms  real %7.1f ms (%+5.1f%%)  cpu %6.1f ms\n", what, stated_ms, ms,
                (ms - stated_ms) * 100 / stated_ms, used);
}

}  // namespace

int main() {
    pc::HeadlessHost host;
    pc::SystemClock clock;
    // Set after the host is built, so that the waits run on real time.
    pc::machine().clock = &clock;

    // The child prints nothing and outlives the waits measured on it, so the line stays open and
    // idle.
    open_line("exec:sleep 600");
    calibrate_timing();
    std::printf("polls_per_tenth %d, delay_count %d\n", term_state().polls_per_tenth, term_state().delay_count);
    measure("wait_char, 10 tenths, idle line", 1000, [] { wait_char(1, 10); });
    measure("com_get_timed, 2 seconds, idle line", 2000, [] { com_get_timed(2); });
    measure("break", BREAK_MS, [] { com_send_break(); });

    open_line("exec:stty raw -echo; yes 'streaming text for the terminal'");
    // The stream holds only printable text and newlines, never byte 1, so the wait has to run out
    // its 10 tenths.
    measure("wait_char, 10 tenths, streaming line", 1000, [] { wait_char(1, 10); });
    settings().flow = FLOW_ON;
    measure("wait_char, 10 tenths, streaming, Flow ON", 1000, [] { wait_char(1, 10); });
    settings().flow = FLOW_OFF;
    // Sends 200000 x's, then keeps the line open but silent.
    open_line("exec:stty raw -echo; head -c 200000 /dev/zero | tr '\\0' x; sleep 600");
    // Up to 5 seconds for the first x, so that the quiet wait is not timed before the burst
    // begins.
    wait_char('x', 50);
    measure("wait_quiet, 3 tenths, as the host stops", 300, [] { wait_quiet(3); });
    com_close();
    return 0;
}
