// Shows the BIOS word of each key typed, as hex on the screen, until 'q'. The keyboard
// tests drive it from tmux to check what real terminals send.
#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/terminal_host.h"
#include "pc/video.h"

#include <cstdio>
#include <unistd.h>

int main() {
    pc::RealHost host;
    pc::TerminalConsole& console = host.console();
    for (int i = 0; i < 5; i++) pc::video().at(24, 10 + i).ch = static_cast<uint8_t>("ready"[i]);
    console.present();
    int n = 0;
    for (;;) {
        uint16_t word = console.key_read();
        if ((word & 0xFF) == 'q') break;
        char text[8];
        std::snprintf(text, sizeof text, "%04X", word);
        int row = n / 16, col = (n % 16) * 5;
        for (int i = 0; i < 4; i++) pc::video().at(row, col + i).ch = static_cast<uint8_t>(text[i]);
        n++;
        pc::video().at(24, 0).ch = static_cast<uint8_t>('0' + n % 10);
    }
    console.restore();
    return 0;
}
