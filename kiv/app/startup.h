// Program start: banner, the port, calibration, the start-up and command-line scripts,
// then the main loop. `args` are the command-line arguments after the program name.
#pragma once

#include <string>
#include <vector>

// The port the command line chooses (1 or 2), and whether its first argument named it.
// A first argument that names a line (a device path, tcp:, exec:, pty) is COM1's line:
// it is made the port's line name here.
int port_from_args(const std::vector<std::string>& args, bool& consumed);
// `baud_rate`: the BaudRate row the command line asks for (-b), set after KIVINIT.SCR; -1
// for none.
void kiv_start(const std::vector<std::string>& args, int baud_rate = -1);
// Points the terminal core's seams at the layers above it (the emulation's answers go
// out through the transmit queue).
void core_seams_install();
// kiv_start without the main loop, for tests.
void kiv_start_up(const std::vector<std::string>& args, int baud_rate = -1);
