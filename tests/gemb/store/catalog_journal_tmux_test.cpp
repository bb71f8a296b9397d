// Write File in a real terminal (tmux), with faults put into the real program: killed at a
// write or a flush (tests/tools/kill_at_call, preloaded), or given EIO by strace at a flush,
// a rename, an open or a close.
// Afterwards the files hold the old catalog or the new one, whole, the screen says which,
// and a diskette passes fsck.fat. The journals go to a state folder of the test's own.
#include "tests/support/host_tools.h"
#include "tests/support/tmux_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <unistd.h>

using test_tools::run;

namespace {

constexpr int RECORDS = 900, DISKETTES = 90;
constexpr char WRITE_ERROR[] = "An error has occured writing to the disk";
constexpr char PENDING[] = "The new file is saved and will be completed at the next start";

// The catalog before Write File: its records and diskettes in descending order, so that
// sorting by filename and the space summary by DISKID changes both files.
std::string old_dat() {
    std::string s;
    for (int i = RECORDS - 1; i >= 0; i--) {
        char line[80];
        std::snprintf(line, sizeof line, "F%-7d%-3s%-8s%2d%02d%2d%6d.%-28.28s\r\n", i, "COM", "DISK", 3, 5, 84, 1000 + i,
                      "a comment");
        s += line;
    }
    return s;
}

std::string old_sp() {
    std::string s;
    for (int i = DISKETTES - 1; i >= 0; i--) {
        char id[16];
        std::snprintf(id, sizeof id, "D%07d", i);
        float free = 100.0f + float(i);
        s.append(id, 8);
        s.append(reinterpret_cast<const char*>(&free), 4);
    }
    return s;
}

bool wait_until(const std::function<bool()>& done, double seconds = 30) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

using Pair = std::pair<std::string, std::string>;

class CatalogJournalTest : public ::testing::Test {
protected:
    test_tools::ScratchDir dir;
    std::string gemb, kill_at_call;
    const Pair old_pair{old_dat(), old_sp()};

    void SetUp() override {
        gemb = test_support::built_program("GEMB_BIN", "");
        if (gemb.empty()) GTEST_SKIP() << "GEMB_BIN is not set";
        kill_at_call = test_support::built_program("KILL_AT_CALL_LIB", BINARY_DIR "/libkill_at_call.so");
        if (run("command -v strace").empty() || run("command -v fsck.fat").empty())
            GTEST_SKIP() << "strace and fsck.fat are needed";
        run("mkdir -p " + dir / "work " + dir / "state");
        test_tools::write_host(dir / "old.dat", old_pair.first);
        test_tools::write_host(dir / "old.sp", old_pair.second);
    }

    // A diskette holding the old catalog: `free_kb` left free beside it by a filler, or a
    // roomy one (1.44 MB) when 0.
    std::string image_with_catalog(int free_kb) {
        std::string img = dir / "cat.img";
        run("rm -f " + img + " && mkfs.fat -C -F 12 -n LIM " + img + (free_kb ? " 360" : " 1440"));
        run("mcopy -i " + img + " " + dir / "old.dat ::CAT.DAT && mcopy -i " + img + " " + dir / "old.sp ::CAT.SP");
        if (free_kb) {
            long left = free_bytes(img);
            run("head -c " + std::to_string(left - free_kb * 1024) + " /dev/zero > " + dir / "filler && mcopy -i " + img +
                " " + dir / "filler ::FILLER");
        }
        return img;
    }
    void catalog_in_folder() {
        run("cp " + dir / "old.dat " + dir / "work/CAT.DAT && cp " + dir / "old.sp " + dir / "work/CAT.SP");
    }

    static long free_bytes(const std::string& img) {
        std::string out = run("mdir -i " + img + " ::");
        size_t pos = out.find(" bytes free");
        std::string digits;
        for (size_t i = out.rfind('\n', pos) + 1; i < pos; i++)
            if (out[i] >= '0' && out[i] <= '9') digits += out[i];
        return std::stol(digits);
    }

    Pair pair_in_folder() { return {test_tools::read_host(dir / "work/CAT.DAT"), test_tools::read_host(dir / "work/CAT.SP")}; }
    Pair pair_on(const std::string& img) { return {run("mtype -i " + img + " ::CAT.DAT"), run("mtype -i " + img + " ::CAT.SP")}; }
    bool fsck_clean(const std::string& img) {
        int status = -1;
        run("fsck.fat -n " + img, &status);
        return status == 0;
    }
    std::string journals() { return run("ls -A " + dir / "state/gemb 2>/dev/null || true"); }

    // gemb on the catalog (B:CAT on `img`, else CAT in the folder), `wrapper` in front of
    // it (strace, or the environment of the preloaded counter); its stderr is kept in err.txt.
    std::unique_ptr<test_support::TmuxSession> start(const std::string& img, const std::string& wrapper = "",
                                                     const std::string& state = "") {
        std::string env = "XDG_STATE_HOME=" + test_support::shell_quote(state.empty() ? dir / "state" : state);
        if (!img.empty()) env += " GEMB_DRIVE_B=" + test_support::shell_quote(img);
        // LeakSanitizer cannot work under strace; its try would only cloud the exit.
        if (wrapper.rfind("strace", 0) == 0) env += " ASAN_OPTIONS=detect_leaks=0";
        run("rm -f " + dir / "ended");
        return std::make_unique<test_support::TmuxSession>(
            env + " " + wrapper + " " + gemb + (img.empty() ? " CAT" : " B:CAT") + " 2>>" + dir / "err.txt" +
                "; echo $? >" + dir / "ended" + "; echo gone; sleep 60",
            dir / "work");
    }
    // Whether the program has ended: its shell says so in a file, whatever a program
    // killed halfway through its output left on the screen.
    bool ended() { return ::access((dir / "ended").c_str(), F_OK) == 0; }

    // Read in File, sort by filename and the space summary, and Write File. Returns what
    // the screen then says: "error", "pending", "gone" (the program ended) or "written"
    // (the files are `written`).
    std::string sort_and_write(test_support::TmuxSession& tmux, const std::function<bool()>& written) {
        EXPECT_TRUE(tmux.wait_for("MAIN MENU", 20)) << tmux.capture();
        tmux.send("2");
        EXPECT_TRUE(tmux.wait_for("Enter Search Argument")) << tmux.capture();
        tmux.send("Enter");
        EXPECT_TRUE(tmux.wait_for("in Storage 900", 20)) << tmux.capture();
        tmux.send("8");
        EXPECT_TRUE(tmux.wait_for("6. Sort Diskette Space Summary")) << tmux.capture();
        tmux.send("1");
        tmux.send("6");
        tmux.send("Escape");
        EXPECT_TRUE(tmux.wait_for("MAIN MENU")) << tmux.capture();
        tmux.send("3");
        std::string said;
        wait_until([&] {
            std::string screen = tmux.capture();
            if (screen.find(PENDING) != std::string::npos) said = "pending";
            else if (screen.find(WRITE_ERROR) != std::string::npos) said = "error";
            else if (ended()) said = "gone";
            else if (screen.find("MAIN MENU") != std::string::npos && written()) said = "written";
            return !said.empty();
        });
        return said;
    }

    // Ends the program from the main menu or from a screen waiting for a key.
    void leave(test_support::TmuxSession& tmux) {
        for (int i = 0; i < 3 && !ended(); i++) {
            tmux.send("Escape");
            wait_until([&] { return ended(); }, i < 2 ? 2 : 30);
        }
    }

    // A start and a Read in File, as after a restart: "in Storage 900" when it read the
    // whole catalog, else the screen and what gemb said.
    std::string restart_and_read(const std::string& img) {
        auto tmux = start(img);
        if (!tmux->wait_for("MAIN MENU", 30)) return "no menu:\n" + tmux->capture() + test_tools::read_host(dir / "err.txt");
        tmux->send("2");
        tmux->wait_for("Enter Search Argument");
        tmux->send("Enter");
        bool whole = tmux->wait_for("in Storage 900", 30);
        std::string screen = tmux->capture();
        leave(*tmux);
        return whole ? "in Storage 900" : screen + test_tools::read_host(dir / "err.txt");
    }

    // The new pair, as a write that nothing cuts short leaves it.
    Pair new_pair_of(const std::function<void()>& prepare, const std::string& img) {
        prepare();
        auto tmux = start(img);
        auto pair = [&] { return img.empty() ? pair_in_folder() : pair_on(img); };
        EXPECT_EQ(sort_and_write(*tmux, [&] { return pair() != old_pair; }), "written");
        leave(*tmux);
        Pair written = pair();
        EXPECT_NE(written.first, old_pair.first);
        EXPECT_NE(written.second, old_pair.second);
        EXPECT_EQ(written.first.size(), old_pair.first.size());
        return written;
    }

    // The environment that preloads the call counter, which kills the program at the call
    // `kill_at` names ("pwrite:N", "fdatasync:N") when one is given.
    std::string counted(const std::string& kill_at = "") {
        return "LD_PRELOAD=" + test_support::shell_quote(kill_at_call) +
               " ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 COUNT_CALLS_TO=" +
               test_support::shell_quote(dir / "calls") + (kill_at.empty() ? "" : " KILL_AT_CALL=" + kill_at);
    }

    // How many pwrites and fdatasyncs the uninterrupted write makes, start to end.
    std::pair<int, int> writes_and_flushes(const std::function<void()>& prepare, const std::string& img) {
        prepare();
        run("rm -f " + dir / "calls");
        auto tmux = start(img, counted());
        EXPECT_EQ(sort_and_write(*tmux, [&] { return pair_on(img) != old_pair; }), "written") << tmux->capture();
        leave(*tmux);
        int writes = 0, flushes = 0;
        std::sscanf(test_tools::read_host(dir / "calls").c_str(), "%d %d", &writes, &flushes);
        return {writes, flushes};
    }

    // How many calls of a kind the uninterrupted write makes (strace's count).
    int calls_in_write(const std::function<void()>& prepare, const std::string& img, const std::string& call,
                       const std::string& trace_args = "") {
        prepare();
        std::string trace = dir / "calls.trace";
        run("rm -f " + trace);
        auto tmux = start(img, "strace -f -o " + trace + " " + trace_args + " -e trace=" + call);
        auto pair = [&] { return img.empty() ? pair_in_folder() : pair_on(img); };
        EXPECT_EQ(sort_and_write(*tmux, [&] { return pair() != old_pair; }), "written");
        leave(*tmux);
        std::string text = test_tools::read_host(trace);
        int n = 0;
        for (size_t at = 0; (at = text.find(" " + call + "(", at)) != std::string::npos; at++) n++;
        return n;
    }
};

// On a diskette with no room for the new pair beside the old one, the new pair is written
// over the old clusters; a kill at any point of that is finished by the next start.
TEST_F(CatalogJournalTest, AKillWhileWritingOverTheOldClustersIsFinishedAtTheNextStart) {
    std::string img;
    auto prepare = [&] { img = image_with_catalog(20); };
    prepare();
    const std::string full = test_tools::read_host(img);
    const Pair new_pair = new_pair_of(prepare, img);
    const auto [writes, flushes] = writes_and_flushes(prepare, img);
    ASSERT_GT(writes, 50);
    ASSERT_GE(flushes, 2);
    for (const std::string& what : {std::string("pwrite:1"), "pwrite:" + std::to_string(writes / 2), "pwrite:" + std::to_string(writes),
                                    std::string("fdatasync:1"), std::string("fdatasync:2")}) {
        prepare();
        run("rm -f " + dir / "err.txt");
        {
            auto tmux = start(img, counted(what));
            EXPECT_EQ(sort_and_write(*tmux, [] { return false; }), "gone") << what << "\n" << tmux->capture();
        }
        EXPECT_FALSE(journals().empty()) << what;
        EXPECT_EQ(restart_and_read(img), "in Storage 900") << what;
        const std::string said = test_tools::read_host(dir / "err.txt");
        EXPECT_NE(said.find("finished the write that was cut short"), std::string::npos) << what << "\n" << said;
        EXPECT_TRUE(pair_on(img) == new_pair) << what;
        EXPECT_TRUE(fsck_clean(img)) << what;
        EXPECT_EQ(journals(), "") << what;
    }

    // Without a state folder for the journal, the write over the old clusters is refused.
    test_tools::write_host(img, full);
    {
        auto tmux = start(img, "", "/proc/no-state-here");
        EXPECT_EQ(sort_and_write(*tmux, [] { return false; }), "error");
        leave(*tmux);
    }
    EXPECT_TRUE(test_tools::read_host(img) == full);
}

// Once the write is decided it is finished in the same run; when even that fails, the
// screen says so and the pair is not read until it is whole.
TEST_F(CatalogJournalTest, AWriteDecidedIsFinishedInTheSameRunOrBeforeTheNextRead) {
    std::string img;
    auto prepare_image = [&] { img = image_with_catalog(20); };
    auto prepare_folder = [&] { catalog_in_folder(); };
    const Pair new_in_folder = new_pair_of(prepare_folder, "");
    const Pair new_on_image = new_pair_of(prepare_image, img);
    const int flushes = calls_in_write(prepare_image, img, "fdatasync");
    ASSERT_GT(flushes, 2);
    struct Case {
        bool image;
        std::string fault;   // the call and from which one on it fails
        const char* said;
    };
    const Case cases[] = {
        {false, "rename:error=EIO:when=2", "written"},
        {false, "rename:error=EIO:when=2+", "pending"},
        {true, "fdatasync:error=EIO:when=" + std::to_string(flushes), "written"},
        {true, "fdatasync:error=EIO:when=" + std::to_string(flushes) + "+", "pending"},
    };
    for (const Case& c : cases) {
        const std::string call = c.fault.substr(0, c.fault.find(':'));
        const Pair& new_pair = c.image ? new_on_image : new_in_folder;
        if (c.image) prepare_image();
        else prepare_folder();
        auto pair = [&] { return c.image ? pair_on(img) : pair_in_folder(); };
        {
            auto tmux = start(c.image ? img : "", "strace -f -o /dev/null -e trace=" + call + " -e inject=" + c.fault);
            ASSERT_EQ(sort_and_write(*tmux, [&] { return pair() == new_pair; }), c.said) << c.fault;
            if (std::string(c.said) == "pending") {
                // Read in File of the same run does not read the files until they are whole.
                tmux->send("x");
                ASSERT_TRUE(tmux->wait_for("MAIN MENU")) << tmux->capture();
                tmux->send("2");
                ASSERT_TRUE(tmux->wait_for("any other key to replace:")) << tmux->capture();
                tmux->send("r");
                ASSERT_TRUE(tmux->wait_for("Enter Search Argument")) << tmux->capture();
                tmux->send("Enter");
                EXPECT_TRUE(tmux->wait_for("CAT.DAT could not be Read")) << c.fault << "\n" << tmux->capture();
            }
            leave(*tmux);
        }
        if (std::string(c.said) == "pending") {
            EXPECT_EQ(restart_and_read(c.image ? img : ""), "in Storage 900");
        }
        EXPECT_TRUE(pair() == new_pair) << c.fault;
        if (c.image) {
            EXPECT_TRUE(fsck_clean(img)) << c.fault;
        }
    }
}

// A flush, an open of the folder for its flush, or a close that fails before the write is
// decided is a write error, and the old pair stays; one after it is not.
TEST_F(CatalogJournalTest, EveryFailureBeforeTheCommitPointIsAWriteError) {
    std::string img;
    auto prepare_image = [&] { img = image_with_catalog(0); };
    auto prepare_folder = [&] { catalog_in_folder(); };
    const Pair new_in_folder = new_pair_of(prepare_folder, "");
    const Pair new_on_image = new_pair_of(prepare_image, img);
    // Which open is the first of the folder for its flush, and which close closes the list
    // of the replacement once it is complete, by their numbers among all opens and closes.
    int folder_open = 0, list_close = 0;
    {
        prepare_folder();
        std::string trace = dir / "calls.trace";
        auto tmux = start("", "strace -f -o " + trace + " -e trace=openat,close,fsync");
        ASSERT_EQ(sort_and_write(*tmux, [&] { return pair_in_folder() == new_in_folder; }), "written");
        leave(*tmux);
        std::string text = test_tools::read_host(trace), list_fd;
        int opens = 0, closes = 0;
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos && !list_close; at = end + 1) {
            std::string line = text.substr(at, end - at);
            if (line.find(" openat(") != std::string::npos) {
                opens++;
                if (line.find(".gemb-replacing-") != std::string::npos) list_fd = line.substr(line.rfind("= ") + 2);
                if (!folder_open && line.find("O_RDONLY|O_CLOEXEC|O_DIRECTORY)") != std::string::npos) folder_open = opens;
            } else if (line.find(" close(") != std::string::npos) {
                closes++;
                if (!list_fd.empty() && line.find(" close(" + list_fd + ")") != std::string::npos) list_close = closes;
            }
        }
        ASSERT_GT(folder_open, 0) << text;
        ASSERT_GT(list_close, 0) << text;
    }
    struct Case {
        bool image;
        std::string strace;   // the fault, as strace's options
        bool decided;         // the fault comes after the commit point
    };
    const Case cases[] = {
        // The two new files, the folder, the list, the folder again; then, decided, the
        // folder twice more.
        {false, "-e trace=fsync -e inject=fsync:error=EIO:when=1", false},
        {false, "-e trace=fsync -e inject=fsync:error=EIO:when=2", false},
        {false, "-e trace=fsync -e inject=fsync:error=EIO:when=3", false},
        {false, "-e trace=fsync -e inject=fsync:error=EIO:when=4", false},
        {false, "-e trace=fsync -e inject=fsync:error=EIO:when=5", false},
        {false, "-e trace=fsync -e inject=fsync:error=EIO:when=6", true},
        {false, "-e trace=fsync -e inject=fsync:error=EIO:when=7", true},
        // The folder opened for its flush (the first open of it is the start's).
        {false, "-e trace=openat -e inject=openat:error=EIO:when=" + std::to_string(folder_open), false},
        {false, "-e trace=close -e inject=close:error=EIO:when=" + std::to_string(list_close), false},
        // On a diskette: the flush of the journal and of its folder.
        {true, "-e trace=fsync -e inject=fsync:error=EIO:when=1", false},
        {true, "-e trace=fsync -e inject=fsync:error=EIO:when=2", false},
    };
    for (const Case& c : cases) {
        if (c.image) prepare_image();
        else prepare_folder();
        const std::string before = c.image ? test_tools::read_host(img) : "";
        const Pair& new_pair = c.image ? new_on_image : new_in_folder;
        auto pair = [&] { return c.image ? pair_on(img) : pair_in_folder(); };
        auto tmux = start(c.image ? img : "", "strace -f -o /dev/null " + c.strace);
        EXPECT_EQ(sort_and_write(*tmux, [&] { return pair() == new_pair; }), c.decided ? "written" : "error")
            << c.strace;
        leave(*tmux);
        if (c.decided) {
            EXPECT_TRUE(pair() == new_pair) << c.strace;
            // The list of a replacement whose renames may not be durable stays until the
            // next start.
            EXPECT_EQ(restart_and_read(""), "in Storage 900") << c.strace;
        } else if (c.image) {
            EXPECT_TRUE(test_tools::read_host(img) == before) << c.strace;
        } else {
            EXPECT_TRUE(pair() == old_pair) << c.strace;
        }
        EXPECT_EQ(run("ls -A " + dir / "work"), "CAT.DAT\nCAT.SP\n") << c.strace;
        EXPECT_EQ(journals(), "") << c.strace;
    }
}

// A kill on a roomy diskette, after the FAT has claimed the new clusters and before the
// old ones are freed, leaves no cluster lost once gemb has started again.
TEST_F(CatalogJournalTest, AKillOnARoomyDisketteLeavesNoLostClustersAfterTheStart) {
    std::string img;
    auto prepare = [&] { img = image_with_catalog(0); };
    const Pair new_pair = new_pair_of(prepare, img);
    const int writes = writes_and_flushes(prepare, img).first;
    ASSERT_GT(writes, 110);
    // The last writes free the old clusters in both FAT copies, after the directory sector
    // that puts the new pair in place, which comes after the claim of the new clusters.
    for (int when : {writes, writes - 2, writes - 4}) {
        prepare();
        {
            auto tmux = start(img, counted("pwrite:" + std::to_string(when)));
            EXPECT_EQ(sort_and_write(*tmux, [] { return false; }), "gone") << when << "\n" << tmux->capture();
        }
        {
            auto tmux = start(img);
            ASSERT_TRUE(tmux->wait_for("MAIN MENU", 20)) << tmux->capture();
            leave(*tmux);
        }
        EXPECT_TRUE(fsck_clean(img)) << when << "\n" << run("fsck.fat -n " + img);
        EXPECT_TRUE(pair_on(img) == new_pair) << when;
        EXPECT_EQ(journals(), "") << when;
    }
}

}  // namespace
