// vttest on the far end of the real kiv binary's line, in a real terminal: what the user
// sees is the emulated VT100 screen, with kiv's status row below it.
#include "tests/support/peers.h"
#include "tests/support/tmux_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

using test_support::shell_quote;
using test_support::TmuxSession;

namespace {

std::string kiv_bin() { return test_support::built_program("KIV_BIN", BINARY_DIR "/kiv"); }

// vttest discards keys that arrive before it reads, so each screen gets time to settle.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

std::vector<std::string> rows_of(const std::string& capture) {
    std::vector<std::string> rows;
    std::istringstream in(capture);
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
}

std::string kiv_with_vttest() {
    return "KIV_COM1=" + shell_quote("exec:vttest 24x80.80") + " " + shell_quote(kiv_bin());
}

// Chooses a vttest menu item once the menu is there.
void choose(TmuxSession& t, const std::string& item) {
    ASSERT_TRUE(t.wait_for("Enter choice number (0 - 12):")) << t.capture();
    settle();
    t.send(item);
    t.send("Enter");
}

TEST(VttestThroughKiv, CursorMovementFrame) {
    REQUIRE_PEER("vttest", "vttest");
    TmuxSession t(kiv_with_vttest(), "/tmp");
    choose(t, "1");
    ASSERT_TRUE(t.wait_for("Push <RETURN>")) << t.capture();
    std::vector<std::string> rows = rows_of(t.capture());
    ASSERT_GE(rows.size(), 25u) << t.capture();
    EXPECT_EQ(rows[0], std::string(80, '*'));
    EXPECT_EQ(rows[1], "*" + std::string(78, '+') + "*");
    EXPECT_EQ(rows[13], "*+          with  one (1) free position around it.    Push <RETURN>           +*");
    EXPECT_EQ(rows[22], "*" + std::string(78, '+') + "*");
    EXPECT_EQ(rows[23], std::string(80, '*'));
    EXPECT_EQ(rows[24].substr(0, 6), "\u00b7\u00b7\u00b7") << "the status row stays below the emulation";
}

TEST(VttestThroughKiv, Vt52Screen) {
    REQUIRE_PEER("vttest", "vttest");
    TmuxSession t(kiv_with_vttest(), "/tmp");
    choose(t, "7");
    ASSERT_TRUE(t.wait_for("left and right. Only this, and nothing more.")) << t.capture();
    std::vector<std::string> rows = rows_of(t.capture());
    ASSERT_GE(rows.size(), 24u);
    EXPECT_EQ(rows[0], std::string(9, ' ') + std::string(61, '*'));
    EXPECT_EQ(rows[1], std::string(9, ' ') + "*!" + std::string(57, ' ') + "!*");
    EXPECT_EQ(rows[23], std::string(9, ' ') + std::string(61, '*'));
}

}  // namespace
