// Tests that talk to a peer program (vttest, strace, tmux). Run by hand without the peer,
// such a test is skipped; under ctest, which sets TEST_PEERS_REQUIRED, it fails, naming
// the peer and the Debian package that has it, so that a green suite ran every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace test_support {

inline bool peer_installed(const std::string& program) {
    return std::system(("command -v '" + program + "' >/dev/null 2>&1").c_str()) == 0;
}

inline bool peers_required() {
    const char* value = std::getenv("TEST_PEERS_REQUIRED");
    return value && *value && std::string(value) != "0";
}

inline std::string missing_peer(const std::string& program, const std::string& package) {
    return program + " is not installed (Debian package " + package + ")";
}

}  // namespace test_support

// Fails or skips the test (see above) when `program` is not on the PATH.
#define REQUIRE_PEER(program, package)                                                          \
    do {                                                                                        \
        if (!::test_support::peer_installed(program)) {                                         \
            if (::test_support::peers_required())                                               \
                GTEST_FAIL() << ::test_support::missing_peer(program, package)                  \
                             << "; the test suite needs it";                                    \
            GTEST_SKIP() << ::test_support::missing_peer(program, package);                     \
        }                                                                                       \
    } while (0)
