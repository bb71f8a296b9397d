// Kept apart from the other serial code: the kernel's termios2 cannot share a file with
// the C library's <termios.h>.
#include "pc/serial_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace pc {

namespace {

struct StandardSpeed {
    int bps;
    unsigned code;
};
constexpr StandardSpeed STANDARD_SPEEDS[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

unsigned standard_code(int bps) {
    for (const StandardSpeed& s : STANDARD_SPEEDS)
        if (s.bps == bps) return s.code;
    return BOTHER;
}

}  // namespace

bool tty_set_speed(int fd, int bps) {
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    termios2 old = t;
    // A standard constant keeps the speed readable to every tool (stty, the C library's
    // cfgetospeed); BOTHER carries the rest in c_ispeed and c_ospeed.
    unsigned code = standard_code(bps);
    t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT))) | code | (code << IBSHIFT);
    t.c_ispeed = static_cast<speed_t>(bps);
    t.c_ospeed = static_cast<speed_t>(bps);
    if (ioctl(fd, TCSETS2, &t) != 0) return false;
    if (tty_speed(fd) != bps) {
        ioctl(fd, TCSETS2, &old);
        return false;
    }
    return true;
}

int tty_speed(int fd) {
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) return 0;
    unsigned code = t.c_cflag & CBAUD;
    if (code == BOTHER) return static_cast<int>(t.c_ospeed);
    for (const StandardSpeed& s : STANDARD_SPEEDS)
        if (s.code == code) return s.bps;
    return 0;
}

}  // namespace pc
