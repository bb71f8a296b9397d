// Save writes the settings and the key definitions as a script; performing that script
// in a fresh kiv must give back exactly what was saved.
#include "tests/kiv/script/script_fixture.h"

#include "kiv/command/settings_table.h"

namespace {

using script_test::ScriptTest;

struct Snapshot {
    KivSettings settings;
    std::vector<std::pair<int, std::string>> keys;
    std::vector<std::string> panel;   // the rows of the settings panel
};

class SaveRoundTrip : public ScriptTest {
protected:
    Snapshot snapshot() {
        Snapshot s;
        s.settings = settings();
        for (const KeyDefinition* d = key_definitions().first.get(); d; d = d->next.get())
            s.keys.emplace_back(d->key_code, d->string);
        int saved = term_state().command_display;
        term_state().command_display = 1;
        show_settings();
        for (int r = 6; r < 6 + SETTING_COUNT; r++) s.panel.push_back(row(r));
        term_state().command_display = saved;
        return s;
    }
    void save(const std::string& name) {
        term_state().command_display = 1;
        cmd_enter();
        keys(name + "\r");
        EXPECT_EQ(save_command(8), 1);
        cmd_leave();
        term_state().command_display = 0;
    }
    // What the user would see of the string settings and keys: List Keys' lines.
    std::vector<std::string> key_listing() {
        term_state().command_display = 1;
        cmd_enter();
        list_keys_command(2);
        std::vector<std::string> rows;
        for (int r = 3; r <= 24 && !row(r).empty() && row(r)[0] != '\xC4'; r++) rows.push_back(row(r));
        cmd_leave();
        term_state().command_display = 0;
        return rows;
    }
};

TEST_F(SaveRoundTrip, PerformingTheSavedFileGivesBackEverySettingAndKey) {
    ScratchDir dir;
    KivSettings& s = settings();
    // Every setting away from its default, the strings as long as an answer can be.
    std::string long_text;
    while (long_text.size() < 132) long_text += "get $ from \"there\" #1 ^x ";
    long_text.resize(132);
    s.baud_rate = 13;   // 921.6K, the last row
    s.duplex = DUPLEX_HALF;
    s.flow = FLOW_RTS_CTS;
    s.get_command = long_text;
    s.get_eof = std::string("\x04\x1a end\x7f", 7);
    s.parity = PARITY_ODD;
    s.protocol = PROTOCOL_TEXT;
    s.send_command = std::string(120, 's') + "$ \"q\" ##^^";
    s.send_delay = 255;
    s.send_eof = "#[Home]" + std::string(1, '\xC7') + "^Z";
    s.send_nl = "\r\n";
    s.terminal = TERM_VT52;
    s.trace = TRACE_ON;
    s.charset = CHARSET_UTF8;
    s.log_time = LOG_TIME_ON;
    term_set_type(TERM_VT52);
    // Ten keys whose strings hold control characters, #, ^ and quotes.
    key_define(187, "dial\r");
    key_define('a', "x\"y\"\"z");
    key_define(199, std::string(1, '\xBB'));
    key_define(188, "#5^x##^^");
    key_define(173, std::string("\x01\x02\x1b[A\x7f\x11", 7));
    key_define('#', "hash");
    key_define('^', "caret ^ # \" ");
    key_define(222, std::string(1, '\x80') + "? lead");
    key_define(196, " ?help? ");
    key_define(212, "#[Home]" + std::string(1, '\xC7') + std::string(100, 'k'));
    Snapshot before = snapshot();
    std::vector<std::string> keys_before = key_listing();
    save("first");
    ASSERT_FALSE(dir.read("first.SCR").empty());
    std::string saved = dir.read("first.SCR");
    std::string get_line = saved.substr(saved.find("SET GetCommand"));
    EXPECT_GT(get_line.find('\n'), 150u);   // written whole, not cut at the panel's width

    // A fresh kiv performs the file.
    reset_kiv_state();
    command_mode() = CommandMode{};
    command_mode_install();
    term_state().screen_save.assign(4002, 0);
    serial_driver().line = std::make_unique<script_test::TimedLine>(clock);
    EXPECT_EQ(perform("first.SCR", std::fopen("first.SCR", "r"), ""), -1);
    Snapshot after = snapshot();

    EXPECT_EQ(after.panel, before.panel);
    EXPECT_EQ(after.keys, before.keys);
    EXPECT_EQ(key_listing(), keys_before);
    for (int i = 0; i < SETTING_COUNT; i++) {
        const SettingEntry& e = settings_table[i];
        SCOPED_TRACE(e.name);
        if (e.kind == SETTING_STRING) EXPECT_EQ(after.settings.*e.string, before.settings.*e.string);
        else EXPECT_EQ(after.settings.*e.number, before.settings.*e.number);
    }
    save("second");
    EXPECT_EQ(dir.read("second.SCR"), dir.read("first.SCR"));
}

TEST_F(SaveRoundTrip, AFileSavedBeforeCharsetAndLogTimePerformsAsItDid) {
    ScratchDir dir;
    // What Save wrote before the two settings came, word for word.
    const std::string old_file =
        "KIV \"SET BaudRate 9600\";\r\n"
        "KIV \"SET Duplex half\";\r\n"
        "KIV \"SET Flow ON\";\r\n"
        "KIV \"SET GetCommand cat $\";\r\n"
        "KIV \"SET GetEOF \";\r\n"
        "KIV \"SET Parity none\";\r\n"
        "KIV \"SET Protocol Text\";\r\n"
        "KIV \"SET SendCommand say \"\"hi\"\" ##5 ^^x\";\r\n"
        "KIV \"SET SendDelay 7\";\r\n"
        "KIV \"SET SendEOF \";\r\n"
        "KIV \"SET SendNL ^M\";\r\n"
        "KIV \"SET Terminal VT52\";\r\n"
        "KIV \"SET Trace OFF\";\r\n"
        "kiv \"DEFINE #[f1] dial^M\";\r\n"
        "\x1a";
    {
        std::FILE* f = std::fopen("old.SCR", "wb");
        std::fwrite(old_file.data(), 1, old_file.size(), f);
        std::fclose(f);
    }
    EXPECT_EQ(perform("old.SCR", std::fopen("old.SCR", "r"), ""), -1);
    KivSettings& s = settings();
    EXPECT_EQ(s.baud_rate, 6);
    EXPECT_EQ(s.duplex, DUPLEX_HALF);
    EXPECT_EQ(s.flow, FLOW_ON);
    EXPECT_EQ(s.get_command, "cat $");
    EXPECT_EQ(s.protocol, PROTOCOL_TEXT);
    EXPECT_EQ(s.send_command, "say \"hi\" #5 ^x");
    EXPECT_EQ(s.send_delay, 7);
    EXPECT_EQ(s.send_nl, "\r");
    EXPECT_EQ(s.terminal, TERM_VT52);
    EXPECT_EQ(s.charset, CHARSET_PC);
    EXPECT_EQ(s.log_time, LOG_TIME_OFF);
    ASSERT_NE(key_definition(187), nullptr);
    EXPECT_STREQ(key_definition(187), "dial\r");
    // Saved again, it is the same file with the two new settings after Trace.
    save("again");
    std::string with_new = old_file;
    with_new.insert(with_new.find("kiv \"DEFINE"), "KIV \"SET Charset PC\";\r\nKIV \"SET LogTime OFF\";\r\n");
    EXPECT_EQ(dir.read("again.SCR"), with_new);
}

TEST_F(SaveRoundTrip, AParityChosenAfterXModemComesBack) {
    ScratchDir dir;
    settings().parity = PARITY_EVEN;   // XModem, the default protocol, with even parity
    save("p");
    settings() = KivSettings{};
    EXPECT_EQ(perform("p.SCR", std::fopen("p.SCR", "r"), ""), -1);
    EXPECT_EQ(settings().parity, PARITY_EVEN);
    EXPECT_EQ(settings().protocol, PROTOCOL_XMODEM);
}

}  // namespace
