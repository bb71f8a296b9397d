// With Duplex half every byte sent is shown as if received, the terminal's own answers
// included: an answer must never be taken for a request.
#include "tests/kiv/core/core_fixture.h"

namespace {

class HalfDuplex : public KivCore {};

TEST_F(HalfDuplex, TheTerminalAnswersARequestOnceAndNeverItsOwnAnswer) {
    settings().duplex = DUPLEX_HALF;
    struct Case {
        const char* request;
        const char* answer;
    } cases[] = {
        {"\x1b[c", "\x1b[?1;2c"},
        {"\x1b[0c", "\x1b[?1;2c"},
        {"\x1bZ", "\x1b[?1;2c"},
        {"\x1b[?1;2c", ""},   // an answer, not a request
        {"\x1b[5n", "\x1b[0n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request + 1);
        remote->sent.clear();
        remote->remote_send(c.request);
        run_passes(2000);
        EXPECT_EQ(remote->sent, c.answer);
    }
}

}  // namespace
