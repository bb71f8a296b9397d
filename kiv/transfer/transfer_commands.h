// The command-mode commands of the transfers: Get, Send, Log and Stop.
#pragma once

#include <string>

int get_command(int index);
int send_command(int index);
int log_command(int index);
int stop_command(int index);

// Whether the existing local file `name` may be written over by a file being got: the
// Get command's question, asked when a batch protocol names the file.
bool ask_overwrite(const std::string& name);

// Stop's choices, in the order of abbreviation; each value is the transfer state it ends
// (the script has none).
constexpr int STOP_DEFAULT = 2;   // Script

// Set by the script interpreter: ends the scripts being performed. Stop Script calls it.
struct StopHooks {
    void (*script_stop)() = nullptr;
};
StopHooks& stop_hooks();
