// What the real host writes to the terminal and when: keys typed ahead are taken without
// a frame each, the screen still goes out at least every 20 ms of such work, and a wait
// for a key that has not been typed comes after the whole screen and every bell are out.
#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/terminal_host.h"
#include "pc/video.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace {

struct FramesTest : ::testing::Test {
    int keys[2], screen[2];
    pc::VirtualClock clock;
    pc::Machine saved = pc::machine();
    std::string shown;   // every byte the console wrote so far

    void SetUp() override {
        ASSERT_EQ(::pipe(keys), 0);
        ASSERT_EQ(::pipe(screen), 0);
        ::fcntl(screen[0], F_SETFL, O_NONBLOCK);
        pc::video_reset();
    }
    void TearDown() override {
        pc::machine() = saved;
        for (int fd : {keys[0], keys[1], screen[0], screen[1]}) ::close(fd);
    }
    // Reads what the console wrote, waiting up to `ms` for `text` to be among it.
    bool shown_within(const std::string& text, int ms = 0) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            char buf[4096];
            ssize_t got;
            while ((got = ::read(screen[0], buf, sizeof buf)) > 0) shown.append(buf, static_cast<size_t>(got));
            if (shown.find(text) != std::string::npos) return true;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{screen[0], POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
        }
    }
    static void put_text(int row, const std::string& text) {
        for (size_t i = 0; i < text.size(); i++)
            pc::video().at(row, static_cast<int>(i)).ch = static_cast<uint8_t>(text[i]);
    }
};

constexpr int TONE_UNITS = 3;

TEST_F(FramesTest, AWaitForAKeyComesAfterTheWholeScreenAndEveryBell) {
    pc::TerminalConsole console(keys[0], screen[1]);
    pc::TerminalSpeaker speaker(&console);
    pc::machine() = pc::Machine{&console, &clock, &speaker};
    ASSERT_EQ(::write(keys[1], "\r\r\r", 3), 3);
    for (int d = 0; d < 3; d++) {
        put_text(d, "diskette " + std::to_string(d));
        speaker.beep(500, TONE_UNITS);
        EXPECT_EQ(console.key_read() & 0xFF, '\r');
    }
    put_text(16, "Insert the next one");
    // The user answers once the question and the last diskette are on the screen with a
    // bell for each tone; a wait that came first would never be answered.
    bool complete = false;
    std::thread user([&] {
        complete = shown_within("Insert the next one", 10000) && shown_within("diskette 2", 0);
        if (::write(keys[1], complete ? "y" : "n", 1) != 1) complete = false;
    });
    uint16_t key = console.key_read();
    user.join();
    EXPECT_TRUE(complete) << "the program waited before the screen was out";
    EXPECT_EQ(key & 0xFF, 'y');
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\a'), 3) << "one bell a tone";
}

TEST_F(FramesTest, WorkTypedAheadStillShowsItsScreenEvery20Ms) {
    pc::TerminalConsole console(keys[0], screen[1]);
    pc::TerminalSpeaker speaker(&console);
    pc::machine() = pc::Machine{&console, &clock, &speaker};
    ASSERT_EQ(::write(keys[1], "\r\r", 2), 2);
    int row = 0;
    for (const char* step : {"first step", "second step"}) {
        put_text(row++, step);
        // More than 20 ms of work since the screen last went out.
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        EXPECT_EQ(console.key_read() & 0xFF, '\r');
        EXPECT_TRUE(shown_within(step)) << step;
    }
}

}  // namespace
