// Hostile host streams: whatever arrives, the emulation stays inside its screen and its
// parameter list, leaves the status row alone, and answers nothing but its own replies.
// Inputs the fuzz target found are kept under fuzz_crashes/ and replayed here with its seeds.
#include "tests/kiv/core/emu_fixture.h"
#include "tests/kiv/core/term_invariants.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace {

class Hostile : public EmuTest {
protected:
    // Feeds the bytes under `type` and reports the first broken rule, or "".
    std::string run(int type, const std::string& bytes) {
        start(type);
        bool emulating = type == TERM_VT100 || type == TERM_VT52;
        if (emulating) term_check::mark_status_row();
        for (size_t i = 0; i < bytes.size(); i++) {
            term_putc(static_cast<unsigned char>(bytes[i]));
            std::string bad = term_check::state_violation();
            if (!bad.empty()) return bad + " after byte " + std::to_string(i);
        }
        if (emulating && !term_check::status_row_intact()) return "drew on the status row";
        if (!term_check::answers_well_formed(answers())) return "unexpected answer";
        return {};
    }
};

// Bytes weighted towards what makes sequences: ESC, CSI pieces, digits and finals.
std::string random_stream(std::mt19937& rng, size_t length) {
    static const std::string pieces[] = {"\x1b", "[", ";", "?", "#", "(", ")", "Y", "0", "9", "\x18",
                                         "\r", "\n", "\b", "\t", "\x0e", "\x0f", "65535", "99999"};
    std::string s;
    while (s.size() < length) {
        if (rng() % 3 == 0)
            s += pieces[rng() % std::size(pieces)];
        else
            s += static_cast<char>(rng() % 256);
    }
    return s;
}

TEST_F(Hostile, RandomStreamsInEveryType) {
    std::mt19937 rng(20261222);
    for (int round = 0; round < 200; round++) {
        std::string bytes = random_stream(rng, 600);
        for (int type : {TERM_VT100, TERM_VT52, TERM_PC, TERM_DEBUG})
            ASSERT_EQ(run(type, bytes), "") << "round " << round << " type " << type;
    }
}

TEST_F(Hostile, ParameterFloods) {
    const std::string cases[] = {
        "\x1b[" + std::string(5000, '9') + "H",
        "\x1b[" + std::string(5000, ';') + "m",
        "\x1b[" + std::string(2000, '1') + ";" + std::string(2000, '1') + "r\x1b[6n",
        "\x1b[?" + std::string(3000, '?') + "6h",
        "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20h",
        "\x1b[24;80H\x1b#6\x1b[4h" + std::string(300, 'x'),
        "\x1b#3\x1b[999C\x1b[999P\x1b[999L\x1b[999M\x1b[24;1H\x1b#4\x1b[K\x1b[1K\x1b[J\x1b[1J",
    };
    for (const std::string& c : cases)
        for (int type : {TERM_VT100, TERM_VT52}) EXPECT_EQ(run(type, c), "") << c.substr(0, 40);
}

TEST_F(Hostile, HugeParameterKeepsItsBoundedValue) {
    feed("\x1b[" + std::string(30, '9'));
    EXPECT_EQ(escape().params[0], ESC_PARAM_MAX);
    feed(";7");
    EXPECT_EQ(escape().params[1], 7);
}

TEST_F(Hostile, ParametersPastTheTenthAreDropped) {
    feed("\x1b[1;2;3;4;5;6;7;8;9;10;11;12");
    EXPECT_EQ(escape().params[9], 10);
    EXPECT_EQ(escape().index, ESC_MAX_PARAMS);
}

// Sends like the main loop does when the transmit queue is full: while it waits it shows
// what the host sent meanwhile, here `requests_per_send` more position requests.
struct NestingSender {
    static inline int depth = 0, max_depth = 0, sends_left = 0, requests_per_send = 1;
    static inline std::string delivered;
    static void send(const char* text) {
        depth++;
        max_depth = std::max(max_depth, depth);
        delivered += text;
        if (sends_left-- > 0)
            for (int i = 0; i < requests_per_send; i++)
                for (char c : std::string("\x1b[6n")) term_putc(c);
        depth--;
    }
};

TEST_F(Hostile, RequestsArrivingWhileAnAnswerWaitsDoNotNest) {
    NestingSender::max_depth = 0;
    NestingSender::sends_left = 5000;
    NestingSender::requests_per_send = 1;
    NestingSender::delivered.clear();
    escape().send = NestingSender::send;
    feed("\x1b[5n");
    EXPECT_EQ(NestingSender::max_depth, 1);
    std::string expected = "\x1b[0n";
    for (int i = 0; i < 5000; i++) expected += "\x1b[1;1R";
    EXPECT_EQ(NestingSender::delivered, expected) << "every answer, in order";
}

TEST_F(Hostile, HeldAnswersBeyondTheLimitAreDropped) {
    NestingSender::max_depth = 0;
    NestingSender::sends_left = 1;
    NestingSender::requests_per_send = 1000;
    NestingSender::delivered.clear();
    escape().send = NestingSender::send;
    feed("\x1b[5n");
    EXPECT_EQ(NestingSender::max_depth, 1);
    EXPECT_LE(NestingSender::delivered.size(), 4 + ESC_PENDING_MAX);
    EXPECT_TRUE(term_check::answers_well_formed(NestingSender::delivered));
    feed("\x1b[c");
    EXPECT_EQ(NestingSender::delivered.substr(NestingSender::delivered.size() - 7), "\x1b[?1;2c")
        << "answers go on once the flood is over";
}

TEST_F(Hostile, KeptInputsReplay) {
    std::vector<std::filesystem::path> files;
    for (const char* dir : {"/tests/kiv/fuzz_crashes", "/fuzz/kiv_seeds"})
        for (const auto& entry : std::filesystem::directory_iterator(std::string(SOURCE_DIR) + dir))
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path());
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.empty()) continue;
        // As the fuzz target reads them: the first byte picks the type.
        EXPECT_EQ(run(bytes[0] & 3, bytes.substr(1)), "") << path;
    }
}

}  // namespace
