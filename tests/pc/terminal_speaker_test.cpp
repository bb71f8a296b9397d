// The real host's speaker: one bell a tone, and the tone's length waited out only where
// the program waits anyway.
#include "pc/machine.h"
#include "pc/terminal_host.h"
#include "pc/video.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace {

// A clock that moves only by sleeping, and lets the user type a key while it sleeps.
struct TypingClock final : pc::Clock {
    int64_t now = 0;
    int typed_fd = -1;
    std::string type_while_asleep;
    int64_t monotonic_ms() override { return now; }
    pc::TimeOfDay time_of_day() override { return {}; }
    pc::Date today() override { return {2026, 1, 1}; }
    void sleep_ms(int ms) override {
        now += ms;
        if (!type_while_asleep.empty() && ::write(typed_fd, type_while_asleep.data(), type_while_asleep.size()) > 0)
            type_while_asleep.clear();
    }
};

struct SpeakerTest : ::testing::Test {
    int keys[2], screen[2];
    TypingClock clock;
    pc::Machine saved = pc::machine();

    void SetUp() override {
        ASSERT_EQ(::pipe(keys), 0);
        ASSERT_EQ(::pipe(screen), 0);
        ::fcntl(screen[0], F_SETFL, O_NONBLOCK);
        clock.typed_fd = keys[1];
        pc::video_reset();
    }
    void TearDown() override {
        pc::machine() = saved;
        for (int fd : {keys[0], keys[1], screen[0], screen[1]}) ::close(fd);
    }
    int bells() {
        int n = 0;
        char buf[4096];
        ssize_t got;
        while ((got = ::read(screen[0], buf, sizeof buf)) > 0)
            for (ssize_t i = 0; i < got; i++) n += buf[i] == '\a';
        return n;
    }
};

constexpr int TONE_MS = 3 * pc::BEEP_UNIT_MS;

TEST_F(SpeakerTest, KeysTypedAheadAreTakenAtOnceAndSoAreTheTonesBetweenThem) {
    pc::TerminalConsole console(keys[0], screen[1]);
    pc::TerminalSpeaker speaker(&console);
    pc::machine() = pc::Machine{&console, &clock, &speaker};
    ASSERT_EQ(::write(keys[1], "\r\r", 2), 2);

    speaker.beep(500, 3);
    EXPECT_EQ(console.key_read() & 0xFF, '\r');
    speaker.beep(500, 3);
    speaker.beep(1000, 3);
    EXPECT_EQ(console.key_read() & 0xFF, '\r');
    EXPECT_EQ(clock.now, 0) << "work typed ahead waited for a tone";
    // Work typed ahead shows its screen at most every 20 ms: the bells go out with the
    // next frame, each one still.
    console.present();
    EXPECT_EQ(bells(), 3);
}

TEST_F(SpeakerTest, WithNothingTypedAheadTheTonesPlayOutInTheWaitForTheNextKey) {
    pc::TerminalConsole console(keys[0], screen[1]);
    pc::TerminalSpeaker speaker(&console);
    pc::machine() = pc::Machine{&console, &clock, &speaker};

    speaker.beep(1000, 3);
    speaker.beep(500, 3);
    EXPECT_EQ(clock.now, 0) << "a tone held up the work after it";
    EXPECT_EQ(bells(), 1) << "two bells at once sound as one";
    clock.type_while_asleep = "y";
    EXPECT_EQ(console.key_read() & 0xFF, 'y');
    EXPECT_EQ(clock.now, 2 * TONE_MS);
    EXPECT_EQ(bells(), 1);
}

}  // namespace
