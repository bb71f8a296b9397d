// The user settings as a table: names, kinds, choices and help texts, in the
// order of the panel, of the saved file and of abbreviation. The values themselves are
// in KivSettings, which the rest of kiv reads.
#pragma once

#include "kiv/core/kiv_settings.h"

#include <optional>
#include <string>
#include <vector>
#include <string_view>

constexpr int SETTING_NUMBER = 1, SETTING_STRING = 2, SETTING_CHOICE = 3;

// `value` is a hardware value where one is needed (the 8250's divisor latch or line
// control register), else 0.
struct ChoiceEntry {
    const char* name;
    int value;
};

struct SettingEntry {
    const char* name;
    int kind;
    int KivSettings::*number;                            // Number and Choice
    std::optional<std::string> KivSettings::*string;     // String
    const char* help;                                    // Number and String
    const ChoiceEntry* choices;                          // Choice, ended by a null name
};

extern const SettingEntry settings_table[];
constexpr int SETTING_COUNT = 15;
constexpr int SETTING_PARITY = 5, SETTING_PROTOCOL = 6, SETTING_TERMINAL = 11, SETTING_CHARSET = 13,
              SETTING_LOG_TIME = 14;

std::vector<std::string_view> setting_names();
// A value as the panel and Save show it: decimal, the string in key-name notation, or
// the name of the chosen row.
std::string setting_value_text(const SettingEntry& entry);

void set_setting(const SettingEntry& entry);
void show_settings();
void show_setting_row(int index);

int set_command(int index);
int save_command(int index);
int list_status_command(int index);

// The contents Save writes: the settings and the key definitions as a script.
std::string saved_settings_script();
