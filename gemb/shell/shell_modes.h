// The modes of gemb that need no screen and work in pipes: --export, --find, --catalog.
#pragma once

#include <string>
#include <vector>

// True when the command line asks for one of them.
bool is_shell_mode(const std::vector<std::string>& args);
// Runs it; the exit status.
int run_shell_mode(const std::vector<std::string>& args);
