/*
 * Checks which DOS error number each host errno becomes, and that a command that could not be
 * started is told apart from one that ran and returned a failing status.
 */
#include "pc/command.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

namespace {

TEST(DosErrorNumber, NamesTheNearestDosError) {
    struct Case {
        int host;
        int dos;
    } cases[] = {
        {0, 0},      {ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {EACCES, 5}, {EPERM, 5},
        {EBADF, 6},  {ENOMEM, 8}, {E2BIG, 10},  {ENOEXEC, 11}, {EEXIST, 19}, {ENOTTY, 20},
        {ERANGE, 21}, {EDOM, 22}, {EPROTO, 1},  // anything else: invalid function
    };
    for (const Case& c : cases) EXPECT_EQ(pc::dos_error_number(c.host), c.dos) << c.host;
}

TEST(RunCommand, TellsAFailedStartFromACommandThatFails) {
    int start_error = -1;
    EXPECT_EQ(pc::run_command("exit 3", start_error), 3);
    EXPECT_EQ(start_error, 0);
    // The interpreter is taken from COMSPEC, so a path that does not exist fails the start itself:
    // -1 comes back, with start_error 2, the number ENOENT has in the table above.
    setenv("COMSPEC", "/no/such/interpreter", 1);
    EXPECT_EQ(pc::run_command("true", start_error), -1);
    EXPECT_EQ(start_error, 2);
    EXPECT_EQ(pc::run_interactive_shell(start_error), -1);
    EXPECT_EQ(start_error, 2);
    unsetenv("COMSPEC");
}

}  // namespace
