// The command-mode commands of the transfers: Get, Send, Log and Stop.
#pragma once

int get_command(int index);
int send_command(int index);
int log_command(int index);
int stop_command(int index);

// Stop's choices, in the order of abbreviation; each value is the transfer state it ends
// (the script has none).
constexpr int STOP_DEFAULT = 2;   // Script

// Set by the script interpreter: ends the scripts being performed. Stop Script calls it.
struct StopHooks {
    void (*script_stop)() = nullptr;
};
StopHooks& stop_hooks();
