#include "kiv/command/settings_table.h"

#include "kiv/command/command_line.h"
#include "kiv/command/local_files.h"
#include "kiv/command/names.h"
#include "kiv/core/keys.h"
#include "kiv/core/main_loop.h"
#include "kiv/core/messages.h"
#include "kiv/core/serial_driver.h"
#include "kiv/core/console_io.h"
#include "kiv/core/emulator.h"
#include "kiv/core/status_line.h"
#include "pc/machine.h"
#include "pc/video.h"

#include <climits>
#include <cstdio>

namespace {

// Past 115.2K there is no divisor-latch value.
constexpr ChoiceEntry baud_choices[] = {
    {"110", 1047},  {"300", 384},   {"600", 192},    {"1200", 96},    {"2400", 48},
    {"4800", 24},   {"9600", 12},   {"19.2K", 6},    {"38.4K", 3},    {"57.6K", 2},
    {"115.2K", 1},  {"230.4K", 0},  {"460.8K", 0},   {"921.6K", 0},   {nullptr, 0},
};
constexpr ChoiceEntry duplex_choices[] = {{"half", 0}, {"full", 0}, {nullptr, 0}};
constexpr ChoiceEntry off_on_choices[] = {{"OFF", 0}, {"ON", 0}, {nullptr, 0}};
constexpr ChoiceEntry flow_choices[] = {{"OFF", 0}, {"ON", 0}, {"RTS/CTS", 0}, {nullptr, 0}};
constexpr ChoiceEntry charset_choices[] = {{"PC", 0}, {"UTF-8", 0}, {nullptr, 0}};
constexpr ChoiceEntry parity_choices[] = {{"none", 3}, {"odd", 10}, {"even", 26}, {nullptr, 0}};
constexpr ChoiceEntry protocol_choices[] = {{"XModem", 0}, {"Text", 0}, {nullptr, 0}};
constexpr ChoiceEntry terminal_choices[] = {{"PC", 0}, {"Debug", 0}, {"VT100", 0}, {"VT52", 0}, {nullptr, 0}};

constexpr int VALUE_TEXT_ROOM = 78;
constexpr int PANEL_FIRST_ROW = 6;
constexpr size_t PANEL_WIDTH = 80;
constexpr uint8_t CTRL_Z = 26;

}  // namespace

const SettingEntry settings_table[] = {
    {"BaudRate", SETTING_CHOICE, &KivSettings::baud_rate, nullptr, nullptr, baud_choices},
    {"Duplex", SETTING_CHOICE, &KivSettings::duplex, nullptr, nullptr, duplex_choices},
    {"Flow", SETTING_CHOICE, &KivSettings::flow, nullptr, nullptr, flow_choices},
    {"GetCommand", SETTING_STRING, nullptr, &KivSettings::get_command,
     "Command template to initiate text protocol get", nullptr},
    {"GetEOF", SETTING_STRING, nullptr, &KivSettings::get_eof, "String the remote sends at end of file", nullptr},
    {"Parity", SETTING_CHOICE, &KivSettings::parity, nullptr, nullptr, parity_choices},
    {"Protocol", SETTING_CHOICE, &KivSettings::protocol, nullptr, nullptr, protocol_choices},
    {"SendCommand", SETTING_STRING, nullptr, &KivSettings::send_command,
     "Command template to initiate text protocol send", nullptr},
    {"SendDelay", SETTING_NUMBER, &KivSettings::send_delay, nullptr,
     "Delay after sending a line of text, in tenths of seconds", nullptr},
    {"SendEOF", SETTING_STRING, nullptr, &KivSettings::send_eof, "String to be sent to remote at end of file", nullptr},
    {"SendNL", SETTING_STRING, nullptr, &KivSettings::send_nl, "For text-protocol send, sent at end of each line",
     nullptr},
    {"Terminal", SETTING_CHOICE, &KivSettings::terminal, nullptr, nullptr, terminal_choices},
    {"Trace", SETTING_CHOICE, &KivSettings::trace, nullptr, nullptr, off_on_choices},
    // Later additions go last, so that the files saved before them perform as they did.
    {"Charset", SETTING_CHOICE, &KivSettings::charset, nullptr, nullptr, charset_choices},
    {"LogTime", SETTING_CHOICE, &KivSettings::log_time, nullptr, nullptr, off_on_choices},
    {nullptr, 0, nullptr, nullptr, nullptr, nullptr},
};

std::vector<std::string_view> setting_names() { return names_of(settings_table); }

std::string setting_value_text(const SettingEntry& entry) {
    KivSettings& s = settings();
    switch (entry.kind) {
    case SETTING_NUMBER:
        return std::to_string(s.*entry.number);
    case SETTING_STRING: {
        std::string text;
        const std::optional<std::string>& value = s.*entry.string;
        if (value) key_text(text, *value, VALUE_TEXT_ROOM);
        return text;
    }
    default: {
        int index = s.*entry.number;
        int rows = 0;
        while (entry.choices[rows].name) rows++;
        return index >= 0 && index < rows ? entry.choices[index].name : "";
    }
    }
}

namespace {

// The leading decimal integer of a text, as the C library's atoi reads it, held within
// the range of an int.
long leading_integer(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) i++;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++)
        if (value < INT_MAX) value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

}  // namespace

void set_setting(const SettingEntry& entry) {
    KivSettings& s = settings();
    const std::string& answer = command_mode().answer;
    switch (entry.kind) {
    case SETTING_NUMBER:
        if (!prompt_number("to ", "0", entry.help)) return;
        if (long value = leading_integer(answer); value >= 0 && value <= 255)
            s.*entry.number = static_cast<int>(value);
        else
            show_message(0, "?? Number must be between 0 and 255");
        return;
    case SETTING_STRING:
        if (!prompt_text("to \"", "", entry.help)) return;
        s.*entry.string = answer;
        return;
    default: {
        int index = prompt_choice("", names_of(entry.choices), 0);
        if (index >= 0) s.*entry.number = index;
        return;
    }
    }
}

void show_setting_row(int index) {
    if (!term_state().command_display || index < 0 || index >= SETTING_COUNT) return;
    const SettingEntry& entry = settings_table[index];
    std::string value = setting_value_text(entry);
    char name[16];
    std::snprintf(name, sizeof name, "%-12s ", entry.name);
    std::string text = name + (entry.kind == SETTING_STRING ? "\"" + value + "\" " : value + " ");
    // A long string would run on into the next setting's row and wipe it when this row
    // alone is redrawn; the row ends at the screen's edge instead, as in the full panel.
    if (text.size() > PANEL_WIDTH) text.resize(PANEL_WIDTH);
    screen_print_at(PANEL_FIRST_ROW + index, "%s", text.c_str());
}

void show_settings() {
    if (!term_state().command_display) return;
    screen_clear_row(3);
    screen_clear_row(4);
    screen_clear_row(5);
    draw_rule();
    for (int i = 0; i < SETTING_COUNT; i++) show_setting_row(i);
    screen_clear_row(PANEL_FIRST_ROW + SETTING_COUNT);
    draw_rule();
}

namespace {

// The BaudRate or Flow just chosen was refused by the line (said to the user): the
// setting goes back to what the line still runs with.
void keep_what_the_line_took(const SettingEntry& entry, int before) {
    if (com_set_line_said() == LineRefusal::none || !entry.number) return;
    settings().*entry.number = before;
    com_set_line();
}

}  // namespace

int set_command(int) {
    KivSettings& s = settings();
    bool panel = !(term_state().script_depth > 0 && s.trace == TRACE_OFF);
    if (panel) show_settings();
    int index = prompt_choice("", setting_names(), 0);
    if (index < 0) return 1;
    const SettingEntry& entry = settings_table[index];
    int before = entry.number ? s.*entry.number : 0;
    int previous_terminal = s.terminal;
    set_setting(entry);
    if (index == SETTING_TERMINAL) {
        term_set_type(s.terminal);
        status_line_retype(previous_terminal);
    } else if (index == SETTING_PROTOCOL) {
        // XModem needs all eight bits of every byte.
        if (s.protocol == PROTOCOL_XMODEM && s.parity != PARITY_NONE) {
            s.parity = PARITY_NONE;
            com_set_line();
            if (term_state().command_display) {
                screen_print_at(3, "NOTE: Parity set to NONE.");
                if (panel) show_setting_row(SETTING_PARITY);
            }
        }
    } else if (index != SETTING_CHARSET && index != SETTING_LOG_TIME) {
        keep_what_the_line_took(entry, before);
    }
    if (panel) show_setting_row(index);
    return 1;
}

namespace {

std::string doubled_quotes(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '"') out += '"';
    }
    return out;
}

// The notation of a defined string for a settings file. `#` and `^` are written doubled,
// so that reading the file back gives the same bytes (a lone # before digits or [, or a
// ^ before any character, would be read as notation). The whole string is written: a
// value cut to the width of the panel would come back shortened when performed.
std::string saved_notation(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '#' ? "##" : c == '^' ? "^^" : key_name(static_cast<uint8_t>(c));
    return out;
}

std::string set_line(const SettingEntry& e) {
    std::string value = setting_value_text(e);
    // Strings go through the same doubling as key definitions; see saved_notation.
    if (e.kind == SETTING_STRING && (settings().*e.string)) value = saved_notation(*(settings().*e.string));
    return "KIV \"SET " + std::string(e.name) + " " + doubled_quotes(value) + "\";\r\n";
}

}  // namespace

std::string saved_settings_script() {
    std::string out;
    for (const SettingEntry* e = settings_table; e->name; e++) out += set_line(*e);
    // Setting Protocol to XModem takes Parity back to none; a parity chosen after it
    // is set again, so that performing the file gives it back.
    const KivSettings& s = settings();
    if (s.protocol == PROTOCOL_XMODEM && s.parity != PARITY_NONE) out += set_line(settings_table[SETTING_PARITY]);
    for (const KeyDefinition* d = key_definitions().first.get(); d; d = d->next.get()) {
        std::string key = saved_notation(std::string(1, static_cast<char>(d->key_code)));
        out += "kiv \"DEFINE " + doubled_quotes(key) + " " + doubled_quotes(saved_notation(d->string)) + "\";\r\n";
    }
    out += static_cast<char>(CTRL_Z);
    return out;
}

int save_command(int) {
    if (!prompt_file("settings on file ", "kiv", "*.scr")) return 1;
    std::string name = file_name_with_ext(command_mode().answer.c_str(), "SCR");
    std::FILE* file = open_local(name.c_str(), "w", true);
    if (!file) return 1;
    std::string script = saved_settings_script();
    if (std::fwrite(script.data(), 1, script.size(), file) != script.size())
        show_message(0, "?? Error writing %s.", name.c_str());
    close_local(file, name.c_str());
    return 1;
}

int list_status_command(int) {
    show_settings();
    if (term_state().command_display) {
        pc::Date date = pc::clock().today();
        pc::TimeOfDay time = pc::clock().time_of_day();
        screen_clear_row(PANEL_FIRST_ROW + SETTING_COUNT + 1);
        // Two digits of the year: the year minus 1900 reads 126 from 2026 on.
        screen_print_at(0, "Date: %d/%d/%02d.  ", date.month, date.day, date.year % 100);
        screen_print_at(0, "Time: %02d:%02d.  ", time.hour, time.minute);
        status_text();
        con_blank_rest_of_row();
    }
    newline_rule();
    return 1;
}
