/*
 * Looks up terminfo entries by terminal name and asks their raw bytes whether the cursor can be
 * addressed, with unusable names and damaged bytes both expected to come out false.
 */
#include "pc/terminfo.h"

#include <gtest/gtest.h>

namespace {

// The system's own entries: what the terminal types people have say of cursor addressing.
TEST(Terminfo, TheSystemsEntriesSayWhetherTheCursorCanBeAddressed) {
    struct Case { const char* term; bool addressable; };
    for (const Case& c : {Case{"xterm", true}, Case{"vt100", true}, Case{"linux", true}, Case{"dumb", false}}) {
        auto entry = pc::terminfo_entry(c.term);
        ASSERT_TRUE(entry) << c.term << " has no terminfo entry (package ncurses-base)";
        EXPECT_EQ(pc::terminfo_has_cursor_address(*entry), c.addressable) << c.term;
    }
}

TEST(Terminfo, NamesThatAreNoEntriesAndDamagedEntries) {
    EXPECT_FALSE(pc::terminfo_entry("no-such-terminal-type"));
    // Entries are filed in directories by first letter, so this name, if simply joined to a path,
    // could reach the real xterm entry.
    EXPECT_FALSE(pc::terminfo_entry("../x/xterm"));
    EXPECT_FALSE(pc::terminfo_entry(""));
    auto entry = pc::terminfo_entry("xterm");
    ASSERT_TRUE(entry);
    // Nothing at all, one byte short of the 12-byte header, and a header whose tables are cut off.
    for (size_t cut : {size_t{0}, size_t{11}, size_t{40}}) {
        EXPECT_FALSE(pc::terminfo_has_cursor_address(entry->substr(0, cut))) << cut;
    }
    std::string wrong_magic = *entry;
    wrong_magic[0] = 'X';
    EXPECT_FALSE(pc::terminfo_has_cursor_address(wrong_magic));
}

}  // namespace
