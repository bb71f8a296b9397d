// The real length of a script's waits on a pseudo-terminal line (WAIT n, WAIT n FOR s,
// TIMEOUT n), idle and streaming, how soon a waited-for prompt is seen, and the CPU the
// waits use. Prints the figures; the target is the stated length within 10%.
#include "kiv/app/command_table.h"
#include "kiv/command/commands.h"
#include "bench/kiv_bench_line.h"
#include "kiv/core/kiv_settings.h"
#include "kiv/core/main_loop.h"
#include "kiv/core/serial_driver.h"
#include "kiv/script/interpreter.h"
#include "pc/clock.h"
#include "pc/headless_host.h"
#include "pc/machine.h"
#include "pc/serial.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/resource.h>

namespace {

void run(const char* what, double stated_ms, const std::string& source) {
    std::FILE* f = std::tmpfile();
    std::fputs(source.c_str(), f);
    std::rewind(f);
    double cpu = cpu_seconds();
    auto start = std::chrono::steady_clock::now();
    perform("bench.SCR", f, "");
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    double used = (cpu_seconds() - cpu) * 1000;
    std::printf("%-48s stated %6.0f ms  real %7.1f ms (%+5.1f%%)  cpu %6.1f ms\n", what, stated_ms, ms,
                (ms - stated_ms) * 100 / stated_ms, used);
}

}  // namespace

int main() {
    pc::HeadlessHost host;
    pc::SystemClock clock;
    pc::machine().clock = &clock;
    command_mode_install();
    term_state().command_display = 0;
    settings().terminal = 2;

    open_line("exec:sleep 600");
    calibrate_timing();
    run("WAIT 10, idle line", 1000, "WAIT 10;");
    run("WAIT 20 FOR never, idle line", 2000, "WAIT 20 FOR \"never\";");
    run("TIMEOUT 20, idle line (21 quiet tenths)", 2100, "TIMEOUT 20;");

    open_line("exec:stty raw -echo; sleep 0.5; printf 'login: '; sleep 600");
    run("WAIT 50 FOR login:, prompt after 0.5 s", 500, "WAIT 50 FOR \"login:\";");

    open_line("exec:stty raw -echo; for i in $(seq 30); do printf .; sleep 0.1; done; sleep 600");
    run("TIMEOUT 20, a character every 0.1 s for 3 s", 3000 + 2100, "TIMEOUT 20;");

    open_line("exec:stty raw -echo; yes 'streaming text for the terminal'");
    run("WAIT 10, streaming line", 1000, "WAIT 10;");
    run("WAIT 20 FOR never, streaming line", 2000, "WAIT 20 FOR \"never\";");
    com_close();
    return 0;
}
