// Throughput of kiv's VT100 emulation beside libvterm's on the same bytes, headless: a
// stream of mostly text and an escape-heavy one (colours, cursor addressing, scrolling
// regions, erases). Prints MB/s for each.
#include "kiv/core/emulator.h"
#include "kiv/core/escape.h"
#include "pc/headless_host.h"

extern "C" {
#include <vterm.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

namespace {

constexpr size_t STREAM_BYTES = 4 << 20;
constexpr double MIN_SECONDS = 1.0;
constexpr size_t READ_SIZE = 4096;

std::string mostly_text(std::mt19937& rng) {
    static const char* const words[] = {"the", "quick", "brown", "fox", "jumps", "over", "a", "lazy",
                                        "dog", "terminal", "modem", "line", "receive", "buffer"};
    std::string s;
    int column = 0;
    while (s.size() < STREAM_BYTES) {
        std::string w = words[rng() % std::size(words)];
        if (column + static_cast<int>(w.size()) + 1 > 78) {
            s += "\r\n";
            column = 0;
            if (rng() % 8 == 0) s += "\x1b[1m>\x1b[m ";   // now and then a bold prompt
        }
        s += w + ' ';
        column += static_cast<int>(w.size()) + 1;
    }
    return s;
}

std::string escape_heavy(std::mt19937& gen) {
    auto rng = [&gen] { return static_cast<unsigned>(gen()); };
    std::string s;
    char buf[64];
    while (s.size() < STREAM_BYTES) {
        switch (rng() % 6) {
        case 0:
            std::snprintf(buf, sizeof buf, "\x1b[%u;%uH", 1 + rng() % 24, 1 + rng() % 80);
            break;
        case 1:
            std::snprintf(buf, sizeof buf, "\x1b[%u;%um", 30 + rng() % 8, (rng() % 2) ? 1u : 7u);
            break;
        case 2: {
            unsigned top = 1 + rng() % 12;
            std::snprintf(buf, sizeof buf, "\x1b[%u;%ur\x1b[%uH\n\n\n\x1bM", top, top + 6 + rng() % 6, top + 5);
            break;
        }
        case 3:
            std::snprintf(buf, sizeof buf, "\x1b[%uK\x1b[%uA\x1b[%uC", rng() % 3, rng() % 4, rng() % 10);
            break;
        case 4:
            std::snprintf(buf, sizeof buf, "\x1b[0m\x1b[r\x1b[%uL\x1b[%uP", 1 + rng() % 3, 1 + rng() % 5);
            break;
        default:
            std::snprintf(buf, sizeof buf, "status %05u ok", static_cast<unsigned>(rng() % 100000));
            break;
        }
        s += buf;
    }
    return s;
}

template <typename Feed>
double megabytes_per_second(const std::string& bytes, Feed feed) {
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    size_t done = 0;
    double seconds = 0;
    do {
        feed(bytes);
        done += bytes.size();
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    } while (seconds < MIN_SECONDS);
    return static_cast<double>(done) / seconds / 1e6;
}

double kiv_rate(const std::string& bytes) {
    pc::HeadlessHost host;
    term_set_type(TERM_VT100);
    emu_erase_screen();
    return megabytes_per_second(bytes, [](const std::string& b) {
        for (unsigned char c : b) term_putc(c);
    });
}

double libvterm_rate(const std::string& bytes) {
    VTerm* vt = vterm_new(24, 80);
    vterm_set_utf8(vt, 0);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    // In read-sized pieces: libvterm keeps a run of text on its stack.
    double rate = megabytes_per_second(bytes, [vt](const std::string& b) {
        for (size_t at = 0; at < b.size(); at += READ_SIZE)
            vterm_input_write(vt, b.data() + at, std::min(READ_SIZE, b.size() - at));
    });
    vterm_free(vt);
    return rate;
}

}  // namespace

int main() {
    std::mt19937 rng(1981);
    const std::pair<const char*, std::string> streams[] = {
        {"mostly text", mostly_text(rng)},
        {"escape-heavy", escape_heavy(rng)},
    };
    std::printf("%-14s %12s %12s\n", "stream", "kiv MB/s", "libvterm MB/s");
    for (const auto& [name, bytes] : streams)
        std::printf("%-14s %12.1f %12.1f\n", name, kiv_rate(bytes), libvterm_rate(bytes));
    return 0;
}
