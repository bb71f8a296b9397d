// The scripts topic of kiv.hlp shows statements as a user would copy them: every example
// line of it compiles.
#include "tests/kiv/script/script_fixture.h"

#include <fstream>

namespace {

using script_test::ScriptTest;
using script_test::source_file;

TEST_F(ScriptTest, TheHelpTopicsExamplesCompile) {
    std::ifstream in(SOURCE_DIR "/kiv/kiv.hlp");
    std::string text, examples;
    bool in_topic = false;
    int count = 0;
    while (std::getline(in, text)) {
        if (!text.empty() && text[0] == '.') in_topic = text == ".scripts";
        // An example line: indented, with statements up to its last ";" and a comment
        // after; lines that elide with "..." are not whole statements.
        if (!in_topic || text.rfind("  ", 0) != 0 || text.find("...") != std::string::npos) continue;
        size_t end = text.rfind(';');
        if (end == std::string::npos) continue;
        examples += text.substr(0, end + 1) + "\n";
        count++;
    }
    ASSERT_GE(count, 10) << examples;
    EXPECT_TRUE(script_compile("help.SCR", source_file(examples))) << examples << "\n" << host.screen_text();
    script_test::end_all_scripts();
}

}  // namespace
