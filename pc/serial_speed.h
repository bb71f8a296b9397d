// Any speed on a tty: the standard Bnnn constants where one exists, else termios2 with
// BOTHER (the kernel's arbitrary rate).
#pragma once

namespace pc {

// Sets both directions of the tty to `bps`; true when the driver took it (read back).
bool tty_set_speed(int fd, int bps);
// The output speed the tty runs at, in bits per second; 0 when it cannot be read.
int tty_speed(int fd);

}  // namespace pc
