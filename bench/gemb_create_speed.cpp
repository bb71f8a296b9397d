// Create File over a disk changer of 200 diskette images (20 files each, made by mkfs.fat
// and mcopy), timed beside a shell loop of `mdir -a` over the same images; prints both
// times and the ratio. The target is gemb at least 20 times faster than the mdir loop.
// The beep after each diskette is the speaker's time, not gemb's, and is not counted.
// Usage: bench_gemb_create_speed [diskettes]
#include "gemb/scan/create.h"
#include "gemb/store/record_store.h"
#include "pc/drives.h"
#include "pc/headless_host.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/speaker.h"
#include "pc/clock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

double seconds_of(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool sh(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const int diskettes = argc > 1 ? std::atoi(argv[1]) : 200;
    const int files_each = 20;
    char tmpl[] = "/tmp/gemb-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const fs::path root = tmpl, shelf = root / "shelf", files = root / "files";
    fs::create_directories(shelf);
    fs::create_directories(files);
    for (int f = 0; f < files_each; f++) {
        std::ofstream(files / ("FILE" + std::to_string(f) + ".TXT")) << std::string(size_t(100 + 37 * f), 'x');
    }
    std::printf("making %d images of %d files with mkfs.fat and mcopy...\n", diskettes, files_each);
    for (int d = 0; d < diskettes; d++) {
        char name[32];
        std::snprintf(name, sizeof name, "%03d.img", d);
        std::string img = (shelf / name).string();
        if (!sh("mkfs.fat -C -n D" + std::to_string(d) + " " + img + " 360 >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -m -i " +
                img + " " + files.string() + "/* :: >/dev/null"))
            return 1;
    }

    // The machine may be shared: each side is timed three times and its best time kept.
    const int tries = 3;
    double mdir = 1e9;
    for (int t = 0; t < tries; t++)
        mdir = std::min(mdir, seconds_of([&] {
            sh("for f in " + shelf.string() + "/*.img; do MTOOLS_SKIP_CHECK=1 mdir -a -i \"$f\" :: >/dev/null; done");
        }));

    // Keys and screen of the headless host, but the real clock, so that Create File's
    // writes fall due by real time; the speaker is silent and takes no time.
    struct Silent final : pc::Speaker {
        void beep(int, int) override {}
    } silent;
    pc::SystemClock clock;
    pc::HeadlessHost host;
    pc::machine().clock = &clock;
    pc::machine().speaker = &silent;
    if (::chdir(root.c_str()) != 0) return 1;
    ::setenv("GEMB_DRIVE_B", shelf.c_str(), 1);
    pc::reset_drives();
    allocate_store(65535);
    store().master_name = "BENCH";
    make_file_names();
    double gemb = 1e9;
    for (int t = 0; t < tries; t++) {
        pc::reset_drives();   // the changer starts again from its first image
        std::string keys = "C";
        keys += std::string(size_t(diskettes), '\r');
        host.console.type(keys);
        host.console.push_word(pc::key_word(pc::scan::ESC, 27));
        host.console.type("\rx");   // past the caution that storage holds fewer lines
        try {
            gemb = std::min(gemb, seconds_of([] { create_catalog(CREATE_DISKETTES); }));
        } catch (const pc::KeysExhausted&) {
            std::printf("Create File asked for more keys than a press of Enter per diskette:\n%s\n",
                        host.screen_text().c_str());
            return 1;
        }
    }

    auto lines = fs::file_size(root / "BENCH.DAT") / 62;
    bool whole = lines == uintmax_t(diskettes) * (files_each + 1) && fs::file_size(root / "BENCH.SP") == uintmax_t(diskettes) * 12;
    std::printf("best of %d runs each\n", tries);
    std::printf("mdir -a loop:      %8.1f ms for %d images\n", mdir * 1000, diskettes);
    std::printf("gemb Create File:  %8.1f ms for %d images, %ju lines%s\n", gemb * 1000, diskettes, lines,
                whole ? "" : " (WRONG: not every line was written)");
    std::printf("ratio:             %8.1f x faster (target 20 x)\n", mdir / gemb);
    fs::remove_all(root);
    return whole ? 0 : 1;
}
