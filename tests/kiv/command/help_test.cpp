/*
 * Queues topics for the help prompt, runs the help command and reads the answer off the screen,
 * then checks the shipped help file itself. The Help cases share a scratch folder with a small
 * help file and start with command mode already entered. The HelpFile cases read the shipped file
 * line by line without a screen, so they test its headings and wording and not the code that shows
 * them.
 */
#include "tests/kiv/command/command_fixture.h"
#include "kiv/command/settings_table.h"

#include <cstdlib>

namespace {

const std::string RULE(80, static_cast<char>(196));

class Help : public CommandModeTest {
protected:
    // The base class sets up first, because cmd_enter works on the state and screen it prepares.
    void SetUp() override {
        CommandModeTest::SetUp();
        cmd_enter();
        dir.write("kiv.hlp",
                  ".help\nGeneral help.\n.Quit\nQuit text.\n.Save\nSave line one.\n\tSave line two.\n"
                  ".Set\nSet text.\n.send\nSend text.\n");
    }
    ScratchDir dir;
};

// The order of headings in the file decides between matches. "s" fits Save, Set and send and gets
// Save; "SE" passes over Save and stops at Set; "sen" passes over both and reaches send. A topic
// of one line is followed at once by the rule, so the rule on row 4 shows that the next topic did
// not run on.
TEST_F(Help, ATopicIsFoundByTheBeginningOfItsHeadingWithoutRegardToCase) {
    struct Case {
        const char* typed;
        const char* first_line;
        std::string second_line;
    } cases[] = {
        {"s\r", "Save line one.", "        Save line two."},   // the first heading with S
        {"SE\r", "Set text.", RULE},
        {"sen\r", "Send text.", RULE},
        {"\r", "General help.", RULE},                        // the default topic
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        keys(c.typed);
        EXPECT_EQ(help_command(3), 1);
        EXPECT_EQ(row(3), c.first_line);
        // Only as many columns as the expected text has are compared. The leading blanks count:
        // the tab before "Save line two." must come out as eight spaces.
        EXPECT_EQ(host.row_text(4).substr(0, c.second_line.size()), c.second_line);
        EXPECT_EQ(row(1).rfind("??", 0), std::string::npos);
    }
}

TEST_F(Help, AMissingTopicSaysSoAndShowsTheHelpTopic) {
    keys("zz\r");
    help_command(3);
    EXPECT_EQ(row(1), "?? No help for zz.");
    EXPECT_EQ(row(3), "General help.");
    EXPECT_EQ(host.row_text(4), RULE);
}

// The current folder is an empty one below the folder with the help file, so the topic can only
// come by way of KIV.
TEST_F(Help, TheHelpFileIsFoundThroughTheKivFolder) {
    std::filesystem::create_directory(dir.path / "elsewhere");
    std::filesystem::current_path(dir.path / "elsewhere");
    setenv("KIV", dir.path.c_str(), 1);
    keys("q\r");
    help_command(3);
    unsetenv("KIV");
    EXPECT_EQ(row(3), "Quit text.");
}

TEST(HelpFile, HasATopicForEveryCommandAndSettingAndAHelpTopic) {
    std::FILE* file = std::fopen(SOURCE_DIR "/kiv/kiv.hlp", "r");
    ASSERT_TRUE(file);
    std::vector<std::string> headings;
    char line[200];
    while (std::fgets(line, sizeof line, file)) {
        std::string text(line);
        // 80 columns and the newline make 81. A line too long for the buffer comes in pieces, and
        // its first piece of 199 characters already fails here.
        EXPECT_LE(text.size(), 81u) << text;
        // The heading lies between the dot and the newline: in ".Quit\n" the newline is at 5, so
        // four characters are taken from position 1.
        if (text[0] == '.') headings.push_back(text.substr(1, text.find('\n') - 1));
    }
    std::fclose(file);
    auto first_with = [&](const std::string& topic) -> std::string {
        for (const std::string& h : headings)
            if (strncasecmp(h.c_str(), topic.c_str(), topic.size()) == 0) return h;
        return "";
    };
    EXPECT_EQ(first_with("help"), "help");
    std::vector<std::string> topics = {"keys", "scripts"};
    // The command table ends with an entry whose name is null.
    for (const CommandEntry* e = command_table; e->name; e++) topics.push_back(e->name);
    for (const char* s : {"BaudRate", "Duplex", "Flow", "GetCommand", "GetEOF", "Parity", "Protocol", "SendCommand",
                          "SendDelay", "SendEOF", "SendNL", "Terminal", "Trace"})
        topics.push_back(s);
    // Each topic is reached by its full name, not hidden by an earlier heading.
    for (const std::string& t : topics) EXPECT_EQ(first_with(t), t == "Help" ? "help" : t);
}

// The text of one topic of the real help file.
std::string topic_text(const std::string& heading) {
    std::FILE* file = std::fopen(SOURCE_DIR "/kiv/kiv.hlp", "r");
    std::string text;
    bool in = false;
    char line[200];
    while (file && std::fgets(line, sizeof line, file)) {
        // Each line with a dot switches copying on or off, so the text ends at the next heading.
        // The heading must match exactly, case included. An unknown heading or a file that does
        // not open gives an empty string.
        if (line[0] == '.') in = std::string(line + 1) == heading + "\n";
        else if (in) text += line;
    }
    if (file) std::fclose(file);
    return text;
}

TEST(HelpFile, SaysWhatIsDoneWithStringsTypedAtAPrompt) {
    // Typed strings are taken as typed; only script strings are decoded.
    for (const char* topic : {"Define", "Set"}) {
        std::string text = topic_text(topic);
        SCOPED_TRACE(topic);
        // Empty text would pass the two checks for phrases that must be absent.
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.find("taken as typed"), std::string::npos) << text;
        EXPECT_EQ(text.find("may use key-name notation"), std::string::npos) << text;
        EXPECT_EQ(text.find("or are written in key-name notation"), std::string::npos) << text;
    }
}

TEST(SettingHelp, GetEofIsWhatTheRemoteSends) {
    const SettingEntry* get_eof = nullptr;
    for (int i = 0; i < SETTING_COUNT; i++)
        if (std::string(settings_table[i].name) == "GetEOF") get_eof = &settings_table[i];
    ASSERT_TRUE(get_eof);
    EXPECT_STREQ(get_eof->help, "String the remote sends at end of file");
}

}  // namespace
