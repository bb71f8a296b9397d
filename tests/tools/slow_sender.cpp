// An XModem sender as a slow line shows it to the receiver: it sends a block a byte at a
// time with a pause between bytes, reads the receiver's answers one byte at a time, and
// quits on two Ctrl-X, as lrzsz's sx does. The cancel tests run it under a plain shell.
//   slow_sender BLOCKS [MS_PER_BYTE]
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr unsigned char SOH = 1, EOT = 4, ACK = 6, NAK = 21, CAN = 24;

termios saved;

void pause_ms(int ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

[[noreturn]] void quit(int status, const char* why) {
    tcsetattr(0, TCSADRAIN, &saved);
    std::fprintf(stderr, "\r\nslow_sender: %s\r\n", why);
    std::exit(status);
}

unsigned char next_byte() {
    unsigned char c = 0;
    if (read(0, &c, 1) != 1) quit(2, "line closed");
    return c;
}

// The receiver's answer; a Ctrl-X followed by another ends the program.
unsigned char answer() {
    unsigned char c = next_byte();
    while (c == CAN) {
        c = next_byte();
        if (c == CAN) quit(1, "cancelled by the receiver");
    }
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    int blocks = argc > 1 ? std::atoi(argv[1]) : 100;
    int ms = argc > 2 ? std::atoi(argv[2]) : 2;
    tcgetattr(0, &saved);
    termios raw = saved;
    cfmakeraw(&raw);
    tcsetattr(0, TCSADRAIN, &raw);
    std::fprintf(stderr, "slow_sender: waiting for the receiver\r\n");
    while (answer() != NAK) {
    }
    for (int number = 1; number <= blocks;) {
        unsigned char frame[132];
        frame[0] = SOH;
        frame[1] = static_cast<unsigned char>(number & 0xFF);
        frame[2] = static_cast<unsigned char>(255 - (number & 0xFF));
        unsigned sum = 0;
        for (int i = 0; i < 128; i++) {
            frame[3 + i] = static_cast<unsigned char>('A' + (number + i) % 26);
            sum += frame[3 + i];
        }
        frame[131] = static_cast<unsigned char>(sum & 0xFF);
        for (unsigned char b : frame) {
            if (write(1, &b, 1) != 1) quit(2, "line closed");
            pause_ms(ms);
        }
        unsigned char c = answer();
        if (c == ACK) number++;
    }
    unsigned char eot = EOT;
    do {
        if (write(1, &eot, 1) != 1) quit(2, "line closed");
    } while (answer() != ACK);
    tcsetattr(0, TCSADRAIN, &saved);
    return 0;
}
