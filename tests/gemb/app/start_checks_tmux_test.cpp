// What gemb refuses before it takes the terminal, and at the master filename prompt: names
// DOS cannot make files of, and a free-memory figure the status panel cannot show.
#include "tests/support/tmux_session.h"
#include "tests/support/host_tools.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using test_support::run_output;
using test_support::shell_quote;

std::string gemb_bin() { return test_support::built_program("GEMB_BIN", BINARY_DIR "/gemb"); }

TEST(StartChecks, MasterNamesDosCannotUseAreRefusedWithTheUsage) {
    // The names break different rules: an extension, a path in either style of slash, wildcards, a
    // blank, a drive with no name after it, a digit as the drive, and a second colon.
    for (const char* name : {"a.b", "x/y", "*", "ab?", "my cat", "a\\b", "b:", "1:cat", "b:c:d"}) {
        // The quoting keeps the shell from expanding * and ? or splitting "my cat", so gemb gets
        // the name exactly as listed. Input comes from /dev/null, so there is no keyboard to wait
        // for.
        std::string out = run_output(gemb_bin() + " " + shell_quote(name) + " 2>&1 </dev/null; echo status=$?");
        EXPECT_NE(out.find("gemb: the master filename '" + std::string(name) + "' is not a name DOS can use"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("\nUsage: gemb [MASTER]\n"), std::string::npos) << out;
        EXPECT_NE(out.find("status=2"), std::string::npos) << out;
    }
}

TEST(StartChecks, AMasterFilenameMayNameItsDrive) {
    test_tools::ScratchDir dir;
    // The variable stands before the command and so is set for gemb alone. It gives drive B the
    // scratch directory.
    test_support::TmuxSession t("GEMB_DRIVE_B=" + shell_quote(dir.path()) + " " + gemb_bin() + " b:cat", dir.path());
    EXPECT_TRUE(t.wait_for("Master File B:CAT.DAT")) << t.capture();
}

TEST(StartChecks, FreeMemoryThatIsNoNumberOrOutOfRangeIsRefused) {
    // 5912 is 5850 plus the 62 bytes of one record, so 5911 is one byte short, and 65536 is one
    // past the top. "12 000" begins like a number but does not end as one. 0x2000 would be 8192
    // and in range, but only decimal digits are taken.
    for (const char* value : {"abc", "5000", "5911", "200000", "65536", "-1", "12 000", "0x2000"}) {
        std::string out =
            run_output("GEMB_FREE_MEMORY=" + shell_quote(value) + " " + gemb_bin() + " cat 2>&1 </dev/null; echo status=$?");
        // The whole output is compared, so nothing else may be printed, not even the usage text
        // that a refused name brings.
        EXPECT_EQ(out, "gemb: GEMB_FREE_MEMORY must be a whole number from 5912 to 65535, not '" + std::string(value) +
                           "'\nstatus=2\n")
            << value;
    }
}

TEST(StartChecks, FreeMemoryInRangeSizesTheStoreWithinThePanel) {
    test_tools::ScratchDir dir;
    const struct {
        const char* value;
        // 5912 leaves 62 bytes for one record, and 8950 leaves 3100, which is 50 times 62. The
        // number is right-aligned in three columns, hence the extra blanks.
        const char* panel;
    } cases[] = {{"5912", "Your Storage Allows   1 Records"}, {"8950", "Your Storage Allows  50 Records"},
                 {"65535", "Your Storage Allows 962 Records"}};
    for (auto& c : cases) {
        test_support::TmuxSession t("GEMB_FREE_MEMORY=" + std::string(c.value) + " " + gemb_bin() + " cat", dir.path());
        EXPECT_TRUE(t.wait_for(c.panel)) << c.value << "\n" << t.capture();
    }
}

TEST(StartChecks, ThePromptAsksAgainForANameDosCannotUse) {
    test_tools::ScratchDir dir;
    test_support::TmuxSession t(gemb_bin(), dir.path());
    ASSERT_TRUE(t.wait_for("Select one of these or new one:")) << t.capture();
    for (const char* name : {"a.b", "x/y", "*"}) {
        t.send(name, true);
        t.send("Enter");
        // The prompt reads the same before and after a refusal, so waiting for it alone could be
        // met by the old screen. The typed name has to vanish first.
        ASSERT_TRUE(t.wait_gone(name)) << name << "\n" << t.capture();
        EXPECT_TRUE(t.wait_for("Select one of these or new one:")) << name << "\n" << t.capture();
    }
    t.send("cat", true);
    t.send("Enter");
    ASSERT_TRUE(t.wait_for("MAIN MENU")) << t.capture();
    EXPECT_NE(t.capture().find("Master File CAT.DAT"), std::string::npos) << t.capture();
}

}  // namespace
