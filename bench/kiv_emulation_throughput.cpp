// Throughput of kiv's VT100 emulation beside libvterm's on the same bytes, headless: a
// stream of mostly text and an escape-heavy one (colours, cursor addressing, scrolling
// regions, erases). Prints MB/s for each. Then a UTF-8 host's output (systemctl status and
// tree listings) through kiv's main loop pass with Charset UTF-8, beside libvterm decoding
// UTF-8: interleaved, the median of 5 runs each, and the ratio.
#include "kiv/core/emulator.h"
#include "kiv/core/escape.h"
#include "kiv/core/kiv_settings.h"
#include "kiv/core/main_loop.h"
#include "kiv/core/serial_driver.h"
#include "pc/headless_host.h"
#include "pc/serial.h"

extern "C" {
#include <vterm.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// A lower bound: each generator stops after the piece that reaches it, so a stream runs slightly
// over 4194304 bytes.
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
        // The space after the word counts too: at column 73, "quick" gives 73 + 5 + 1 = 79 and
        // wraps. The prompt's two cells are not counted in column, so a line that starts with one
        // can reach 78 + 2 = 80, still within the screen.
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
    // Narrowed to unsigned because the results go straight to %u, and the engine's own type can be
    // 64 bits wide.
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
            // Setting the region homes the cursor, so the row is addressed after it. With top 3
            // and a draw of 0 the region is rows 3 to 9 and the cursor starts on row 8: the first
            // newline reaches row 9, the next two scroll, and the reverse index goes back up to 8.
            // Draws of 2 or more leave the newlines room to move without scrolling.
            std::snprintf(buf, sizeof buf, "\x1b[%u;%ur\x1b[%uH\n\n\n\x1bM", top, top + 6 + rng() % 6, top + 5);
            break;
        }
        case 3:
            std::snprintf(buf, sizeof buf, "\x1b[%uK\x1b[%uA\x1b[%uC", rng() % 3, rng() % 4, rng() % 10);
            break;
        case 4:
            // Resets the attributes and opens the region to the full screen again, since the
            // margins from case 2 otherwise stay in force for the pieces that follow.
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

// What `systemctl status` and `tree` print on a UTF-8 system: box drawing, bullets,
// arrows, some accented names.
std::string utf8_listing(std::mt19937& rng) {
    // The literal for the accented "ber" name is split because b and e are hex digits and would be
    // read as part of the \xBC escape.
    static const char* const names[] = {"bin", "etc", "usr", "lib", "caf\xC3\xA9.txt", "r\xC3\xA9sum\xC3\xA9.pdf",
                                        "systemd", "ssh", "network", "\xC3\xBC" "ber", "README.md", "Makefile"};
    std::string s;
    while (s.size() < STREAM_BYTES) {
        if (rng() % 3 == 0) {
            s += "\xE2\x97\x8F ssh.service - OpenBSD Secure Shell server\r\n"
                 "     Loaded: loaded (/lib/systemd/system/ssh.service; enabled)\r\n"
                 "     Active: active (running) \xE2\x86\x92 since Sat 2026-12-26 09:00:00 UTC\r\n"
                 "     CGroup: /system.slice/ssh.service\r\n"
                 "             \xE2\x94\x94\xE2\x94\x80" + std::to_string(rng() % 9000 + 100) +
                 " \"sshd: /usr/sbin/sshd -D [listener]\"\r\n";
        } else {
            int depth = static_cast<int>(rng() % 4);
            for (int d = 0; d < depth; d++) s += "\xE2\x94\x82   ";
            // Three entries in four get the branch that continues, the rest the closing corner.
            s += rng() % 4 ? "\xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80 " : "\xE2\x94\x94\xE2\x94\x80\xE2\x94\x80 ";
            s += names[rng() % std::size(names)];
            s += "\r\n";
        }
    }
    return s;
}

// Feeds the whole stream again and again until a second has passed. The clock is read only between
// passes, so at least one full pass is made and the last one is counted whole: passes of 4.2 MB at
// 0.3 s each stop after four, giving 16.8 MB / 1.2 s = 14 MB/s. Terminal state carries over from
// one pass to the next.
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

// Hands each byte directly to the emulator, with no serial line or main loop in between, so this
// figure is not comparable with the main loop one below.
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
    // With the screen layer obtained, libvterm keeps a grid of cells as well as parsing, which is
    // closer to the work kiv does.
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

// Seconds for kiv's main loop to take `bytes` from the line and show them, with the charset.
double kiv_main_loop_seconds(const std::string& bytes, int charset) {
    pc::HeadlessHost host;
    // Driver and settings are global, so both are reset before the port opens; otherwise the
    // charset or leftover input of the previous run would carry into this one.
    serial_driver() = SerialDriver{};
    settings() = KivSettings{};
    settings().charset = charset;
    auto line = std::make_unique<pc::MemorySerial>();
    // Taken before the move, which leaves line empty; the pointer is still needed to send and to
    // watch the queue.
    pc::MemorySerial* remote = line.get();
    pc::serial_install(1, std::move(line));
    com_open(1);
    term_set_type(TERM_VT100);
    emu_erase_screen();
    // The whole stream is queued before the clock starts, so queuing it is not timed.
    remote->remote_send(bytes);
    // Both counts must reach zero: bytes that have left the line may still wait in the driver's
    // buffer, and stopping on the first alone would leave them unshown and untimed.
    auto start = std::chrono::steady_clock::now();
    while (remote->pending() > 0 || serial_driver().count > 0) term_poll_piece();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    com_close();
    return seconds;
}

double libvterm_utf8_seconds(const std::string& bytes) {
    VTerm* vt = vterm_new(24, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    auto start = std::chrono::steady_clock::now();
    for (size_t at = 0; at < bytes.size(); at += READ_SIZE)
        vterm_input_write(vt, bytes.data() + at, std::min(READ_SIZE, bytes.size() - at));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    vterm_free(vt);
    return seconds;
}

// Sorts its own copy, so the caller's runs keep their order. Five values give v[2]; an even count
// gives the upper of the middle two, and an empty vector is not allowed.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    // One engine with a fixed seed feeds the three generators in turn, so a change in how many
    // numbers one draws also changes the streams made after it.
    std::mt19937 rng(1981);
    const std::pair<const char*, std::string> streams[] = {
        {"mostly text", mostly_text(rng)},
        {"escape-heavy", escape_heavy(rng)},
    };
    std::printf("%-14s %12s %12s\n", "stream", "kiv MB/s", "libvterm MB/s");
    for (const auto& [name, bytes] : streams)
        std::printf("%-14s %12.1f %12.1f\n", name, kiv_rate(bytes), libvterm_rate(bytes));

    std::string listing = utf8_listing(rng);
    std::vector<double> kiv_utf8, kiv_pc, vterm_utf8;
    // The three measurements alternate within each run, so a slow spell of the machine falls on
    // all of them rather than on one.
    for (int run = 0; run < 5; run++) {
        kiv_utf8.push_back(kiv_main_loop_seconds(listing, CHARSET_UTF8));
        vterm_utf8.push_back(libvterm_utf8_seconds(listing));
        kiv_pc.push_back(kiv_main_loop_seconds(listing, CHARSET_PC));
    }
    double mb = static_cast<double>(listing.size()) / 1e6;
    // The size is the same for all three, so a median of 0.05 s on 4.2 MB reads as 84 MB/s, and a
    // ratio above 1 means kiv was faster than libvterm.
    double ku = mb / median(kiv_utf8), kp = mb / median(kiv_pc), vu = mb / median(vterm_utf8);
    std::printf("\nUTF-8 listing, %.1f MB, median of 5 (kiv through its main loop pass):\n", mb);
    std::printf("  kiv Charset UTF-8 %8.1f MB/s\n  libvterm UTF-8    %8.1f MB/s\n  ratio             %8.2f x\n", ku, vu,
                ku / vu);
    std::printf("  (kiv Charset PC on the same bytes, masked to 7 bits: %.1f MB/s)\n", kp);
    return 0;
}
