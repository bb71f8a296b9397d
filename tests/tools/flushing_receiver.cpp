// An XModem receiver that, as lrzsz's rx does, throws its input away after each answer,
// but a little later than rx: a sender that sends its next block as soon as it hears the
// ACK has it thrown away every time. It writes what it receives to FILE.
//   flushing_receiver FILE [FLUSH_DELAY_MS]
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr unsigned char SOH = 1, EOT = 4, ACK = 6, NAK = 21;
constexpr int BYTE_WAIT_MS = 1000, BLOCK_WAIT_MS = 10000;

int flush_delay_ms = 20;

void pause_ms(int ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

// The next byte, or -1 after `ms` of silence.
int next_byte(int ms = BYTE_WAIT_MS) {
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return -1;
    unsigned char c = 0;
    return read(0, &c, 1) == 1 ? c : -1;
}

void answer(unsigned char c) {
    if (write(1, &c, 1) != 1) std::exit(2);
    pause_ms(flush_delay_ms);
    tcflush(0, TCIFLUSH);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    if (argc > 2) flush_delay_ms = std::atoi(argv[2]);
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) return 2;
    termios saved{}, raw{};
    tcgetattr(0, &saved);
    raw = saved;
    cfmakeraw(&raw);
    tcsetattr(0, TCSADRAIN, &raw);
    int expected = 1, tries = 0;
    answer(NAK);
    while (tries < 10) {
        int c = next_byte(BLOCK_WAIT_MS);
        if (c == EOT) {
            answer(ACK);
            break;
        }
        unsigned char frame[131];
        bool whole = c == SOH;
        for (int i = 0; whole && i < 131; i++) {
            int b = next_byte();
            whole = b >= 0;
            frame[i] = static_cast<unsigned char>(b);
        }
        unsigned sum = 0;
        for (int i = 2; i < 130; i++) sum += frame[i];
        if (whole && frame[0] == (expected & 0xFF) && frame[0] + frame[1] == 255 && frame[130] == (sum & 0xFF)) {
            std::fwrite(frame + 2, 1, 128, out);
            expected++;
            tries = 0;
            answer(ACK);
        } else {
            tries++;
            answer(NAK);
        }
    }
    std::fclose(out);
    tcsetattr(0, TCSADRAIN, &saved);
    return tries < 10 ? 0 : 1;
}
