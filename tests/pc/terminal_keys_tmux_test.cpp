// Keys as tmux really sends them, for the terminal types it presents to its panes.
#include "tests/support/peers.h"
#include "tests/support/tmux_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using test_support::TmuxSession;

namespace {

std::string key_echo_bin() {
    const char* bin = std::getenv("KEY_ECHO_BIN");
    return bin ? bin : BINARY_DIR "/key_echo";
}

// tmux key names and the BIOS words the PC keyboard gives for them.
const struct {
    const char* tmux_name;
    const char* word;
} KEYS[] = {
    {"F1", "3B00"},    {"F4", "3E00"},    {"F5", "3F00"},     {"F10", "4400"},
    {"S-F1", "5400"},  {"S-F10", "5D00"}, {"C-F1", "5E00"},   {"C-F10", "6700"},
    {"M-F1", "6800"},  {"M-F10", "7100"}, {"Up", "4800"},     {"Down", "5000"},
    {"Left", "4B00"},  {"Right", "4D00"}, {"Home", "4700"},   {"End", "4F00"},
    {"PPage", "4900"}, {"NPage", "5100"}, {"IC", "5200"},     {"DC", "5300"},
    {"C-Left", "7300"}, {"C-Right", "7400"}, {"C-Home", "7700"}, {"C-End", "7500"},
    {"C-PPage", "8400"}, {"C-NPage", "7600"}, {"BTab", "0F00"}, {"M-a", "1E00"},
    {"M-z", "2C00"},   {"Escape", "011B"}, {"Enter", "1C0D"},  {"BSpace", "0E08"},
    // The comment editor's Alt keys.
    {"M-c", "2E00"},   {"M-d", "2000"},   {"M-s", "1F00"},    {"M-t", "1400"},
    {"M-x", "2D00"},   {"M-X", "2D00"},   {"Tab", "0F09"},
};

}  // namespace

class TmuxKeys : public testing::TestWithParam<const char*> {};

TEST_P(TmuxKeys, EachKeyGivesItsBiosWord) {
    REQUIRE_PEER("tmux", "tmux");
    TmuxSession t("TERM=" + std::string(GetParam()) + " " + key_echo_bin(), "/tmp");
    ASSERT_TRUE(t.wait_for("ready")) << t.capture();
    std::vector<std::string> expected;
    int n = 0;
    for (auto& k : KEYS) {
        t.send(k.tmux_name);
        expected.push_back(k.word);
        n++;
        // Each key is counted on the last row before the next is sent, so that an Esc is
        // never taken with the key after it.
        ASSERT_TRUE(t.wait_for(std::string("\n") + std::to_string(n % 10) + "         ready")) << k.tmux_name << "\n" << t.capture();
    }
    std::istringstream screen(t.capture());
    std::vector<std::string> got;
    std::string word;
    std::string line;
    for (int row = 0; row < 4 && std::getline(screen, line); row++) {
        std::istringstream words(line);
        while (words >> word) got.push_back(word);
    }
    ASSERT_EQ(got.size(), expected.size()) << t.capture();
    for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(got[i], expected[i]) << KEYS[i].tmux_name << " with TERM=" << GetParam();
    t.send("q");
}

INSTANTIATE_TEST_SUITE_P(Terms, TmuxKeys, testing::Values("screen", "tmux-256color", "xterm"));
