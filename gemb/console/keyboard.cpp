#include "gemb/console/keyboard.h"

#include "gemb/console/screen.h"
#include "pc/machine.h"
#include "pc/video.h"

namespace {

// Exit status of a program ended by Ctrl-C, as a shell reports an interrupted command.
constexpr int BREAK_EXIT_STATUS = 130;

}  // namespace

int key_get() {
    uint16_t word = pc::console().key_read();
    int ascii = word & 0xFF;
    if (ascii == 3) {
        // DOS echoes ^C before it ends the program through its break handler.
        scr_puts(25, 1, ATTR_NORMAL, "^C");
        pc::terminate(BREAK_EXIT_STATUS);
    }
    if (ascii != 0) return ascii;
    return 256 + (word >> 8);
}

bool key_ready() { return pc::console().key_waiting(); }

int key_flush() {
    pc::console().key_flush();
    return 0;
}

int field_input(int row, int col) {
    const int start = col;
    scr_goto(row, col);
    for (;;) {
        int key = key_get();
        switch (key) {
        case KEY_ENTER:
            return 0;
        case KEY_ESC:
            return 1;
        case KEY_HOME:
            col = start;
            break;
        case KEY_RIGHT:
            col++;
            break;
        case KEY_LEFT:
        case KEY_BACKSPACE:
            if (col > start) col--;
            break;
        default:
            if (key < 256) {
                // The field has no right-hand limit, but the screen has: what would be
                // typed past column 80 is not written.
                if (col <= pc::SCREEN_COLS) scr_puts_text(row, col, std::string(1, static_cast<char>(key)));
                col++;
            } else {
                error_beep();
            }
            break;
        }
        scr_goto(row, col <= pc::SCREEN_COLS ? col : pc::SCREEN_COLS);
    }
}

int beep(int frequency, int units) {
    if (frequency < 20 || frequency > 20000) return 0;
    pc::speaker().beep(frequency, units == 0 ? 1 : units);
    return 0;
}

int error_beep() { return beep(1000, 3); }
