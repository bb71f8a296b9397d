/*
 * Runs the set, save and list status commands on queued keys and checks what they leave behind:
 * the stored settings, the message on row 1, the panel, the in-memory serial line and the saved
 * script. Command mode is entered before each case, since the commands draw on its screen.
 * Settings are addressed by their index in the settings table, and setting i has panel row 6 + i.
 * The save cases compare the script byte for byte and decode a saved string again to show that
 * nothing is lost.
 */
#include "tests/kiv/command/command_fixture.h"
#include "kiv/command/settings_table.h"
#include "kiv/core/messages.h"
#include "kiv/core/status_line.h"

namespace {

class Settings : public CommandModeTest {
protected:
    void SetUp() override {
        CommandModeTest::SetUp();
        cmd_enter();
    }
    // Runs Set with the keys; returns the value text of the setting afterwards.
    std::string set(const std::string& typed, int index) {
        // The keys must be queued before the command runs, as it reads its answers from the queue.
        keys(typed);
        EXPECT_EQ(set_command(10), 1);
        return setting_value_text(settings_table[index]);
    }
};

TEST_F(Settings, SetChangesOneValueThroughItsKindOfPrompt) {
    struct Case {
        // The first word picks the setting and the rest its value, each by its beginning: "sendd"
        // is needed to tell SendDelay from SendCommand, SendEOF and SendNL. In "sendn \x11\r\r"
        // the Ctrl-Q makes the first Enter part of the string, shown as ^M, and the second Enter
        // ends it.
        const char* typed;
        int index;
        const char* value;
        const char* message;   // on line 1 afterwards
    } cases[] = {
        {"b 9 ", 0, "9600", ""},
        {"b 1 ", 0, "110", ""},            // only 300, the next row, is checked
        {"b 12 ", 0, "1200", ""},
        {"b 19 ", 0, "19.2K", ""},
        {"b 38\r", 0, "38.4K", ""},
        {"b 57 ", 0, "57.6K", ""},         // the rows past 38.4K complete as the others do
        {"b 115 ", 0, "115.2K", ""},
        {"b 23 ", 0, "230.4K", ""},
        {"b 46 ", 0, "460.8K", ""},
        {"b 92 ", 0, "921.6K", ""},
        {"f on ", 2, "ON", ""},
        {"f r ", 2, "OFF", "?? The line has no modem lines for RTS/CTS."},
        {"c u ", 13, "UTF-8", ""},
        {"c p ", 13, "PC", ""},
        {"l on ", 14, "ON", ""},
        {"b \r", 0, "110", ""},            // Enter alone takes the first row, not the current one
        {"d h ", 1, "half", ""},
        {"sendd 300 ", 8, "0", "?? Number must be between 0 and 255"},
        {"sendd 25 ", 8, "25", ""},
        {"sendd 1.5 ", 8, "1", ""},
        {"sendd -1 ", 8, "0", "?? Number must be between 0 and 255"},
        {"sendd 99999999999999999999 ", 8, "0", "?? Number must be between 0 and 255"},
        {"sendn \x11\r\r", 10, "^M", ""},
        {"getc abc\r", 3, "abc", ""},
        {"getc \r", 3, "", ""},            // Enter at once: an empty string
        {"f \x1b", 2, "OFF", ""},          // Esc leaves the value alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each case starts from the defaults, so a refused or abandoned entry must read back as
        // the default. The message row is cleared as well, or the message of the case before would
        // still be there.
        settings() = KivSettings{};
        screen_clear_row(1);
        EXPECT_EQ(set(c.typed, c.index), c.value);
        EXPECT_EQ(row(1), c.message);
    }
}

TEST_F(Settings, ALineThatRefusesASpeedOrRtsCtsKeepsWhatItHad) {
    // The line refuses just this one speed, so 115.2K before it and 230.4K after it must still be
    // accepted.
    remote->refused_bps_ = 921600;
    EXPECT_EQ(set("b 115 ", 0), "115.2K");
    EXPECT_EQ(remote->bps_, 115200);
    // The divisor is 115200 / 115200 = 1.
    EXPECT_EQ(remote->divisor_, 1);
    EXPECT_EQ(set("b 92 ", 0), "115.2K");
    EXPECT_EQ(row(1), "?? The line cannot run at 921.6K.");
    EXPECT_EQ(remote->bps_, 115200);
    // The panel must go on showing the speed the line really has, not the one asked for.
    EXPECT_EQ(row(6), "BaudRate     115.2K");
    EXPECT_EQ(set("b 23 ", 0), "230.4K");
    EXPECT_EQ(remote->bps_, 230400);

    // With modem lines present the same keys that were refused in the table above now select
    // RTS/CTS.
    remote->modem_lines_ = true;
    EXPECT_EQ(set("f r ", 2), "RTS/CTS");
    EXPECT_TRUE(remote->hardware_flow_);
    EXPECT_EQ(settings().flow, FLOW_RTS_CTS);
    EXPECT_EQ(set("f on ", 2), "ON");
    // Choosing ON must also switch the hardware flow control off again on the line.
    EXPECT_FALSE(remote->hardware_flow_);
}

TEST_F(Settings, BaudRateAndParityProgramTheLine) {
    set("b 9 ", 0);
    // 115200 / 9600 = 12.
    EXPECT_EQ(remote->divisor_, 12);
    set("pa o ", 5);
    // In the line control register 0x0A means seven data bits, one stop bit and odd parity: 0x02
    // for the length and 0x08 to turn parity on.
    EXPECT_EQ(remote->lcr_, 0x0A);
}

TEST_F(Settings, TheTerminalSettingSelectsTheEmulation) {
    set("te vt5 ", 11);
    EXPECT_EQ(term_type(), TERM_VT52);
    set("te p ", 11);
    EXPECT_EQ(term_type(), TERM_PC);
}

// Row 25 is the status line under VT100 and VT52 only: a switch to PC or Debug gives it
// back blank, on the command screen and in the terminal screen command mode restores; a
// switch back draws it whole.
TEST_F(Settings, SwitchingTheTerminalTypeRedrawsTheStatusLineWhole) {
    cmd_leave();
    status_line_update();
    // A stray character in the middle of row 25 (index 24) shows whether the whole row is blanked
    // and not just the status text.
    pc::video().at(24, 40) = pc::Cell{'x', 7};
    cmd_enter();
    set("te p ", 11);
    EXPECT_EQ(host.row_trimmed(25), "");
    cmd_leave();
    // Leaving command mode brings back the saved terminal screen, which must have lost the status
    // line too.
    EXPECT_EQ(host.row_trimmed(25), "");
    cmd_enter();
    set("te d ", 11);
    cmd_leave();
    pc::video().at(24, 0) = pc::Cell{'r', 7};   // received text, not a status line
    cmd_enter();
    set("te p ", 11);
    cmd_leave();
    // Neither Debug nor PC has a status line, so a switch between them must leave row 25 to the
    // received text.
    EXPECT_EQ(host.row_trimmed(25), "r");
    cmd_enter();
    set("te vt1 ", 11);
    EXPECT_EQ(host.row_trimmed(25), std::string(80, '\xFA'));
}

TEST_F(Settings, XModemTakesTheParityBackToNone) {
    EXPECT_EQ(set("pa e ", 5), "even");
    EXPECT_EQ(set("pro x ", 6), "XModem");
    EXPECT_EQ(setting_value_text(settings_table[SETTING_PARITY]), "none");
    // 0x03 is eight data bits without parity, so the change has reached the line and not just the
    // stored setting.
    EXPECT_EQ(remote->lcr_, 0x03);
    EXPECT_EQ(row(3), "NOTE: Parity set to NONE.");
    EXPECT_EQ(row(6 + SETTING_PARITY), "Parity       none");
    // Odd or even parity chosen afterwards stays.
    EXPECT_EQ(set("pa o ", 5), "odd");
    EXPECT_EQ(settings().protocol, PROTOCOL_XMODEM);
}

TEST_F(Settings, ThePanelShowsEveryRowAndRedrawsTheOneChanged) {
    // Stored directly, before the first Set command draws the panel, so that a control character
    // is seen there in its ^M form.
    settings().send_nl = "\r";
    set("sende \"a\"\r", 9);
    // The fifteen settings fill rows 6 to 20, with a rule above and below. Quotes inside a value
    // are shown as they are within the panel's own pair, hence \"\"a\"\" for SendEOF.
    for (int r : {5, 21}) EXPECT_EQ(host.row_text(r), std::string(80, static_cast<char>(196))) << r;
    const char* rows[] = {
        "BaudRate     300",    "Duplex       full", "Flow         OFF",    "GetCommand   \"\"",
        "GetEOF       \"\"",   "Parity       none", "Protocol     XModem", "SendCommand  \"\"",
        "SendDelay    0",      "SendEOF      \"\"a\"\"", "SendNL       \"^M\"", "Terminal     VT100",
        "Trace        OFF",    "Charset      PC",   "LogTime      OFF",
    };
    for (int i = 0; i < SETTING_COUNT; i++) EXPECT_EQ(row(6 + i), rows[i]);
}

TEST_F(Settings, ALongStringEndsItsPanelRowAndLeavesTheNextRowAlone) {
    const std::string value(77, 'a');
    EXPECT_EQ(set("sendc " + value + "\r", 7), value);
    // The name column takes 13 places and the opening quote one, which leaves 80 - 14 = 66 for the
    // value. The closing quote no longer fits, and nothing may spill into row 14.
    EXPECT_EQ(host.row_text(13), "SendCommand  \"" + value.substr(0, 66));
    EXPECT_EQ(row(14), "SendDelay    0");
}

TEST_F(Settings, AScriptWithTraceOffSetsWithoutThePanel) {
    // A script depth above zero stands for a running script. Its Set commands still change the
    // value, but draw the panel only with Trace on.
    term_state().script_depth = 1;
    set("b 9 ", 0);
    EXPECT_EQ(row(6), "");
    settings().trace = TRACE_ON;
    set("b 3 ", 0);
    EXPECT_EQ(row(6), "BaudRate     300");
}

TEST_F(Settings, SaveWritesTheSettingsAndTheKeyDefinitionsAsAScript) {
    ScratchDir dir;
    settings().get_command = "";
    // Quotes are doubled because the script puts the text between quotes; # and ^ are doubled
    // because they begin key-name notation. So #5 is saved as ##5 and ^x as ^^x.
    settings().send_command = "say \"hi\" #5 ^x";
    settings().send_nl = "\r";
    settings().baud_rate = 6;
    key_define(187, "dial\r");
    key_define('a', "x\"y");
    // A definition can hold a key code itself: the single byte 187 is written as the name #[f1].
    key_define(199, std::string(1, static_cast<char>(187)));
    // Enter alone takes the default name, which gives kiv.SCR.
    keys("\r");
    EXPECT_EQ(save_command(8), 1);
    EXPECT_EQ(dir.read("kiv.SCR"),
              "KIV \"SET BaudRate 9600\";\r\n"
              "KIV \"SET Duplex full\";\r\n"
              "KIV \"SET Flow OFF\";\r\n"
              "KIV \"SET GetCommand \";\r\n"
              "KIV \"SET GetEOF \";\r\n"
              "KIV \"SET Parity none\";\r\n"
              "KIV \"SET Protocol XModem\";\r\n"
              "KIV \"SET SendCommand say \"\"hi\"\" ##5 ^^x\";\r\n"
              "KIV \"SET SendDelay 0\";\r\n"
              "KIV \"SET SendEOF \";\r\n"
              "KIV \"SET SendNL ^M\";\r\n"
              "KIV \"SET Terminal VT100\";\r\n"
              "KIV \"SET Trace OFF\";\r\n"
              "KIV \"SET Charset PC\";\r\n"
              "KIV \"SET LogTime OFF\";\r\n"
              "kiv \"DEFINE #[f1] dial^M\";\r\n"
              "kiv \"DEFINE a x\"\"y\";\r\n"
              "kiv \"DEFINE #[Home] #[f1]\";\r\n"
              "\x1a");
}

TEST_F(Settings, SavedStringsReadBackAsTheSameBytes) {
    // What the script compiler does with a saved string: the notation decoded.
    std::string tricky = "#5^x#[Home]\x01\r";
    // Holds text that only looks like notation, such as #[Home], next to real control characters.
    // If # or ^ were saved undoubled, decoding would turn that text into keys.
    settings().send_eof = tricky;
    std::string script = saved_settings_script();
    // 12 is the length of "SET SendEOF ", so the line starts at the value; the next step cuts it
    // at the closing quote.
    std::string line = script.substr(script.find("SET SendEOF ") + 12);
    line = line.substr(0, line.find("\";\r\n"));
    key_decode(line);
    EXPECT_EQ(line, tricky);
}

TEST_F(Settings, SaveNamesTheFileWithTheScriptExtensionAndReportsAFolderItCannotWrite) {
    ScratchDir dir;
    keys("mine.txt ");
    save_command(8);
    EXPECT_TRUE(std::filesystem::exists(dir.path / "mine.SCR"));
    keys("no/such/folder/x\r");
    save_command(8);
    // The message names the file with the extension already put on, not as it was typed.
    EXPECT_EQ(row(1), "?? Unable to open local file no/such/folder/x.SCR.");
}

TEST_F(Settings, ListStatusShowsThePanelTheDateTheTimeAndWhatIsGoingOn) {
    host.clock.set_date({2026, 12, 22});
    transfer().state = TRANSFER_LOGGING;
    transfer().local_name = "cap.log";
    list_status_command(3);
    EXPECT_EQ(row(6), "BaudRate     300");
    // The date is month, day and two digits of the year. The row lies just below the panel's lower
    // rule on row 21.
    EXPECT_EQ(row(22), "Date: 12/22/26.  Time: 09:00.  Logging to cap.log");
    EXPECT_EQ(host.row_text(23), std::string(80, static_cast<char>(196)));
}

}  // namespace
