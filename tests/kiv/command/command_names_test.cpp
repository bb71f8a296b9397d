/*
 * Checks the helpers that work on names and strings without a screen or keyboard, so plain tests
 * do without the command-mode fixture. Comparing a word with one name comes first, then finding it
 * in a table, where a result is either an index or one of the CHOICE_ codes. The last test follows
 * the string pool from creation to destruction.
 */
#include "kiv/app/command_table.h"
#include "kiv/command/commands.h"
#include "kiv/command/names.h"
#include "kiv/command/settings_table.h"
#include "kiv/command/string_pool.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The typed word comes first, the full name second. An empty word is a prefix of a name, while a
// word longer than the name never matches.
TEST(NameMatch, ComparesWithoutCaseAndTellsPrefixFromEqual) {
    struct Case {
        const char* word;
        const char* name;
        int result;
    } cases[] = {
        {"", "Set", NAME_PREFIX},       {"se", "Set", NAME_PREFIX},  {"SET", "Set", NAME_EQUAL},
        {"sets", "Set", NAME_NO_MATCH}, {"st", "Set", NAME_NO_MATCH}, {"vt52", "VT52", NAME_EQUAL},
    };
    for (const Case& c : cases) EXPECT_EQ(name_match(c.word, c.name), c.result) << c.word << " / " << c.name;
}

// Which abbreviations work depends on the order of the table: 1 finds 110 at index 0, and the next
// entry, 300, does not begin with 1, so 1200 at index 3 goes unnoticed. Moving an entry can change
// these results.
TEST(ChoiceLookup, LooksOnlyAtTheNextEntryForAmbiguity) {
    auto commands = names_of(command_table);
    auto bauds = names_of(settings_table[0].choices);
    auto setting_list = setting_names();
    struct Case {
        const std::vector<std::string_view>* table;
        const char* word;
        int result;
    } cases[] = {
        {&commands, "s", CHOICE_AMBIGUOUS},   // Save is followed by Send
        {&commands, "se", CHOICE_AMBIGUOUS},  // Send, Set
        {&commands, "sen", 9},
        {&commands, "st", 11},
        {&commands, "SET", 10},
        {&commands, "x", CHOICE_NONE},
        {&commands, "", CHOICE_AMBIGUOUS},
        {&commands, "l", CHOICE_AMBIGUOUS},   // List, Log
        {&commands, "list", 4},
        {&commands, "lo", 5},
        {&commands, "d", CHOICE_AMBIGUOUS},   // Define, DOS
        {&commands, "do", 1},
        {&bauds, "1", 0},                     // 110, although 1200 begins with 1 too
        {&bauds, "12", 3},
        {&bauds, "19", 7},
        {&bauds, "9", 6},
        {&bauds, "3", 1},                     // 300; 38.4K is never reached by 3
        {&bauds, "38", 8},
        {&setting_list, "get", CHOICE_AMBIGUOUS},
        {&setting_list, "gete", 4},
        {&setting_list, "sendn", 10},
        {&setting_list, "t", CHOICE_AMBIGUOUS},
        {&setting_list, "tr", 12},
    };
    for (const Case& c : cases) EXPECT_EQ(choice_lookup(c.word, *c.table), c.result) << c.word;
}

// The empty word fits the only entry, and with no next entry to compete, index 0 is returned.
TEST(ChoiceLookup, AOneEntryTableTakesTheEmptyWord) {
    std::vector<std::string_view> one = {"Only"};
    EXPECT_EQ(choice_lookup("", one), 0);
    EXPECT_EQ(choice_lookup("", {}), CHOICE_NONE);
}

// With chunks of 16, 10 + 6 bytes fill the first exactly, without padding. A request for 16 still
// fits a chunk; 17 can never fit and gives null, as does copying a longer text. Destroying the
// pool also clears the caller's pointer.
TEST(StringPool, ChunksAreFilledInOrderAndTheRestOfAChunkIsWasted) {
    auto pool = pool_create(16);
    ASSERT_TRUE(pool);
    char* a = pool_alloc(*pool, 10);
    char* b = pool_alloc(*pool, 6);
    EXPECT_EQ(b, a + 10);
    EXPECT_EQ(pool->chunks.size(), 1u);
    char* c = pool_alloc(*pool, 2);   // nothing left: a new chunk
    EXPECT_EQ(pool->chunks.size(), 2u);
    EXPECT_EQ(c, pool->chunks[1].get());
    char* d = pool_alloc(*pool, 15);  // 14 left: another chunk, 14 bytes wasted
    EXPECT_EQ(d, pool->chunks[2].get());
    for (int i = 0; i < 15; i++) EXPECT_EQ(d[i], 0);
    EXPECT_EQ(pool_alloc(*pool, 17), nullptr);
    EXPECT_NE(pool_alloc(*pool, 16), nullptr);
    EXPECT_EQ(pool_strdup(*pool, "a text longer than sixteen"), nullptr);
    EXPECT_STREQ(pool_strdup(*pool, "short"), "short");
    pool_destroy(pool);
    EXPECT_FALSE(pool);
}

}  // namespace
