/*
 * Feeds "hello" and expects it in row 1, cursor in column 6.
 */
#include "tests/kiv/emu_fixture.h"

TEST_F(EmuTest, PrintsText) {
    feed("hello");
    EXPECT_EQ(row(1), "hello");
    EXPECT_EQ(cursor_col(), 6);
}
