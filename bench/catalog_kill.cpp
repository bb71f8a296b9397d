// Write File of a 900-record catalog killed at random moments, on a host folder and on a
// FAT image: after each kill a new process starts as gemb starts and reads the pair back,
// and the figures say how often it found the old pair, the new pair, or anything else.
//
//   bench_catalog_kill trials KIND DIR COUNT   COUNT random kill -9 trials, then the figures
//   bench_catalog_kill prepare KIND DIR        the old pair, as a kill finds it
//   bench_catalog_kill write KIND DIR          Write File of the new catalog, once
//   bench_catalog_kill check KIND DIR          what a start and a read find:
//                                              old|new|broken, temporaries left, fsck.fat -n
//
// KIND is host (the catalog in a host folder, the default drive), fat (on a 1.44 MB image
// as drive X), fatsplit (the same, the two directory entries in different sectors) or
// fatfull (a 360 KB image with 20 KB free beside the catalog, so that the new pair is
// written over the old one, through the journal). The journals go to DIR/state.
// bench/catalog_kill_trials.sh runs the trials and the fault injection.
#include "gemb/store/catalog_files.h"
#include "gemb/store/record_store.h"
#include "pc/drives.h"
#include "pc/headless_host.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int NEW_RECORDS = 900, OLD_RECORDS = 850;

std::string record_line(int i, const char* comment, int size) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "F%-7d%-3s%-8s%2d%02d%2d%6d.%-28.28s\r\n", i, "COM", "DISK", 3, 5, 84, size, comment);
    return buf;
}

std::string space_bytes(int diskettes, float base) {
    std::string out;
    for (int i = 0; i < diskettes; i++) {
        char id[16];
        std::snprintf(id, sizeof id, "D%07d", i);
        float free = base + float(i);
        out.append(id, 8);
        out.append(reinterpret_cast<const char*>(&free), 4);
    }
    return out;
}

std::string old_dat() {
    std::string s;
    for (int i = 0; i < OLD_RECORDS; i++) s += record_line(i, "the old catalog", 1000 + i);
    return s;
}
std::string new_dat() {
    std::string s;
    for (int i = 0; i < NEW_RECORDS; i++) s += record_line(i, "the new catalog", 5000 + i);
    return s;
}
const std::string OLD_SP = space_bytes(80, 100.0f), NEW_SP = space_bytes(90, 7000.0f);

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}
int shell(const std::string& command) { return std::system(command.c_str()); }

struct Place {
    std::string kind, dir;
    bool fat() const { return kind.rfind("fat", 0) == 0; }
    std::string folder() const { return dir + "/cat"; }
    std::string image() const { return dir + "/cat.img"; }
    std::string master() const { return fat() ? "X:CAT" : "CAT"; }
    std::string state() const { return dir + "/state"; }
    // Where the program runs, as gemb runs in the folder of its catalog.
    void enter() const {
        if (::chdir(folder().c_str()) != 0) std::exit(2);
        if (fat()) ::setenv("GEMB_DRIVE_X", image().c_str(), 1);
        ::setenv("XDG_STATE_HOME", state().c_str(), 1);
    }
};

void prepare(const Place& p) {
    shell("rm -rf '" + p.dir + "' && mkdir -p '" + p.folder() + "'");
    if (!p.fat()) {
        write_file(p.folder() + "/CAT.DAT", old_dat());
        write_file(p.folder() + "/CAT.SP", OLD_SP);
        return;
    }
    write_file(p.dir + "/old.dat", old_dat());
    write_file(p.dir + "/old.sp", OLD_SP);
    write_file(p.dir + "/readme", "a diskette of catalogs\n");
    std::string m = "MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1 ";
    std::string copy = m + "mcopy -i '" + p.image() + "' '" + p.dir;
    const bool full = p.kind == "fatfull";
    std::string command = "mkfs.fat -C -n CATALOGS '" + p.image() + (full ? "' 360" : "' 1440") + " >/dev/null && " + copy +
                          "/readme' ::README";
    // fatsplit: the label and fourteen files first, so that the two entries fall in different
    // directory sectors, and one file deleted afterwards, leaving a free slot in the first.
    if (p.kind == "fatsplit")
        for (int i = 1; i < 14; i++) command += " && " + copy + "/readme' ::README" + std::to_string(i);
    command += " && " + copy + "/old.dat' ::CAT.DAT && " + copy + "/old.sp' ::CAT.SP";
    if (p.kind == "fatsplit") command += " && " + m + "mdel -i '" + p.image() + "' ::README3";
    if (shell(command) != 0) std::exit(2);
    if (full) {
        // A filler that leaves 20 KB free: less than the new pair needs beside the old.
        FILE* out = ::popen((m + "mdir -i '" + p.image() + "' :: | sed -n 's/ *\\([0-9 ]*\\) bytes free/\\1/p' | tr -d ' '").c_str(), "r");
        long free_bytes = 0;
        if (!out || std::fscanf(out, "%ld", &free_bytes) != 1) std::exit(2);
        ::pclose(out);
        write_file(p.dir + "/filler", std::string(size_t(free_bytes - 20 * 1024), 'f'));
        if (shell(copy + "/filler' ::FILLER") != 0) std::exit(2);
    }
}

// Fills storage with the new catalog and writes it with Write File; `ready` is told just
// before the write starts. 0 when written.
int write_catalog_once(const Place& p, int ready) {
    p.enter();
    pc::start_drives();
    pc::HeadlessHost host;
    store() = record_store{};
    allocate_store(65535);
    store().master_name = p.master();
    make_file_names();
    std::string dat = new_dat();
    for (int i = 0; i < NEW_RECORDS; i++) {
        catalog_record& r = store().records[size_t(i)];
        std::memcpy(&r, dat.data() + size_t(i) * 62, 60);
        r.line_end = '\n';
    }
    store().last_record = NEW_RECORDS - 1;
    for (size_t i = 0; i * 12 < NEW_SP.size(); i++) std::memcpy(&store().spaces[i], NEW_SP.data() + i * 12, 12);
    store().last_space = static_cast<int16_t>(NEW_SP.size() / 12 - 1);
    if (ready >= 0) {
        char c = 'r';
        if (::write(ready, &c, 1) != 1) return 2;
    }
    int result = 3;   // the write-error screen asked for a key
    try {
        result = write_catalog();
    } catch (...) {
    }
    if (ready >= 0) {
        char c = 'd';
        if (::write(ready, &c, 1) != 1) return 2;
    }
    return result;
}

struct Found {
    std::string pair;   // old, new or broken
    int temporaries = 0;
    bool fsck_clean = true;
};

Found check(const Place& p) {
    p.enter();
    pc::start_drives();   // what gemb does first
    Found f;
    std::string dat, sp;
    bool got_dat = pc::read_dos_file(p.master() + ".DAT", dat, false);
    bool got_sp = pc::read_dos_file(p.master() + ".SP", sp, false);
    // And Read in File takes in what it should.
    int records = -1, spaces = -1;
    {
        pc::HeadlessHost host;
        store() = record_store{};
        allocate_store(65535);
        store().master_name = p.master();
        make_file_names();
        try {
            if (read_catalog(READ_WHOLE) == 0) {
                records = store().last_record + 1;
                spaces = store().last_space + 1;
            }
        } catch (...) {
        }
    }
    if (got_dat && got_sp && dat == old_dat() && sp == OLD_SP && records == OLD_RECORDS &&
        spaces == int(OLD_SP.size() / 12))
        f.pair = "old";
    else if (got_dat && got_sp && dat == new_dat() && sp == NEW_SP && records == NEW_RECORDS &&
             spaces == int(NEW_SP.size() / 12))
        f.pair = "new";
    else
        f.pair = "broken";
    if (DIR* d = ::opendir(p.folder().c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::strncmp(e->d_name, ".gemb-", 6) == 0) f.temporaries++;
        ::closedir(d);
    }
    // A journal the start did not carry out counts as one.
    if (DIR* d = ::opendir((p.state() + "/gemb").c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::strncmp(e->d_name, "journal-", 8) == 0) f.temporaries++;
        ::closedir(d);
    }
    if (p.fat()) f.fsck_clean = shell("fsck.fat -n '" + p.image() + "' >/dev/null 2>&1") == 0;
    return f;
}

std::string describe(const Found& f) {
    return f.pair + " temporaries=" + std::to_string(f.temporaries) + " fsck=" + (f.fsck_clean ? "clean" : "dirty");
}

// A fresh process for each look, as a restart is.
Found check_in_new_process(const Place& p, const std::string& self) {
    std::string cmd = "'" + self + "' check " + p.kind + " '" + p.dir + "' 2>/dev/null";
    FILE* out = ::popen(cmd.c_str(), "r");
    char buf[256] = {0};
    if (out) {
        if (!std::fgets(buf, sizeof buf, out)) buf[0] = 0;
        ::pclose(out);
    }
    Found f;
    char pair[32] = {0};
    int temps = 0;
    char fsck[32] = {0};
    if (std::sscanf(buf, "%31s temporaries=%d fsck=%31s", pair, &temps, fsck) == 3) {
        f.pair = pair;
        f.temporaries = temps;
        f.fsck_clean = std::strcmp(fsck, "clean") == 0;
    } else {
        f.pair = "broken";
    }
    return f;
}

// Runs one write in a child; kills it `delay` after it starts writing (never, when
// negative). Returns how long the write ran when it was not killed.
double run_write(const Place& p, std::chrono::nanoseconds delay, bool& completed) {
    int fds[2];
    if (::pipe(fds) != 0) std::exit(2);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::_Exit(write_catalog_once(p, fds[1]));
    }
    ::close(fds[1]);
    char c;
    if (::read(fds[0], &c, 1) != 1) std::exit(2);
    auto start = std::chrono::steady_clock::now();
    double took = 0;
    if (delay.count() >= 0) {
        auto until = start + delay;
        while (std::chrono::steady_clock::now() < until) {
        }
        ::kill(child, SIGKILL);
    } else if (::read(fds[0], &c, 1) == 1) {
        took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    completed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return took;
}

int trials(const Place& p, int count, const std::string& self) {
    // How long a write takes here, so that the kills fall across all of it.
    std::vector<double> times;
    for (int i = 0; i < 5; i++) {
        prepare(p);
        bool done = false;
        times.push_back(run_write(p, std::chrono::nanoseconds(-1), done));
        if (!done) {
            std::fprintf(stderr, "the write does not go through without a kill\n");
            return 1;
        }
    }
    std::sort(times.begin(), times.end());
    double span = times[2];
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> when(0.0, span);
    int old_pair = 0, new_pair = 0, broken = 0, left = 0, dirty = 0, dirty_after_next = 0, finished = 0;
    for (int i = 0; i < count; i++) {
        prepare(p);
        bool done = false;
        run_write(p, std::chrono::nanoseconds(static_cast<long long>(when(random) * 1e9)), done);
        if (done) finished++;
        Found f = check_in_new_process(p, self);
        if (f.pair == "old") old_pair++;
        else if (f.pair == "new") new_pair++;
        else broken++;
        if (f.temporaries > 0) left++;
        if (!f.fsck_clean) dirty++;
        if (p.fat()) {
            // What a kill left, the next write puts right.
            bool ok = false;
            run_write(p, std::chrono::nanoseconds(-1), ok);
            if (!ok || !check_in_new_process(p, self).fsck_clean) dirty_after_next++;
        }
    }
    std::printf("%s: %d kill -9 trials over the %.0f us of Write File: old pair %d, new pair %d, broken %d; "
                "write finished before the kill %d; temporaries or journals left after the restart %d",
                p.kind.c_str(), count, span * 1e6, old_pair, new_pair, broken, finished, left);
    if (p.fat()) std::printf("; fsck.fat -n not clean after the kill %d, after the next write %d", dirty, dirty_after_next);
    std::printf("\n");
    return broken == 0 && left == 0 && dirty_after_next == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string kind = argc > 2 ? argv[2] : "";
    if (argc < 4 || (kind != "host" && kind != "fat" && kind != "fatsplit" && kind != "fatfull")) {
        std::fprintf(stderr, "usage: %s trials|prepare|write|check host|fat|fatsplit|fatfull DIR [COUNT]\n", argv[0]);
        return 2;
    }
    std::string mode = argv[1];
    char* real = ::realpath(argv[3], nullptr);
    std::string dir = real ? real : argv[3];
    std::free(real);
    if (dir.empty() || dir[0] != '/') {
        char cwd[4096];
        dir = std::string(::getcwd(cwd, sizeof cwd) ? cwd : ".") + "/" + argv[3];
    }
    Place p{argv[2], dir};
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string me = n > 0 ? std::string(self, size_t(n)) : argv[0];
    if (mode == "prepare") {
        prepare(p);
        return 0;
    }
    if (mode == "write") return write_catalog_once(p, -1);
    if (mode == "check") {
        std::printf("%s\n", describe(check(p)).c_str());
        return 0;
    }
    if (mode == "trials") return trials(p, argc > 4 ? std::atoi(argv[4]) : 200, me);
    return 2;
}
